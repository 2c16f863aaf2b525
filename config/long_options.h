// --help, --version, --config and --check: the options of this build that
// are answered before anything else, the configuration included, so that
// they work where there is no lbn.cfg or choose the one read.
#pragma once

#include <string>
#include <vector>

#include "config/program_state.h"

// The text --help writes after the usage text: the line argument, the
// options, variables and files of this build. One line per entry (each
// ending in a line feed); the list ends with an empty text.
extern const char* const build_usage_text[];

// The version line --version writes.
extern const char* const version_line;

// When an argument after the program path is --help or --version, writes
// its text to standard output and returns 1; otherwise returns 0 and writes
// nothing. The first of the two found counts.
int answer_long_option(int count, const char (*arguments)[ARGUMENT_SIZE]);

// What --config and --check ask for.
struct ConfigChoice {
    bool check = false;         // --check: report on the configuration and end
    std::string file;           // the file named (a host path); empty: the search
    bool file_missing = false;  // --config was the last argument
};

// Takes --config FILE and --check [FILE] out of the arguments (host texts,
// the program path first), leaving the others in their order. The FILE of
// --check is the next argument unless it begins with "-"; a later FILE wins.
ConfigChoice take_config_options(std::vector<char*>& arguments);
