// The line of one run. The name and the reason a line could not be opened
// are host text; an ended connection is shown once in an ERROR box that
// names the line, and the program goes on without a line.
#include "core/line_session.h"

#include <string>

#include "config/program_state.h"
#include "config/settings.h"
#include "console/machine.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "text/sjis_literal.h"
#include "views/dialogs.h"

namespace {

// A tick watcher: a connection that has ended is shown once in an ERROR box
// that names the line, as soon as no other box is open (one open when the
// connection ends, a prompt or a warning, is left to close first); the
// program goes on without a line.
void watch_line_loss(char*) {
    if (core_state.line_loss_shown || !core_state.the_line || !core_state.the_line->connection_lost()) return;
    core_state.line_loss_shown = true;  // before the box, whose wait calls this watcher again
    if (serial_port.hung_up) return;    // the program's own cut, already said by the cut
    if (!message_box(BOX_ERROR, -1, " %s: %s", core_state.line_shown_name.c_str(),
                     "回線との接続が切れました(;_;)"_sj))
        core_state.line_loss_shown = false;
}

// Opens the line named on the command line (or by LBN_LINE) and the serial
// driver on it. A line that cannot be opened leaves the program without one,
// as with /r; the reason is kept in line_error, and shown after the line's
// name. The name and the reason are host text.
void open_the_line() {
    platform::Lines& lines = *platform::current().lines;
    std::string name = lines.name(program_state.line_argument);
    core_state.line_shown_name = platform::from_host_text(name);
    core_state.line_is_connection = lines.is_connection(name);
    core_state.the_line = lines.open(name, LINE_SPEEDS[settings.rs_speed % 10], core_state.line_error);
    if (!core_state.the_line) {
        message_box(BOX_ERROR, -1, " %s", platform::from_host_text(core_state.line_error).c_str());
        return;
    }
    core_state.line_loss_shown = false;
    serial_attach(core_state.the_line.get(), screen_state.bios);
    LineParams params{static_cast<uint8_t>(settings.flow_control),
                      static_cast<uint8_t>(settings.char_length_code),
                      static_cast<uint8_t>(settings.parity_code),
                      static_cast<uint8_t>(settings.stop_bits_code),
                      settings.ext_232c_board,
                      settings.rs232c_channel,
                      settings.rs232c_irq};
    serial_open(params, settings.rs_speed);
}

}  // namespace

void open_line_session() {
    core_state.line_is_connection = false;
    if (!settings.skip_port_setup) open_the_line();
}

void watch_line_loss_from_now() {
    if (core_state.the_line) register_watcher(WATCH_TICK, watch_line_loss);
}

bool line_connection_gone() { return core_state.line_is_connection && serial_cd() == 0; }

void close_the_line() {
    serial_close();
    serial_attach(nullptr, nullptr);
    core_state.the_line.reset();
}

void reset_line_session() {
    core_state.the_line.reset();
    core_state.line_shown_name.clear();
    core_state.line_is_connection = false;
    core_state.line_loss_shown = false;
    core_state.line_error.clear();
}
