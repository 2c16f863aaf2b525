// The program entry.
//
// Copies the arguments (at most 10, each in Shift-JIS cut to 79 bytes; the
// excess is ignored) and answers --help and --version at once. Otherwise
// finds the program's own directory, reads lbn.cfg from beside the program
// or else from the user's configuration directory, applies the options, and
// runs start-up, the main loop and shutdown. An lbn.cfg from the user's
// directory sends the log by default to the user's state directory, since
// the program's directory is then an installed one.
#include "core/program.h"

#include <cstring>

#include "config/config_reader.h"
#include "config/fatal_error.h"
#include "config/long_options.h"
#include "config/options.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "platform/platform.h"
#include "text/sjis_literal.h"
#include "text/split_path.h"

namespace {

void copy_arguments(int argc, char** argv) {
    program_state.argument_count = 0;
    for (int i = 0; i < argc && argv[i] && program_state.argument_count < MAX_ARGUMENTS; ++i) {
        std::strncpy(program_state.argument_table[program_state.argument_count],
                     platform::from_host_text(argv[i]).c_str(), ARGUMENT_SIZE - 1);
        program_state.argument_table[program_state.argument_count][ARGUMENT_SIZE - 1] = '\0';
        ++program_state.argument_count;
    }
}

// The drive and directory of the real program file.
void find_program_dir(const char* argv0) {
    std::string path = platform::current().files->program_path(argv0);
    std::string drive, dir, name, ext;
    split_path(path.c_str(), drive, dir, name, ext);
    program_state.program_dir = drive + dir;
}

// Opens lbn.cfg beside the program, else in the user's configuration
// directory; path is the one opened. Something at the first path that cannot
// be read ends the search there. When none is read, the error's place names
// the paths searched, the last with why when something is there.
platform::TextFile open_config(std::string& path) {
    platform::Files& files = *platform::current().files;
    std::string places[] = {program_state.program_dir + "lbn.cfg", files.user_config_dir()};
    if (!places[1].empty()) places[1] += "lbn.cfg";
    std::string searched;
    for (int i = 0; i < 2 && !places[i].empty(); ++i) {
        std::string error;
        if (std::optional<platform::TextFile> file = platform::open_text_file(places[i], error)) {
            path = places[i];
            if (i == 1) program_state.users_log_dir = files.user_state_dir();
            return std::move(*file);
        }
        searched += (i == 0 ? "searched: " : ", ") + places[i];
        if (!error.empty()) {
            searched += ": " + error;
            break;
        }
    }
    set_fatal_error_place(searched);
    fatal_error("CFG file をオープン出来ません(;_;)"_sj, 251);
}

}  // namespace

int program_entry(int argc, char** argv) {
    copy_arguments(argc, argv);
    if (answer_long_option(program_state.argument_count, program_state.argument_table)) return 0;
    find_program_dir(argc > 0 ? argv[0] : nullptr);
    std::string config_path;
    platform::TextFile config = open_config(config_path);
    read_config(config, config_path);
    int first = parse_options(program_state.argument_count, program_state.argument_table);
    program_state.line_argument = first < program_state.argument_count ? argv[first] : nullptr;
    startup();
    main_loop();
    shutdown();
    return 0;
}
