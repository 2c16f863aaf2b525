// The one record of where the program runs from and what it was started with.
#include "config/program_state.h"

ProgramState program_state;

void reset_program_state() { program_state = ProgramState{}; }
