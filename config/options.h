// The command-line options and the usage text.
#pragma once

#include "config/program_state.h"

// Applies the options in the argument table (entry 0 is the program path);
// returns the index of the first argument after it that is not an option.
// Every error ends the program through fatal_error.
int parse_options(int count, const char (*arguments)[ARGUMENT_SIZE]);

// The usage text, one line per entry (each ending in a line feed); the list
// ends with an empty text.
extern const char* const usage_text[];
