// The commands of the function keys.
#pragma once

#include <cstdint>

#include "core/core_state.h"

// F10: asks whether to end; 1 when the program is to end.
int confirm_end();

// F5: the members' handles in the marking window; the marks chosen there are
// the members' `selected`. The bars are to be repainted afterwards.
void choose_handles();

// SHIFT+F10: asks, then hangs up; with a carrier there, says so and writes
// the usage record when it is on, else warns that there was no carrier.
void cut_line();

// Back to the state at load (tests).
void reset_commands();
