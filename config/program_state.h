// Where the program runs from and what it was started with: the copies of
// the command-line arguments, the program's directory, the line's name and
// the folder the log goes to when the configuration is the user's own.
#pragma once

#include <string>

inline constexpr int MAX_ARGUMENTS = 10;
inline constexpr int ARGUMENT_SIZE = 80;  // 79 bytes and the terminator

struct ProgramState {
    // Copies of the command-line arguments, entry 0 being the program path.
    char argument_table[MAX_ARGUMENTS][ARGUMENT_SIZE] = {};
    int argument_count = 0;
    // The directory of the real program file, ending in "/" (empty when unknown).
    std::string program_dir;
    // The first argument after the options (the line's name), or null.
    const char* line_argument = nullptr;
    // The user's state directory, where the log goes unless LOG_DIR or /e
    // says otherwise: lbn.cfg came from the user's configuration directory,
    // not from beside the program. Empty otherwise. It is made when the log
    // opens.
    std::string users_log_dir;
};
extern ProgramState program_state;

// Empties the argument table and the program directory (tests).
void reset_program_state();
