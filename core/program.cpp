// The program entry.
//
// Takes --config and --check out of the arguments, copies the others (at
// most 10, each in Shift-JIS cut to 79 bytes; the excess is ignored) and
// answers --help and --version at once. Otherwise finds the program's own
// directory, reads the file --config names, else lbn.cfg from beside the
// program or else from the user's configuration directory, applies the
// options, and runs start-up, the main loop and shutdown. A configuration
// from elsewhere than beside the program sends the log by default to the
// user's state directory, since the program's directory is then an
// installed one. --check reads the configuration with a report list, writes
// the reports and ends, before anything of the terminal, the log or the
// line is set up.
#include "core/program.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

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

// The program's arguments up to the first null one.
std::vector<char*> arguments_of(int argc, char** argv) {
    std::vector<char*> arguments;
    for (int i = 0; i < argc && argv[i]; ++i) arguments.push_back(argv[i]);
    return arguments;
}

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

// Opens the file --config named; path is that file. One that cannot be
// opened ends the program as a missing lbn.cfg does, naming the file.
platform::TextFile open_named_config(const std::string& file, std::string& path) {
    std::string error;
    if (std::optional<platform::TextFile> opened = platform::open_text_file(file, error)) {
        path = file;
        program_state.users_log_dir = platform::current().files->user_state_dir();
        return std::move(*opened);
    }
    set_fatal_error_place(error.empty() ? file : file + ": " + error);
    fatal_error("CFG file をオープン出来ません(;_;)"_sj, 251);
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

// Reads the open configuration with a report list and writes which file it
// is and each report as "file:line: reason" to standard output; the exit
// code: 0 when every line was taken as written, else 1.
int check_config(platform::TextFile& config, const std::string& path) {
    std::vector<ConfigReport> reports;
    read_config(config, path, &reports);
    std::string name = platform::from_host_text(path.c_str());
    std::string text = "lbn --check: " + name + "\n";
    std::set<long> lines;
    for (const ConfigReport& report : reports) {
        text += name + ":" + std::to_string(report.line) + ": " + report.reason + "\n";
        lines.insert(report.line);
    }
    if (lines.empty())
        text += name + ": every line is taken as written\n";
    else
        text += name + ": " + std::to_string(lines.size()) + (lines.size() == 1 ? " line is" : " lines are") +
                " not taken as written\n";
    platform::console_write(platform::Stream::out, text);
    return lines.empty() ? 0 : 1;
}

}  // namespace

int program_entry(int argc, char** argv) {
    std::vector<char*> arguments = arguments_of(argc, argv);
    ConfigChoice choice = take_config_options(arguments);
    argc = static_cast<int>(arguments.size());
    argv = arguments.data();
    copy_arguments(argc, argv);
    if (answer_long_option(program_state.argument_count, program_state.argument_table)) return 0;
    if (choice.file_missing) {
        set_fatal_error_place("--config");
        fatal_error("オプション指定が間違っています"_sj, 255);
    }
    find_program_dir(argc > 0 ? argv[0] : nullptr);
    std::string config_path;
    platform::TextFile config =
        choice.file.empty() ? open_config(config_path) : open_named_config(choice.file, config_path);
    if (choice.check) return check_config(config, config_path);
    read_config(config, config_path);
    int first = parse_options(program_state.argument_count, program_state.argument_table);
    program_state.line_argument = first < program_state.argument_count ? argv[first] : nullptr;
    startup();
    main_loop();
    shutdown();
    return 0;
}
