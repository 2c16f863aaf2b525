// A typed line goes out as an utterance, addressed to the members the user
// chose, or, in the Auto-/CA input mode with a target named, through the
// host's personal-message dialogue. The names stay in the line, so the
// history keeps the line as it was sent.
#include "core/typed_line.h"

#include <string>

#include "automation/auto_ca.h"
#include "core/main_loop.h"
#include "serial/serial_port.h"

int send_typed_line(char* line) {
    if (core_state.input_mode == 2 && automation_state.ca_target_kind != 0) return send_auto_ca(line);
    address_line(line);
    std::string text = line;
    text += '\r';
    serial_send_string(text.c_str(), 0);
    return 1;
}
