// The string waits: only bytes that arrive after the call, one examined per
// pass while the pump runs, the time limit in slot 10 (or another slot when
// a message box holds it), the carried-over runs of wait_strings and the
// byte that ends a failed attempt tried again, and the trace file.
#include "receive/string_wait.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/timers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

namespace {

class StringWaitTest : public ::testing::Test {
protected:
    StringWaitTest() {
        build_world(machine.screen_machine, 4);
        serial_attach(&line, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
        reset_string_wait();
        // Whenever the pump has nothing to do, the next piece arrives.
        machine.clock.on_idle = [this] {
            if (arrivals.empty()) return;
            line.receive(arrivals.front());
            arrivals.pop_front();
            line.pump();
        };
    }
    ~StringWaitTest() override {
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
        reset_string_wait();
    }
    // Seconds the clock moved on during f.
    template <typename F>
    int seconds_taken(F&& f) {
        platform::DateTime before = machine.clock.time;
        f();
        return (machine.clock.time.minute - before.minute) * 60 + machine.clock.time.second - before.second;
    }

    FakeMachine machine;
    FakeSerialHardware line;
    std::deque<std::string> arrivals;
};

TEST_F(StringWaitTest, PromptFoundWhetherBytesComeOneByOneOrTogether) {
    arrivals = {"a", "b", "c", "\n", ">"};
    EXPECT_EQ(wait_string("\n>"), 1);
    arrivals = {"abc\n>"};
    EXPECT_EQ(wait_string("\n>"), 1);
}

TEST_F(StringWaitTest, ABrokenMatchIsNotRetriedFromTheBreakingByte) {
    arrivals = {"aab"};
    EXPECT_EQ(wait_string("ab"), 0);
}

TEST_F(StringWaitTest, TextThatArrivedBeforeTheCallIsNeverMatched) {
    line.receive("xyz\n>");
    line.pump();
    EXPECT_EQ(wait_string("\n>"), 0);
    arrivals = {"\n>"};
    EXPECT_EQ(wait_string("\n>"), 1);
}

// The answer to a send is in the ring before the wait is called: a wait from
// a mark taken before the send sees it, a wait without one does not.
TEST_F(StringWaitTest, AWaitFromAMarkSeesTheAnswerAlreadyInTheRing) {
    const char* texts[] = {"-------- 送信先は"_sj, "\n>"};
    struct Case {
        const char* what;
        int (*wait)(const ReplyMark* from, const char* const* texts);
        int found;
    };
    const Case cases[] = {
        {"wait_byte",
         [](const ReplyMark* m, const char* const*) {
             return (m ? wait_byte(*m, '>') : wait_byte('>')) == '>' ? 1 : 0;
         },
         1},
        {"wait_string",
         [](const ReplyMark* m, const char* const* t) {
             return m ? wait_string(*m, t[1]) : wait_string(t[1]);
         },
         1},
        {"wait_strings",
         [](const ReplyMark* m, const char* const* t) {
             return m ? wait_strings(*m, 2, t) : wait_strings(2, t);
         },
         2},
    };
    for (const Case& c : cases) {
        for (bool marked : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (marked ? " from a mark" : ""));
            ReplyMark mark = mark_reply();
            serial_send_string("/CA12\r", 1);  // with its local echo
            line.receive("\r\n>");
            line.pump();
            int before = machine.clock.idles;
            int result = c.wait(marked ? &mark : nullptr, texts);
            if (marked) {
                EXPECT_EQ(result, c.found);
                EXPECT_EQ(machine.clock.idles, before);  // found at once
            } else {
                EXPECT_GT(machine.clock.idles - before, timer_state.wait_timeout);  // timed out
            }
            while (serial_rx_count() > 0) receive_pump();
        }
    }
    // send_and_wait_string marks before it sends: even its own local echo,
    // in the ring before the wait begins, is looked at.
    int before = machine.clock.idles;
    EXPECT_EQ(send_and_wait_string("/CA\r", 1, "/CA"), 1);
    EXPECT_EQ(machine.clock.idles, before);
}

TEST_F(StringWaitTest, TimeOutAfterTheWaitTimeout) {
    EXPECT_NEAR(seconds_taken([] { EXPECT_EQ(wait_string("never"), 0); }), 11, 1);
    set_wait_timeout(30);
    EXPECT_NEAR(seconds_taken([] { EXPECT_EQ(wait_byte('x'), 'x'); }), 31, 1);
    EXPECT_EQ(timer_state.timer_slots[10], nullptr);
    EXPECT_EQ(timer_state.wait_timed_out, 0);
}

// A wait of N seconds ends on the pump step of the (N + 1)th one-second tick
// after its start and sleeps no further. Each idle wait of the fake clock is
// one second to the next tick: started just after a tick, the wait sleeps
// N + 1 times (it lasts almost N + 1 s); started just before one (the clock
// has moved on already), N times (just over N s).
TEST_F(StringWaitTest, TimedWaitsEndOnTheTickAfterTheirLastSecond) {
    struct Case {
        const char* what;
        int seconds;
        int (*wait)(int seconds);
    };
    const Case cases[] = {
        {"wait_seconds", 1, [](int n) { return wait_seconds(n); }},
        {"wait_seconds", 2, [](int n) { return wait_seconds(n); }},
        {"wait_seconds", 4, [](int n) { return wait_seconds(n); }},
        {"wait_string", 10,
         [](int n) {
             set_wait_timeout(n);
             return wait_string("never");
         }},
        {"wait_byte", 30,
         [](int n) {
             set_wait_timeout(n);
             wait_byte('x');
             return 0;
         }},
    };
    timer_state.wait_pump = receive_pump;
    for (const Case& c : cases) {
        for (bool just_before_a_tick : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << c.what << " " << c.seconds << (just_before_a_tick ? " before" : " after"));
            clock_second_changed();  // the last tick was on this second
            if (just_before_a_tick) machine.clock.advance(1);
            int idles = machine.clock.idles;
            EXPECT_EQ(c.wait(c.seconds), c.what == std::string("wait_seconds") ? 1 : 0);
            EXPECT_EQ(machine.clock.idles - idles, just_before_a_tick ? c.seconds : c.seconds + 1);
            EXPECT_EQ(timer_state.active_timers, 0);
        }
    }
}

