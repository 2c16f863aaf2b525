// The receive pump: lines completed on LF or the 81st byte, CR and NUL
// dropped, the line ring, the log, the watchers and their repeat calls, the
// clocks on the status row, and sleeping only when there is nothing to do.
#include "receive/receive_pump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/encoding.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "receive/line_ring.h"
#include "receive/received_log.h"
#include "receive/timers.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "tests/pump_feed.h"
#include "text/sjis_literal.h"

namespace {

// What the watchers saw.
struct Seen {
    std::vector<std::string> lines;  // line watcher calls with line_store.line_ready 1
    int repeats = 0;                 // line watcher calls with line_store.line_ready 0
    std::vector<std::string> chars;  // line_store.line_buf before each ordinary byte
    int ticks = 0;
};
Seen seen;

void on_line(char* line) {
    if (line_store.line_ready)
        seen.lines.emplace_back(line);
    else
        ++seen.repeats;
}
void on_char(char* line) { seen.chars.emplace_back(line); }
void on_tick(char*) { ++seen.ticks; }

class ReceivePumpTest : public ::testing::Test {
protected:
    ReceivePumpTest() {
        seen = Seen{};
        build_world(machine.screen_machine, 8);
        received_log.log_file = machine.files.open_append("olt.log");
        received_log.recording = 1;
        serial_attach(&line, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
        machine.clock.idle_advances = false;
    }
    ~ReceivePumpTest() override {
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
    }

    // The bytes arrive on the line; the pump runs until it has taken them.
    void receive(const std::string& bytes) { receive_all(line, bytes); }

    // The stored text of the node n lines back from back_top (1 = the newest
    // completed line).
    std::string stored(int back) {
        LineNode* node = line_store.back_top;
        for (int i = 0; i < back; ++i) node = node->prev;
        return node->text ? node->text : "(null)";
    }

    // The text on a screen row, as UTF-8.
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
};

TEST_F(ReceivePumpTest, LinesEndOnLineFeedOrAfter81Bytes) {
    receive(std::string(80, 'a') + "\n");
    EXPECT_EQ(stored(1), std::string(80, 'a') + "\r\n");
    receive(std::string(81, 'b') + "\n");
    EXPECT_EQ(stored(2), std::string(81, 'b'));
    EXPECT_EQ(stored(1), "\r\n");
}

TEST_F(ReceivePumpTest, LeadByteInThe81stPlaceStartsTheNextLine) {
    receive(std::string(80, 'c') + "ア\n"_sj);
    EXPECT_EQ(stored(2), std::string(80, 'c'));
    EXPECT_EQ(stored(1), "ア\r\n"_sj);
}

TEST_F(ReceivePumpTest, CrAndNulAreDropped) {
    struct Case {
        std::string in;
        std::string line;
    };
    const Case cases[] = {{"abc\r\n", "abc\r\n"}, {"a\rb\n", "ab\r\n"}, {std::string("x\0y\n", 4), "xy\r\n"}};
    for (const Case& c : cases) {
        receive(c.in);
        EXPECT_EQ(stored(1), c.line);
    }
    EXPECT_EQ(machine.files.files["olt.log"], "abc\r\nab\r\nxy\r\n");
}

TEST_F(ReceivePumpTest, LogHoldsTheBytesAsReceivedAndIsFlushedPerLine) {
    receive("[01:023:ﾗﾝﾀﾝ        ] こんばんは\r\n"_sj);
    EXPECT_EQ(machine.files.files["olt.log"], "[01:023:ﾗﾝﾀﾝ        ] こんばんは\r\n"_sj);
    int flushes = machine.files.flushes;
    receive("partial");
    EXPECT_EQ(machine.files.flushes, flushes);  // no line completed, no idle wait
    received_log.recording = 0;
    receive(" more\n");
    EXPECT_EQ(machine.files.files["olt.log"], "[01:023:ﾗﾝﾀﾝ        ] こんばんは\r\npartial"_sj);
    EXPECT_EQ(stored(1), "partial more\r\n");
}

TEST_F(ReceivePumpTest, WatchersSeeEachLineOnceThenRepeatedlyUntilTheNextByte) {
    register_watcher(WATCH_LINE, on_line);
    register_watcher(WATCH_CHAR, on_char);
    register_watcher(WATCH_TICK, on_tick);
    receive("ab\n");
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"ab\r\n"}));
    EXPECT_EQ(seen.chars, (std::vector<std::string>{"", "a"}));
    int repeats = seen.repeats;
    receive_pump();
    receive_pump();
    EXPECT_EQ(seen.repeats, repeats + 2);
    receive("\r");  // a CR changes nothing: the line stays settled
    EXPECT_EQ(seen.repeats, repeats + 3);
    receive("c");
    receive_pump();
    EXPECT_EQ(seen.repeats, repeats + 3);
    EXPECT_GE(seen.ticks, 5);
}

