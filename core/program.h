// The program entry: the copies of the arguments, the program's directory,
// and the run from configuration to shutdown.
#pragma once

#include "config/program_state.h"

// Runs the program; returns its exit code (0) unless fatal_error ends it.
int program_entry(int argc, char** argv);