TEST_F(StringWaitTest, ASlotTenHeldElsewhereStillGivesATimeLimit) {
    ASSERT_EQ(take_timer(10), 10);
    EXPECT_NEAR(seconds_taken([] { EXPECT_EQ(wait_string("never"), 0); }), 11, 1);
    EXPECT_NE(timer_state.timer_slots[10], nullptr);  // the other holder's slot is left alone
    for (int slot = 0; slot < 10; ++slot) EXPECT_EQ(timer_state.timer_slots[slot], nullptr) << slot;
}

TEST_F(StringWaitTest, WaitByteFindsItsByte) {
    arrivals = {"ab", "\n"};
    EXPECT_LT(seconds_taken([] { EXPECT_EQ(wait_byte('\n'), '\n'); }), 5);
}

struct StringsCase {
    std::vector<std::string> strings;
    std::string arrival;
    int result;
};

TEST_F(StringWaitTest, WaitStringsResults) {
    const std::string no_addressee = "-------- 送信先は"_sj;
    const StringsCase cases[] = {
        {{"\n>", no_addressee}, "\r\n>", 1},
        {{"\n>", no_addressee}, "\r" + no_addressee, 2},
        // The line feed begins an attempt at the prompt; the hyphen that ends
        // it begins the other text.
        {{"\n>", no_addressee}, "\r\n" + no_addressee, 2},
        {{"abc", "abde"}, "abde", 2},  // a b d is carried over to the second text
        {{"ab", "ac"}, "ac", 2},       // a carried-over run that completes a text
        {{"x", "yz"}, "qx", 1},        // a one-character text
        {{"ab", "cd"}, "acd", 2},
        {{"ab", "cd"}, "zz", 0},
    };
    for (const StringsCase& c : cases) {
        SCOPED_TRACE(c.arrival);
        std::vector<const char*> texts;
        for (const std::string& s : c.strings) texts.push_back(s.c_str());
        arrivals = {c.arrival};
        EXPECT_EQ(wait_strings(static_cast<int>(texts.size()), texts.data()), c.result);
    }
}

TEST_F(StringWaitTest, TraceInDebugMode) {
    settings.debug_mode = 1;
    const char* texts[] = {"ab", "cd"};
    arrivals = {
        "x\x82"
        "ab"};
    EXPECT_EQ(wait_strings(2, texts), 1);
    const std::string& trace = machine.files.files["lbn_wait.log"];
    EXPECT_TRUE(trace.starts_with(std::string(79, '-') + "\n( Start wait to 2 strings... )\n")) << trace;
    EXPECT_NE(trace.find("| 0x0078 - [None] : xx | [ b_top : "), std::string::npos);
    EXPECT_NE(trace.find("| 0xff82 - [None] : xx |"), std::string::npos);
    EXPECT_NE(trace.find("| 0x0061 - 0x0061 :  1 | [ b_top : "), std::string::npos);
    EXPECT_TRUE(trace.ends_with("count :    0 ]\n[ End wait to 2 strings of no. 1 ]\n")) << trace;
    arrivals.clear();
    wait_strings(2, texts);
    EXPECT_TRUE(machine.files.files["lbn_wait.log"].ends_with("[ Timeout of wait 2 strings.. ]\n"));
}

TEST_F(StringWaitTest, TraceFileThatCannotBeOpenedIsFatal) {
    settings.debug_mode = 1;
    machine.files.unwritable.insert("lbn_wait.log");
    const char* texts[] = {"ab"};
    EXPECT_EQ(exit_code_of([&] { wait_strings(1, texts); }), 255);
    EXPECT_NE(machine.console.err.find("lbn_wait.log の オープンに失敗しました(;_;)"_sj), std::string::npos);
}

TEST(StringsMatcher, MatchesOneByteAtATime) {
    const char* texts[] = {"abc", "abde"};
    StringsMatcher m(2, texts);
    EXPECT_EQ(m.feed('a'), 0);
    EXPECT_EQ(m.candidate(), 1);
    EXPECT_EQ(m.feed('b'), 0);
    EXPECT_EQ(m.feed('d'), 0);
    EXPECT_EQ(m.candidate(), 2);
    EXPECT_EQ(m.matched(), 3);
    EXPECT_EQ(m.feed('e'), 2);
    EXPECT_EQ(m.feed(0), 0);  // a NUL never matches
}

}  // namespace
