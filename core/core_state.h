// The state of the main loop, the commands and the line session: the input
// line and its mode, the buffer the commands edit prompts and file lines in,
// and the line of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

struct CoreState {
    // 0 normal, 1 second line, 2 Auto-/CA mode.
    int16_t input_mode = 0;
    // The line being edited (256 bytes of text at most).
    char input_line[257] = {};
    // A buffer the commands use for prompts and file lines.
    char work_line[257] = {};

    // The line the serial driver drives, while one is open.
    std::unique_ptr<platform::SerialHardware> the_line;
    // The name of the line start-up opened or tried to open, as the ERROR
    // boxes show it; whether it is a connection (its carrier is the
    // connection).
    std::string line_shown_name;
    bool line_is_connection = false;
    // Set once the loss of the line has been shown, so it is shown once.
    bool line_loss_shown = false;
    // Why the line could not be opened at start-up (empty when it was).
    std::string line_error;
};
extern CoreState core_state;
