// Any macro text run against any bytes from the line: never a crash or an
// overflow, a result of 0 or 1, and never more bytes sent than the macro
// holds (each element sends at most the bytes it is made of).
//
// The input up to its first NUL is the macro; the rest arrives on the line,
// a piece at each idle pump step, while the clock moves on a second. Its
// length picks debug mode and whether an ESC is waiting at a later element.
#include <cstdlib>
#include <string>

#include "automation/send_macro.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/string_wait.h"
#include "receive/timers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4000) return 0;
    std::string in(reinterpret_cast<const char*>(data), size);
    std::size_t split = in.find('\0');
    std::string macro = in.substr(0, split);
    std::string received = split == std::string::npos ? std::string() : in.substr(split + 1);

    FakeMachine machine;
    build_world(machine.screen_machine, 4);
    FakeSerialHardware line;
    serial_attach(&line, nullptr);
    serial_open(LineParams{FLOW_NONE, 3, 0, 0, 0, 2, -1}, 7);
    timer_state.wait_pump = receive_pump;
    settings.debug_mode = static_cast<int8_t>(size % 2);
    std::size_t at = 0;
    int idles = 0;
    machine.clock.on_idle = [&] {
        line.pump();
        if (at < received.size()) {
            line.receive(received.substr(at, 16));
            at += 16;
            line.pump();
        }
        if (++idles == static_cast<int>(size % 97) && size % 3 == 0) machine.input.keys.push_back(0x1B);
    };
    // The break waits a second at a time on the line.
    line.on_second_wait = [&] {
        machine.clock.advance(1);
        line.pump();
    };

    int result = run_macro(macro.c_str());
    line.pump();
    if (result != 0 && result != 1) std::abort();
    if (line.sent.size() > macro.size()) std::abort();

    serial_close();
    serial_attach(nullptr, nullptr);
    reset_serial_port();
    reset_string_wait();
    reset_timers();
    return 0;
}
