// Send macros on a line in memory with a hand-moved clock: the bytes that
// reach the far end (breaks marked), how long the pauses and waits last, the
// echo, ESC between elements, the single step of debug mode, and the limits
// of a bracketed wait text.
#include "automation/send_macro.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "charset/encoding.h"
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
#include "tests/line_transcript.h"
#include "text/sjis_literal.h"

namespace {

constexpr int ESC = 0x1B;

class SendMacroTest : public ::testing::Test {
protected:
    SendMacroTest() {
        build_world(machine.screen_machine, 4);
        serial_attach(&line, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
        reset_string_wait();
        timer_state.wait_pump = receive_pump;
        wire = std::make_unique<LineTranscript>(line);
        // Whenever the pump has nothing to do the line runs, and the next
        // reply comes once a wait for text has begun (slot 10 taken); one
        // wait for text a run.
        machine.clock.on_idle = [this] {
            wire->sync();
            bool waiting = timer_state.timer_slots[10] != nullptr;
            if (waiting && !was_waiting && !replies.empty()) {
                line.receive(replies.front());
                replies.erase(replies.begin());
                line.pump();
            }
            was_waiting = waiting;
        };
        // The break and the hang-up wait a second at a time on the line.
        line.on_second_wait = [this] {
            machine.clock.advance(1);
            wire->sync();
        };
    }
    ~SendMacroTest() override {
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
        reset_string_wait();
    }

    // Runs the macro: its result; what reached the line meanwhile and the
    // seconds the clock moved on go to sent and seconds.
    int run(const std::string& macro) {
        std::string before = wire->text();
        was_waiting = false;
        platform::DateTime start = machine.clock.time;
        int result = run_macro(macro.c_str());
        seconds = (machine.clock.time.minute - start.minute) * 60 + machine.clock.time.second - start.second;
        sent = wire->text().substr(before.size());
        return result;
    }

    std::string screen_row(int row) {
        platform::DisplayFrame f;
        machine.screen_machine.frame(f);
        std::string out;
        for (int x = 0; x < f.columns; ++x)
            if (f.at(x, row).ch) platform::append_utf8(out, f.at(x, row).ch);
        return out;
    }

    FakeMachine machine;
    FakeSerialHardware line;
    std::unique_ptr<LineTranscript> wire;
    std::vector<std::string> replies;
    bool was_waiting = false;
    std::string sent;
    int seconds = 0;
};

struct SendCase {
    std::string macro;
    std::string sent;
};

TEST_F(SendMacroTest, WhatEachElementSends) {
    const SendCase cases[] = {
        {"ATZ\\r", "ATZ\r"},
        {"\\!\\*\\[\\]\\\\", "!*[]\\"},
        {"a\\Rb\\qc", "a\rbc"},  // a backslash and any other byte send nothing
        {"!", "<BREAK>"},
        {"a!b", "a<BREAK>b"},
        {"ab\\", "ab"},    // a backslash at the end ends the run
        {"ab\\E", "ab"},   // so does a backslash and E
        {"ab\\En", "ab"},  // the echo switch sends nothing
        // A character whose second byte is a backslash is sent whole.
        {"ソ\\r"_sj, "ソ\r"_sj},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.macro);
        EXPECT_EQ(run(c.macro), 1);
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(SendMacroTest, ModemInitPausesThenWaitsForOk) {
    screen_ops.put_text(0, 0, 0, "scribbled over the title");
    replies = {"\r\nOK\r\n"};
    EXPECT_EQ(run("ATZ\\r**[OK]"), 1);
    EXPECT_EQ(sent, "ATZ\r");
    EXPECT_GE(seconds, 2);
    EXPECT_LE(seconds, 5);
    // The wait leaves its time limit at 30 seconds and draws the bars again.
    EXPECT_EQ(timer_state.wait_timeout, 30);
    EXPECT_TRUE(screen_row(0).starts_with("                 Lantern")) << screen_row(0);

    // Without an answer the wait gives up after 30 seconds.
    EXPECT_EQ(run("ATZ\\r**[OK]"), 1);
    EXPECT_NEAR(seconds, 2 + 31, 2);
}

TEST_F(SendMacroTest, AsterisksWaitThatManySeconds) {
    EXPECT_EQ(run("***!"), 1);
    EXPECT_EQ(sent, "<BREAK>");  // the byte after the run is an element of its own
    int with_break = seconds;
    EXPECT_EQ(run("***b"), 1);
    EXPECT_EQ(sent, "b");
    EXPECT_NEAR(seconds, 4, 1);  // a countdown of 3 seconds runs out on the 4th tick
    EXPECT_GT(with_break, seconds);
}

TEST_F(SendMacroTest, NoFreeSlotMeansNoPause) {
    for (int slot = 0; slot < TIMER_SLOTS; ++slot) ASSERT_EQ(take_timer(slot), slot);
    EXPECT_EQ(run("***a"), 1);
    EXPECT_EQ(sent, "a");
    EXPECT_EQ(seconds, 0);
}

struct WaitCase {
    std::string macro;
    std::string reply;
    std::string sent;
    bool times_out;
};

TEST_F(SendMacroTest, WaitTexts) {
    const std::string x256(256, 'x'), x255(255, 'x');
    const WaitCase cases[] = {
        {"[OK]Z", "OK", "Z", false},
        {"[never]Z", "", "Z", true},
        {"[]Z", "", "Z", true},  // an empty text never arrives
        // A second byte 0x5D (ゾ) does not end the text.
        {"[ゾ]Z"_sj, "ゾ"_sj, "Z", false},
        // Without its "]" the text runs to the end, which ends the run.
        {"[abc", "abc", "", false},
        // A text over 256 bytes is cut to its first 256 ...
        {"[" + std::string(300, 'x') + "]Z", x256, "Z", false},
        {"[" + std::string(300, 'x') + "]Z", x255, "Z", true},
        // ... and never inside a character: 255 bytes, the next one does not fit.
        {"[" + x255 + "あい]Z"_sj, x255, "Z", false},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.macro.substr(0, 20));
        replies = {c.reply};
        EXPECT_EQ(run(c.macro), 1);
        EXPECT_EQ(sent, c.sent);
        if (c.times_out)
            EXPECT_NEAR(seconds, 31, 1);
        else
            EXPECT_LT(seconds, 3);
        replies.clear();
    }
}

// The host answers the moment what was sent has reached it, before the
// macro's next element begins: a wait for a text that follows a send still
// sees the answer; one with nothing sent before it does not look back.
TEST_F(SendMacroTest, AWaitAfterASendSeesAnAnswerThatCameAtOnce) {
    struct Case {
        std::string macro;
        std::string answered;  // the answer comes once what was sent ends with this
        bool times_out;
    };
    const Case cases[] = {
        {"ATZ\\r[OK]Z", "ATZ\r", false},
        {"ATZ\\r**[OK]Z", "ATZ\r", false},  // a pause between the send and the wait
        {"![OK]Z", "<BREAK>", false},
        {"[OK]Z", "", true},
        {"ATZ\\r[OK][OK]Z", "ATZ\r", true},  // the second wait follows no send
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.macro);
        std::string before = wire->text();
        bool answered = false;
        machine.input.on_poll = [&] {  // before every element
            line.pump();
            wire->sync();
            if (answered || !wire->text().substr(before.size()).ends_with(c.answered)) return;
            answered = true;
            line.receive("\r\nOK\r\n");
            line.pump();
        };
        EXPECT_EQ(run(c.macro), 1);
        EXPECT_TRUE(answered);
        EXPECT_TRUE(sent.ends_with("Z")) << sent;
        if (c.times_out)
            EXPECT_GE(seconds, 31);
        else
            EXPECT_LT(seconds, 10);  // a pause of two and a break of three seconds at most
    }
    machine.input.on_poll = nullptr;
}

TEST_F(SendMacroTest, EchoShowsSentBytesAsReceived) {
    // \EX leaves the echo as it is.
    EXPECT_EQ(run("\\Enab\\EXc\\Efde"), 1);
    EXPECT_EQ(sent, "abcde");
    while (serial_rx_count() > 0) receive_pump();
    EXPECT_STREQ(line_store.line_buf, "abc");
    EXPECT_TRUE(screen_row(1).starts_with("abc ")) << screen_row(1);
    // Every run starts with the echo off.
    EXPECT_EQ(run("f"), 1);
    EXPECT_EQ(serial_rx_count(), 0);
}

TEST_F(SendMacroTest, EscapeStopsBeforeTheNextElement) {
    // Keys waiting are read before the first element; those after ESC stay.
    machine.input.keys = {'q', ESC, 'z'};
    EXPECT_EQ(run("abc"), 0);
    EXPECT_EQ(sent, "");
    EXPECT_EQ(machine.input.keys, std::deque<int>{'z'});

    // ESC between the bytes of plain text.
    machine.input.keys.clear();
    machine.input.on_poll = [this] {
        if (serial_port.tx_count == 1 && machine.input.keys.empty()) machine.input.keys.push_back(ESC);
    };
    EXPECT_EQ(run("abc"), 0);
    EXPECT_EQ(sent, "a");

    // ESC typed during a pause is seen when the pause has ended.
    machine.input.on_poll = nullptr;
    machine.clock.on_pause = nullptr;
    auto line_runs = machine.clock.on_idle;
    machine.clock.on_idle = [&] {
        line_runs();
        if (machine.input.keys.empty() && timer_state.timer_slots[0]) machine.input.keys.push_back(ESC);
    };
    EXPECT_EQ(run("**a"), 0);
    EXPECT_EQ(sent, "");
    EXPECT_GE(seconds, 2);
}

TEST_F(SendMacroTest, DebugModeStepsOneElementPerKey) {
    settings.debug_mode = 1;
    replies = {"OK"};
    // Each element shows its first byte and number, then waits for a key:
    // the test gives the key once the element is shown, noting what had
    // reached the line by then.
    int released = -1;
    std::vector<std::string> sent_at_key;
    std::string wait_shown;
    machine.input.on_poll = [&] {
        std::string row = screen_row(0);
        if (row.size() < 36 || row.substr(20, 4) != "[ 0x") return;
        int shown = std::stoi(row.substr(31, 3));
        if (shown <= released) return;
        released = shown;
        sent_at_key.push_back(wire->text());
        machine.input.keys.push_back('k');
    };
    auto line_runs = machine.clock.on_idle;
    machine.clock.on_idle = [&] {
        line_runs();
        if (timer_state.timer_slots[10]) wait_shown = screen_row(0).substr(55, 8);
    };
    EXPECT_EQ(run("ab[OK]"), 1);
    EXPECT_EQ(sent, "ab");
    EXPECT_EQ(sent_at_key, (std::vector<std::string>{"", "a", "ab"}));
    EXPECT_EQ(wait_shown, "*(OK):2*");
    EXPECT_EQ(machine.input.keys, std::deque<int>{});

    // The first byte as a number and as a character.
    machine.input.on_poll = nullptr;
    EXPECT_EQ(run("a"), 1);
    EXPECT_EQ(screen_row(0).substr(20, 16), "[ 0x97(0a):  0 ]");
}

}  // namespace
