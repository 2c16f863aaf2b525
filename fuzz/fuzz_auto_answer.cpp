// Any rules and templates, and any bytes from the line through the receive
// pump with the automatic answers and both time-signal watchers registered,
// then greetings of handles taken from the input: never a crash or an
// overflow, the remembered answer within its 256 bytes, and no more sent
// than the answers, signals and greetings can make. For every received line
// and its every suffix, as a message, the rule index's answering rules are
// exactly those rule_matches gives, in rule order.
//
// The input up to its first NUL is the settings part, one item a line: each
// line is an SBM value (letter, comma, pattern, comma, replies) and also a
// greeting and time-signal template. The rest is what the line receives.
#include <cstring>
#include <string>
#include <vector>

#include "automation/time_signal.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "receive/answer_index.h"
#include "receive/auto_answer.h"
#include "receive/greetings.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/received_log.h"
#include "receive/timers.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"

namespace {

// An SBM value as the configuration reader splits it; missing parts empty.
SbmRule rule_of(const std::string& value) {
    SbmRule r;
    if (value.empty()) return r;
    r.match = value[0];
    std::size_t start = value.size() > 2 ? 2 : value.size();
    std::size_t comma = value.find(',', start);
    r.pattern = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (comma != std::string::npos) r.replies = value.substr(comma + 1);
    return r;
}

// Aborts unless the index answers the message with exactly the rules that match it one by one.
void check_index_against_rules(const char* message) {
    std::vector<uint32_t> expected;
    for (std::size_t i = 0; i < settings.sbm.size(); ++i)
        if (rule_matches(settings.sbm[i], message)) expected.push_back(static_cast<uint32_t>(i));
    if (answering_rules(message) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return 0;
    std::string in(reinterpret_cast<const char*>(data), size);
    std::size_t split = in.find('\0');
    std::string part = in.substr(0, split);
    std::string received = split == std::string::npos ? std::string() : in.substr(split + 1);

    FakeMachine machine;
    machine.clock.idle_advances = false;
    machine.clock.time = {
        1996, 12, static_cast<int>(size % 28) + 1, static_cast<int>(size % 24), static_cast<int>(size % 60),
        0};
    build_world(machine.screen_machine, 4);
    received_log.log_file = machine.files.open_append("olt.log");
    received_log.recording = 1;
    FakeSerialHardware line;
    serial_attach(&line, nullptr);
    serial_open(LineParams{FLOW_NONE, 3, 0, 0, 0, 2, -1}, 7);
    // A full send ring waits in pauses: the line takes the bytes meanwhile.
    machine.clock.on_pause = [&](long) { line.pump(); };

    std::vector<std::string> items;
    for (std::size_t at = 0; at <= part.size() && items.size() < 30;) {
        std::size_t end = part.find('\n', at);
        if (end == std::string::npos) end = part.size();
        items.push_back(part.substr(at, end - at));
        at = end + 1;
    }
    for (const std::string& item : items) {
        settings.sbm.push_back(rule_of(item));
        settings.aeg_str_1.add(item);
        settings.aeg_str_back.add(item);
    }
    settings.jiho_clock_msg = items.front();
    settings.jiho_time_msg = items.back();
    settings.jiho_kind = static_cast<int16_t>(size % 3);
    settings.jiho_minutes = static_cast<int16_t>(size % 5);
    settings.aeg_mode = 1;
    take_timer(0);
    timer_state.timer_slots[0]->counts_up = 1;
    switch_time_signal(0, 1);
    register_watcher(WATCH_LINE, watch_time_signal_log);
    switch_auto_answer(0, 1);

    for (std::size_t at = 0; at <= received.size();) {
        std::size_t end = received.find('\n', at);
        if (end == std::string::npos) end = received.size();
        std::string message = received.substr(at, end - at);
        for (std::size_t from = 0; from <= message.size() && from < 64; ++from)
            check_index_against_rules(message.c_str() + from);
        at = end + 1;
    }

    std::size_t lines = 0;
    for (std::size_t at = 0; at < received.size(); at += 500) {
        line.receive(received.substr(at, 500));
        line.pump();
        while (serial_rx_count() > 0) {
            receive_pump();
            line.pump();
        }
    }
    for (char c : received) lines += c == '\n';
    lines += received.size() / 80 + 1;
    for (std::size_t at = 0; at < received.size() && at < 120; at += 12) {
        std::string handle = received.substr(at, 12);
        greet_member(handle.c_str(), static_cast<int>(at), at % 24 == 0);
    }
    line.pump();

    if (std::strlen(chat_state.last_answer) > static_cast<std::size_t>(EXPANSION_MAX)) std::abort();
    // Per line at most one answer per rule and a signal, each 256 bytes and CR; ten greetings.
    std::size_t most = (lines * (settings.sbm.size() + 1) + 10 + 1) * (EXPANSION_MAX + 1);
    if (line.sent.size() > most) std::abort();

    serial_close();
    serial_attach(nullptr, nullptr);
    reset_serial_port();
    reset_timers();
    return 0;
}
