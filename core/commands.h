// The commands of the function keys.
#pragma once

#include <cstdint>

// A buffer the commands use for prompts and file lines.
extern char work_line[257];
// The capture of the host's user list: 0 idle, 1 or 3 waiting for the list.
extern int16_t user_list_state;

// F10: asks whether to end; 1 when the program is to end.
int confirm_end();

// Back to the state at load (tests).
void reset_commands();