// The line watchers see the clock as the step before the line's end read
// it, as when every byte is a step: a line that is waiting whole just after
// a new minute is seen in that minute.
int16_t minute_at_line = -2;
void note_minute(char*) {
    if (line_store.line_ready) minute_at_line = timer_state.clock_minute;
}

TEST_F(ReceivePumpTest, LineWatchersSeeTheClockReadBeforeTheLineEnds) {
    register_watcher(WATCH_LINE, note_minute);
    machine.clock.time.hour = 21;
    machine.clock.time.minute = 59;
    machine.clock.time.second = 59;
    receive_pump();
    machine.clock.time.hour = 22;
    machine.clock.time.minute = 0;
    machine.clock.time.second = 0;
    receive("ab\n");
    EXPECT_EQ(minute_at_line, 0);
    remove_watcher(WATCH_LINE, note_minute);
}

TEST_F(ReceivePumpTest, SkipLinesCountsCompletedLinesDown) {
    line_store.skip_lines = 2;
    receive("1\n2\n3\n");
    EXPECT_EQ(line_store.skip_lines, 0);
}

TEST_F(ReceivePumpTest, ReceivedTextScrollsInTheConversationArea) {
    receive("hello\r\n");
    EXPECT_TRUE(screen_row(1).starts_with("hello"));
}

TEST_F(ReceivePumpTest, ElapsedTimeClockOnTheStatusRow) {
    ASSERT_EQ(take_timer(0), 0);
    timer_state.timer_slots[0]->counts_up = 1;
    receive_pump();  // the first clock reading only stores
    machine.clock.advance(1);
    receive_pump();
    EXPECT_EQ(screen_row(0).substr(63), "[ 0: 0: 1 ]      ");
    settings.olt_clock = 1;
    machine.clock.advance(1);
    receive_pump();
    EXPECT_TRUE(screen_row(0).starts_with("   [ 0: 0: 2 ]"));
}

TEST_F(ReceivePumpTest, WallClockStyles) {
    struct Case {
        int hour, minute, second, place, style;
        const char* shown;
        int column;
    };
    const Case cases[] = {
        {12, 5, 9, 1, 2, "<PM  0: 5: 9 >", 3},
        {0, 5, 9, 2, 2, "<AM  0: 5: 9 >", 63},
        {21, 30, 7, 1, 1, "<21:30: 7 >", 3},
    };
    for (const Case& c : cases) {
        settings.now_clock_place = static_cast<int8_t>(c.place);
        settings.now_clock_style = static_cast<int8_t>(c.style);
        machine.clock.time.hour = c.hour;
        machine.clock.time.minute = c.minute;
        machine.clock.time.second = (c.second + 59) % 60;
        receive_pump();
        machine.clock.time.second = c.second;
        receive_pump();
        std::string row = screen_row(0);
        EXPECT_EQ(row.substr(static_cast<size_t>(c.column), std::string(c.shown).size()), c.shown) << c.shown;
    }
}

TEST_F(ReceivePumpTest, IdleCountdownInPlaceOfTheWallClock) {
    settings.now_clock_place = 3;
    settings.a_cut_1 = 5;
    ASSERT_EQ(take_timer(1), 1);
    timer_state.timer_slots[1]->minutes = 5;
    receive_pump();
    machine.clock.advance(1);
    receive_pump();
    EXPECT_TRUE(screen_row(0).starts_with("   (残  0: 4:59 )")) << screen_row(0);
}

TEST_F(ReceivePumpTest, SleepsOnlyWhenNothingIsWaiting) {
    receive_pump();
    EXPECT_EQ(machine.clock.idles, 1);
    line.receive("x");
    line.pump();
    receive_pump();  // a byte was taken: no sleep
    EXPECT_EQ(machine.clock.idles, 1);
    keep_pump_awake();
    line.receive("y");
    line.pump();
    receive_pump();  // took 'y'
    receive_pump();  // nothing, but asked to stay awake
    EXPECT_EQ(machine.clock.idles, 1);
    receive_pump();
    EXPECT_EQ(machine.clock.idles, 2);
}

}  // namespace
