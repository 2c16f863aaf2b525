// Any keys at the main loop, with any shift states, while any bytes arrive on
// the line: the keys reach the console as the played machine delivers them
// (a DOS/V of 80 or 100 columns, or a PC-98 with its function keys
// installed) and run the line editor, the input modes, the history, the
// dialogs and the help pager (with a help file or without one). Never a
// crash, an overflow or a hang; the input line always ends within its 257
// bytes and the editor's cursor within the text. When the input is used up
// the user presses F10 and Y until the loop ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/settings.h"
#include "console/machine.h"
#include "core/keyboard.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "machine/host_machine.h"
#include "receive/line_ring.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"

namespace {

// A help file of 60 lines, some of them long, with double-byte text and TABs.
std::string help_file() {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += i % 7 == 3 ? std::string(300, 'h') + "\n" : "\x82\xa0 help\t" + std::to_string(i) + "\n";
    return text;
}

// The script: each idle wait of the program releases the next event.
struct Script {
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool f10_next = true;
};

void check_invariants() {
    if (std::memchr(input_line, '\0', sizeof input_line) == nullptr) std::abort();
    if (edit_cursor < 0 || edit_cursor > static_cast<int>(sizeof input_line)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    uint8_t config = data[0];
    bool pc98 = config & 1;
    FakeMachine machine;
    platform::HostMachine host(pc98 ? platform::MachineKind::pc98 : platform::MachineKind::dosv,
                               (config & 2) ? 100 : 80, 25);
    machine.screen.bios = &host;
    settings.aeg_mode = (config & 4) ? 2 : 0;
    if (config & 8) machine.files.files["LBN.HLP"] = help_file();
    detect_machine(host);
    set_term_margins(conversation_window, 1, 4);
    build_line_ring(8);
    FakeSerialHardware line;
    serial_attach(&line, nullptr);
    serial_open(LineParams{FLOW_NONE, 3, 0, 0, 0, 2, -1}, 7);
    fkey_setup();
    redraw_bars();
    machine.clock.idle_advances = false;
    machine.clock.on_pause = [&line](long) { line.pump(); };

    const uint8_t lead = pc98 ? 0xFF : 0x00;
    Script script{data + 1, size - 1};
    long idles = 0;
    machine.clock.on_idle = [&] {
        check_invariants();
        line.pump();
        if (++idles > 200000) std::abort();  // the loop did not end after the input
        if (!machine.input.keys.empty()) return;
        if (script.at >= script.size) {
            if (script.f10_next)
                machine.input.keys.insert(machine.input.keys.end(), {lead, 0x44});
            else
                machine.input.keys.push_back('y');
            script.f10_next = !script.f10_next;
            host.set_shift_state(0);
            return;
        }
        uint8_t op = script.data[script.at++];
        if (op >= 0xF8 && op <= 0xFB) {  // a shift state for the keys that follow
            const uint8_t states[] = {0x00, 0x01, 0x10, 0x19};
            host.set_shift_state(states[op - 0xF8]);
        } else if (op == 0xFC && script.at < script.size) {  // bytes from the host
            std::size_t n = std::min<std::size_t>(script.data[script.at++] % 64, script.size - script.at);
            line.receive(std::string(reinterpret_cast<const char*>(script.data + script.at), n));
            line.pump();
            script.at += n;
        } else if (op == 0xFD && script.at < script.size) {  // an extended key
            machine.input.keys.insert(machine.input.keys.end(), {lead, script.data[script.at++]});
        } else {  // typed bytes, up to eight at once
            machine.input.keys.push_back(op);
            while (script.at < script.size && machine.input.keys.size() < 8 && script.data[script.at] < 0xF8)
                machine.input.keys.push_back(script.data[script.at++]);
        }
    };
    if (main_loop() != 0) std::abort();
    check_invariants();
    machine.clock.on_idle = nullptr;
    machine.clock.on_pause = nullptr;
    serial_close();
    serial_attach(nullptr, nullptr);
    reset_serial_port();
    return 0;
}
