// The program entry.
//
// Copies the arguments (at most 10, each cut to 79 bytes; the excess is
// ignored), finds the program's own directory, reads lbn.cfg from beside the
// program or else from the user's configuration directory, applies the
// options, and runs start-up, the main loop and shutdown.
#include "core/program.h"

#include <cstring>

#include "config/config_reader.h"
#include "config/options.h"
#include "core/fatal_error.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "platform/platform.h"
#include "text/sjis_literal.h"
#include "text/split_path.h"

char argument_table[MAX_ARGUMENTS][ARGUMENT_SIZE];
int argument_count = 0;
std::string program_dir;
const char* line_argument = nullptr;

namespace {

void copy_arguments(int argc, char** argv) {
    argument_count = 0;
    for (int i = 0; i < argc && argv[i] && argument_count < MAX_ARGUMENTS; ++i) {
        std::strncpy(argument_table[argument_count], argv[i], ARGUMENT_SIZE - 1);
        argument_table[argument_count][ARGUMENT_SIZE - 1] = '\0';
        ++argument_count;
    }
}

// The drive and directory of the real program file.
void find_program_dir(const char* argv0) {
    std::string path = platform::current().files->program_path(argv0);
    std::string drive, dir, name, ext;
    split_path(path.c_str(), drive, dir, name, ext);
    program_dir = drive + dir;
}

// Opens lbn.cfg beside the program, else in the user's configuration directory.
std::optional<platform::TextFile> open_config() {
    if (auto file = platform::open_text_file(program_dir + "lbn.cfg")) return file;
    std::string user_dir = platform::current().files->user_config_dir();
    if (!user_dir.empty()) return platform::open_text_file(user_dir + "lbn.cfg");
    return std::nullopt;
}

}  // namespace

int program_entry(int argc, char** argv) {
    copy_arguments(argc, argv);
    find_program_dir(argc > 0 ? argv[0] : nullptr);
    std::optional<platform::TextFile> config = open_config();
    if (!config) fatal_error("CFG file をオープン出来ません(;_;)"_sj, 251);
    read_config(*config);
    int first = parse_options(argument_count, argument_table);
    line_argument = first < argument_count ? argv[first] : nullptr;
    startup();
    main_loop();
    shutdown();
    return 0;
}

void reset_program_state() {
    std::memset(argument_table, 0, sizeof argument_table);
    argument_count = 0;
    program_dir.clear();
    line_argument = nullptr;
}
