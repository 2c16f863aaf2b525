// The state of the main loop and the commands: the input line and its mode,
// and the buffer the commands edit prompts and file lines in.
#pragma once

#include <cstdint>

struct CoreState {
    // 0 normal, 1 second line, 2 Auto-/CA mode.
    int16_t input_mode = 0;
    // The line being edited (256 bytes of text at most).
    char input_line[257] = {};
    // A buffer the commands use for prompts and file lines.
    char work_line[257] = {};
};
extern CoreState core_state;
