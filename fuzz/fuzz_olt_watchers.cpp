// Any bytes from the line through the receive pump with the chat's watchers
// and the user-list reader registered (the reader wanting a list again as
// soon as one has ended, the debug lines on or off): never a crash or an
// overflow; the member table stays contiguous, at most 50 members, each
// name at most 12 bytes and found at its own index; the user list holds
// each ID once with fields of their widths; and nothing is sent but the two
// fixed-handle answers.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "automation/chat_watchers.h"
#include "automation/user_list.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "core/commands.h"
#include "receive/line_ring.h"
#include "receive/member_table.h"
#include "receive/olt_watchers.h"
#include "receive/receive_pump.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

namespace {

// A tick watcher: the next list is wanted as soon as the last has been read.
void want_lists(char*) {
    if (automation_state.user_list_state == 0) automation_state.user_list_state = 1;
}

void check_member_table() {
    int n = member_count();
    for (int i = n; i < MEMBER_MAX; ++i)
        if (chat_state.member_table[i]) std::abort();
    for (int i = 0; i < n; ++i) {
        const Member& m = *chat_state.member_table[i];
        if (std::strlen(m.name) > 12 || find_member(m.name) != i) std::abort();
        if (m.present != 0 && m.present != 1) std::abort();
    }
}

void check_user_list() {
    for (UserEntry* e = automation_state.user_list; e; e = e->next) {
        if (std::strlen(e->id) != 8 || std::strlen(e->handle) != 12) std::abort();
        for (UserEntry* f = e->next; f; f = f->next)
            if (std::strcmp(e->id, f->id) == 0) std::abort();
    }
}

// The sent bytes are the fixed-handle answers one after another.
void check_sent(std::string sent) {
    const std::string answers[] = {
        "Lantern ☆ Birds Net companion Ver 0.60β1 駆動中です＞作者\r"_sj,
        "Lantern ☆ Birds Net companion Ver 0.60β1 でございます＞☆かえで様\r"_sj,
    };
    while (!sent.empty()) {
        bool matched = false;
        for (const std::string& a : answers) {
            if (sent.starts_with(a)) {
                sent.erase(0, a.size());
                matched = true;
            }
        }
        if (!matched) std::abort();
    }
}

}  // namespace

// The bytes of an input taken (fuzz/fuzz_olt_watchers.options gives
// libFuzzer the same bound): enough entry lines or user lists to fill the
// member table.
constexpr std::size_t INPUT_BOUND = 3072;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size = std::min(size, INPUT_BOUND);
    FakeMachine machine;
    machine.clock.idle_advances = false;
    settings.debug_mode = static_cast<int8_t>(size % 2);
    build_world(machine.screen_machine, 8);
    register_olt_watchers();
    register_watcher(WATCH_LINE, read_user_list);
    register_watcher(WATCH_TICK, want_lists);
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
    check_member_table();
    check_user_list();
    check_sent(line.sent_text());
    serial_close();
    serial_attach(nullptr, nullptr);
    reset_serial_port();
    return 0;
}
