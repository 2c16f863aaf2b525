// The program entry: the copies of the arguments, the program's directory,
// and the run from configuration to shutdown.
#pragma once

#include <string>

inline constexpr int MAX_ARGUMENTS = 10;
inline constexpr int ARGUMENT_SIZE = 80;  // 79 bytes and the terminator

// Copies of the command-line arguments, entry 0 being the program path.
extern char argument_table[MAX_ARGUMENTS][ARGUMENT_SIZE];
extern int argument_count;

// The directory of the real program file, ending in "/" (empty when unknown).
extern std::string program_dir;

// The first argument after the options (the line's name), or null.
extern const char* line_argument;

// The user's state directory, when the log goes there unless LOG_DIR or /e
// says otherwise: lbn.cfg came from the user's configuration directory, not
// from beside the program. Empty otherwise. It is made when the log opens.
extern std::string users_log_dir;

// Runs the program; returns its exit code (0) unless fatal_error ends it.
int program_entry(int argc, char** argv);

// Empties the argument table and the program directory (tests).
void reset_program_state();
