// Any bytes from the line through the receive pump with the capture of
// personal messages, their answer prompt and the bell registered, the
// prompt answered with "x" and Enter or dropped with ESC as the input's
// bits say (the host never prompts, so every wait runs out on the moved
// clock): never a crash or an overflow; the queue stays within its bound
// with fields of their widths; the prompt is over and its box closed at the
// end; and nothing is sent but "/CA", a number, CR, and (unless the host
// refused the number) "x" and CR per answer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "automation/ca_answer.h"
#include "automation/message_bell.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "receive/key_input.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/string_wait.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "views/dialogs.h"

namespace {

void check_queue() {
    int n = 0;
    for (const CaRequest* r = automation_state.ca_requests; r; r = r->next, ++n) {
        if (std::strlen(r->id) != 8 || std::strlen(r->handle) > 12) std::abort();
        if (std::strlen(r->message) >= sizeof r->message) std::abort();
    }
    if (n > CA_REQUEST_MAX) std::abort();
}

// The sent bytes are answers one after another: "/CA", digits or a minus, CR,
// then "x" and CR unless the host refused the number.
void check_sent(const std::string& sent) {
    std::size_t at = 0;
    while (at < sent.size()) {
        if (sent.compare(at, 3, "/CA") != 0) std::abort();
        at += 3;
        if (at < sent.size() && sent[at] == '-') ++at;
        std::size_t digits = at;
        while (at < sent.size() && sent[at] >= '0' && sent[at] <= '9') ++at;
        if (at == digits || sent.compare(at, 1, "\r") != 0) std::abort();
        ++at;
        if (sent.compare(at, 2, "x\r") == 0) at += 2;
    }
}

}  // namespace

// The bytes of an input taken (fuzz/fuzz_ca_answer.options gives libFuzzer
// the same bound): a few dozen messages and their answers; longer inputs
// reached no new code.
constexpr std::size_t INPUT_BOUND = 2048;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size = std::min(size, INPUT_BOUND);
    FakeMachine machine;
    settings.debug_mode = static_cast<int8_t>(data[0] & 1);
    build_world(machine.screen_machine, 8);
    fkey_setup();
    reset_string_wait();
    switch_ca_answer(0, 1);
    register_watcher(WATCH_LINE, watch_message_bell);
    FakeSerialHardware line;
    serial_attach(&line, nullptr);
    serial_open(LineParams{FLOW_NONE, 3, 0, 0, 0, 2, -1}, 7);
    // Each prompt gets "x", then Enter or ESC by the next bit of the first byte.
    int prompts = 0;
    machine.input.on_poll = [&] {
        line.pump();
        if (!machine.input.keys.empty()) return;
        if (automation_state.answer_busy == 0) return;
        bool send = (data[0] >> (1 + prompts % 7)) & 1;
        ++prompts;
        machine.input.keys = {'x', send ? KEY_ENTER : KEY_ESC};
    };
    std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t at = 0; at < in.size(); at += 500) {
        line.receive(in.substr(at, 500));
        line.pump();
        while (serial_rx_count() > 0) {
            receive_pump();
            line.pump();
        }
    }
    receive_pump();
    line.pump();
    check_queue();
    if (automation_state.answer_busy != 0 || view_state.box_lines != 0) std::abort();
    check_sent(line.sent_text());
    machine.input.on_poll = nullptr;
    serial_close();
    serial_attach(nullptr, nullptr);
    reset_serial_port();
    reset_string_wait();
    return 0;
}
