// Any configuration, then any keys at the settings menu while any bytes
// arrive on the line, on DOS/V (80 or 100 columns) or a PC-98: the menu draws
// every page it is turned to and, once the keys run out, is left with ESC.
// Never a crash, an overflow or a hang; the menu returns -1 or the index of
// an item; every value it applied is the one the file gave or lies within
// the item's range (0 to its maximum, 32767 without one; one of its texts);
// the status row and the conversation area's reserves are given back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config_reader.h"
#include "config/menu_items.h"
#include "config/numbers.h"
#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "fuzz/run_fakes.h"
#include "machine/host_machine.h"
#include "receive/key_input.h"
#include "receive/line_ring.h"
#include "receive/timers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "views/settings_menu.h"

namespace {

// The range a key leaves an item's value in.
bool within_range(const MenuItem& item) {
    if (!item.is_number()) return item.value >= 0 && item.value <= item.last_choice;
    int maximum = item.choices.size() > 3 ? atol16(item.choices[3].c_str()) : INT16_MAX;
    return item.value >= 0 && item.value <= std::max(maximum, 0);
}

}  // namespace

// The bytes of an input taken (fuzz/fuzz_settings_menu.options gives
// libFuzzer the same bound): a configuration and the keys to turn every page
// of the menu; longer inputs reached no new code.
constexpr std::size_t INPUT_BOUND = 1024;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    size = std::min(size, INPUT_BOUND);
    uint8_t config = data[0];
    // The configuration runs up to the first NUL; keys and line bytes follow.
    std::size_t end = 1;
    while (end < size && data[end] != 0) ++end;
    std::string text(reinterpret_cast<const char*>(data + 1), end - 1);

    RunFakes fakes;  // the machine played is built for each input
    FakeMachine& machine = fakes.machine;
    bool pc98 = config & 1;
    platform::HostMachine host(pc98 ? platform::MachineKind::pc98 : platform::MachineKind::dosv,
                               (config & 2) ? 100 : 80, 25);
    machine.screen.bios = &host;
    platform::TextFile file(text);
    if (exit_code_of([&] { read_config(file); }) != -1) return 0;
    build_world(host, 16);
    FakeSerialHardware line;
    serial_attach(&line, nullptr);
    serial_open(LineParams{FLOW_NONE, 3, 0, 0, 0, 2, -1}, 7);
    fkey_setup();
    machine.clock.idle_advances = false;

    std::vector<int16_t> given;
    int items = 0;
    for (MenuItem* item = menu_items; item; item = item->next, ++items) given.push_back(item->value);

    // Each wait for a key releases the next event: 0xFE and a count, bytes
    // from the line; 0xFF and a code, an extended key; any other byte, itself.
    std::size_t at = end + 1;
    long polls = 0;
    machine.input.on_poll = [&] {
        line.pump();
        if (++polls > 200000) std::abort();  // the menu did not end after the input
        if (!machine.input.keys.empty()) return;
        if (at >= size) {
            machine.input.keys.push_back(KEY_ESC);
            return;
        }
        uint8_t op = data[at++];
        if (op == 0xFE && at < size) {
            std::size_t count = data[at++] % 128;
            std::size_t n = std::min(count, size - at);
            line.receive(std::string(reinterpret_cast<const char*>(data + at), n));
            line.pump();
            at += n;
        } else if (op == 0xFF && at < size) {
            machine.input.keys.push_back(pc98 ? 0xFF : 0x00);
            machine.input.keys.push_back(data[at++]);
        } else {
            machine.input.keys.push_back(op);
        }
    };
    int result = settings_menu();
    machine.input.on_poll = nullptr;

    if (result < -1 || result >= items) std::abort();
    std::size_t i = 0;
    for (MenuItem* item = menu_items; item; item = item->next, ++i)
        if (item->value != given[i] && !within_range(*item)) std::abort();
    if (timer_state.status_row != 0 || conversation_window.top != 1 || conversation_window.bottom != 4)
        std::abort();
    serial_close();
    serial_attach(nullptr, nullptr);
    reset_serial_port();
    return 0;
}
