// Any bytes from the line through the serial receive ring and the pump, with
// watchers registered and the log on: never a crash or an overflow, and the
// lines handed to the line watchers are exactly those an independent model of
// the line rules makes of the input (NUL and CR dropped, a line ends on LF
// with CR LF added, or after 81 bytes, a lead byte in the 81st place starting
// the next line); the log holds every byte shown.
#include <cstdlib>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/machine.h"
#include "core/startup.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"

namespace {

std::vector<std::string> lines_seen;

void on_line(char* line) {
    if (line_ready) lines_seen.emplace_back(line);
}
void on_char(char*) {}

// The lines and the log bytes the rules make of the input.
void model(const std::string& in, std::vector<std::string>& lines, std::string& log) {
    std::string cur;
    for (unsigned char b : in) {
        if (b == 0 || b == '\r') continue;
        if (b == '\n') {
            lines.push_back(cur + "\r\n");
            log += "\r\n";
            cur.clear();
        } else if (cur.size() == 80) {
            log += static_cast<char>(b);
            bool lead = (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
            lines.push_back(lead ? cur : cur + static_cast<char>(b));
            cur = lead ? std::string(1, static_cast<char>(b)) : std::string();
        } else {
            log += static_cast<char>(b);
            cur += static_cast<char>(b);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return 0;
    FakeMachine machine;
    machine.clock.idle_advances = false;
    settings.back_lines = static_cast<int16_t>(size % 7);
    detect_machine(machine.screen_machine);
    set_term_margins(conversation_window, 1, 4);
    build_line_ring(settings.back_lines);
    log_file = machine.files.open_append("olt.log");
    recording = 1;
    lines_seen.clear();
    register_watcher(WATCH_LINE, on_line);
    register_watcher(WATCH_CHAR, on_char);
    FakeSerialHardware line;
    serial_attach(&line, nullptr);
    serial_open(LineParams{FLOW_NONE, 3, 0, 0, 0, 2, -1}, 7);
    std::string in(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at < in.size(); at += 1000) {
        line.receive(in.substr(at, 1000));
        line.pump();
        while (serial_rx_count() > 0) {
            receive_pump();
            line.pump();
        }
    }
    std::vector<std::string> lines;
    std::string log;
    model(in, lines, log);
    if (lines != lines_seen) std::abort();
    if (machine.files.files["olt.log"] != log) std::abort();
    serial_close();
    serial_attach(nullptr, nullptr);
    reset_serial_port();
    return 0;
}
