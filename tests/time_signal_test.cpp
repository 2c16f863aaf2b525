// The time signal: on the minutes that are multiples of the interval, once
// per hour and minute, by the wall clock or the elapsed-time clock, sent as
// an utterance or written into the log right after a received line; no
// signal for the kind 0, an interval of 0, a missing template, a clock not
// read; each watcher with its own last signal; the settings menu switching
// the watchers.
#include "automation/time_signal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/menu_items.h"
#include "config/settings.h"
#include "receive/receive_pump.h"
#include "receive/timers.h"
#include "receive/watchers.h"
#include "tests/chat_line.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

namespace {

class TimeSignal : public ::testing::Test {
protected:
    TimeSignal() {
        settings.jiho_clock_msg = "時報 $T:$F"_sj;
        settings.jiho_time_msg = "接続 $$ 経過"_sj;
        settings.jiho_kind = 1;
        settings.jiho_minutes = 30;
    }
    ~TimeSignal() override { reset_timers(); }

    void use_mode(int16_t mode) {
        switch_time_signal(settings.jiho_mode, mode);
        settings.jiho_mode = mode;
    }
    // Sets the clock and lets the pump run twice; what was sent meanwhile.
    std::string at(int hour, int minute, int second = 0) {
        machine.clock.time.hour = hour;
        machine.clock.time.minute = minute;
        machine.clock.time.second = second;
        receive_pump();
        receive_pump();
        return line.take_sent();
    }
    // The minutes of one hour at which the message watcher gave a signal.
    std::vector<int> signalled_minutes() {
        reset_time_signal();
        at(20, 59, 59);
        std::vector<int> minutes;
        for (int m = 0; m < 60; ++m)
            if (!at(21, m).empty()) minutes.push_back(m);
        return minutes;
    }
    // Slot 0 as start-up leaves it, a stopwatch, standing at h:m.
    void elapsed(int hours, int minutes) {
        if (!timer_state.timer_slots[0]) take_timer(0);
        timer_state.timer_slots[0]->counts_up = 1;
        timer_state.timer_slots[0]->hours = static_cast<int16_t>(hours);
        timer_state.timer_slots[0]->minutes = static_cast<int8_t>(minutes);
    }

    FakeMachine machine;
    ChatLine line{machine};
};

TEST_F(TimeSignal, WallClockOnTheMultiplesOfTheIntervalOncePerMinute) {
    use_mode(1);
    EXPECT_EQ(at(21, 29, 59), "");
    EXPECT_EQ(at(21, 30, 0), "時報 21:30\r"_sj);
    EXPECT_EQ(at(21, 30, 1), "");
    EXPECT_EQ(at(21, 30, 59), "");
    EXPECT_EQ(at(21, 31, 0), "");
    EXPECT_EQ(at(22, 0, 5), "時報 22: 0\r"_sj);  // late in the minute, still its signal
    EXPECT_EQ(at(23, 30, 0), "時報 23:30\r"_sj);

    const std::vector<std::pair<int16_t, std::vector<int>>> intervals = {
        {60, {0}}, {30, {0, 30}}, {25, {0, 25, 50}}, {45, {0, 45}}, {90, {0}}, {0, {}}, {-5, {}},
    };
    for (const auto& [interval, minutes] : intervals) {
        settings.jiho_minutes = interval;
        EXPECT_EQ(signalled_minutes(), minutes) << interval;
    }
    settings.jiho_minutes = 1;
    EXPECT_EQ(signalled_minutes().size(), 60u);
}

// A prompt is received without its line end; a signal sent then would be
// taken as the answer. It goes out once the line has ended within its minute.
TEST_F(TimeSignal, MessageWaitsWhileTheHostsLastLineIsOpen) {
    use_mode(1);
    EXPECT_EQ(at(21, 29, 50), "");
    line.receive("よろしいですか (Y/N) ? "_sj);
    EXPECT_EQ(at(21, 30, 0), "");
    EXPECT_EQ(at(21, 30, 40), "");
    line.receive("Y\r\n");  // the answer's echo ends the line
    EXPECT_EQ(line.take_sent(), "時報 21:30\r"_sj);
    EXPECT_EQ(at(21, 30, 41), "");
    line.receive("[01:201:Bob         ] hal"_sj);  // a chat line half received is open too
    EXPECT_EQ(at(21, 30, 42), "");
    line.receive("f\r\n");
    EXPECT_EQ(line.take_sent(), "");  // once per minute

    // Open until the minute is over: that signal is skipped, the next comes.
    line.receive("チャンネル番号またはコマンド : "_sj);
    EXPECT_EQ(at(22, 0, 0), "");
    EXPECT_EQ(at(22, 0, 59), "");
    EXPECT_EQ(at(22, 1, 0), "");
    line.receive("5\r\n");
    EXPECT_EQ(line.take_sent(), "");
    EXPECT_EQ(at(22, 1, 1), "");
    EXPECT_EQ(at(22, 30, 0), "時報 22:30\r"_sj);
}

TEST_F(TimeSignal, NoSignalWithoutAKindATemplateOrAClockReading) {
    use_mode(1);
    // Fast mode with no wall clock shown reads no clock, so there is no time to signal.
    settings.fast_mode = 1;
    settings.now_clock_place = 0;
    settings.jiho_minutes = 1;
    EXPECT_TRUE(signalled_minutes().empty());
    settings.now_clock_place = 1;
    EXPECT_EQ(signalled_minutes().size(), 60u);
    settings.fast_mode = 0;
    settings.jiho_kind = 0;
    EXPECT_TRUE(signalled_minutes().empty());
    settings.jiho_kind = 1;
    settings.jiho_clock_msg.reset();
    EXPECT_TRUE(signalled_minutes().empty());
    // The elapsed kind has a template of its own.
    settings.jiho_kind = 2;
    settings.jiho_time_msg.reset();
    elapsed(0, 0);
    EXPECT_EQ(at(21, 0, 1), "");
    settings.jiho_time_msg = "$x";  // expands to nothing: nothing is sent
    EXPECT_EQ(at(21, 0, 2), "");
}

TEST_F(TimeSignal, ElapsedClockAtOnceAtStartAndAgainAfterAReset) {
    use_mode(1);
    settings.jiho_kind = 2;
    elapsed(0, 0);
    EXPECT_EQ(at(21, 0, 0), "接続 $ 経過\r"_sj);
    EXPECT_EQ(at(21, 0, 1), "");
    elapsed(0, 29);
    EXPECT_EQ(at(21, 29, 0), "");
    elapsed(1, 30);
    EXPECT_EQ(at(22, 30, 0), "接続 $ 経過\r"_sj);
    elapsed(0, 0);  // the user resets the clock
    EXPECT_EQ(at(22, 30, 1), "接続 $ 経過\r"_sj);
}

TEST_F(TimeSignal, IntoTheLogRightAfterAReceivedLine) {
    use_mode(2);
    settings.jiho_kind = 2;
    elapsed(0, 0);
    EXPECT_EQ(at(21, 0, 0), "");
    EXPECT_EQ(line.log(), "");
    line.receive("abc\r\n");
    line.receive("def\r\n");
    EXPECT_EQ(line.log(), "abc\r\n接続 $ 経過\ndef\r\n"_sj);
    EXPECT_EQ(line.take_sent(), "");
    // While nothing is recorded the signal of the minute is not written, nor later.
    elapsed(0, 30);
    received_log.recording = 0;
    line.receive("ghi\r\n");
    received_log.recording = 1;
    line.receive("jkl\r\n");
    EXPECT_EQ(line.log(), "abc\r\n接続 $ 経過\ndef\r\njkl\r\n"_sj);
}

// The handlers of a list, in order.
std::vector<WatchHandler> handlers(int kind) {
    std::vector<WatchHandler> out;
    for (LineWatcher* w = watcher_lists[kind]; w; w = w->next) out.push_back(w->handler);
    return out;
}

void other_watcher(char*) {}

TEST_F(TimeSignal, TheSettingsMenuSwitchesWatchersEachKeepingItsLastSignal) {
    MenuItem item;
    item.value = 1;
    apply_jiho_mode(item);
    EXPECT_EQ(handlers(WATCH_TICK), (std::vector<WatchHandler>{watch_time_signal_message}));
    EXPECT_EQ(at(21, 30, 0), "時報 21:30\r"_sj);

    register_watcher(WATCH_LINE, other_watcher);
    item.value = 2;
    apply_jiho_mode(item);
    EXPECT_EQ(settings.jiho_mode, 2);
    EXPECT_TRUE(handlers(WATCH_TICK).empty());
    EXPECT_EQ(handlers(WATCH_LINE), (std::vector<WatchHandler>{other_watcher, watch_time_signal_log}));
    line.receive("abc\r\n");  // the log watcher has given no signal at 21:30 yet
    EXPECT_EQ(line.log(), "abc\r\n時報 21:30\n"_sj);

    item.value = 1;
    apply_jiho_mode(item);  // the message watcher remembers its 21:30
    EXPECT_EQ(at(21, 30, 2), "");
    EXPECT_EQ(handlers(WATCH_LINE), (std::vector<WatchHandler>{other_watcher}));
    item.value = 0;
    apply_jiho_mode(item);
    EXPECT_TRUE(handlers(WATCH_TICK).empty());
    EXPECT_EQ(at(22, 0, 0), "");
    remove_watcher(WATCH_LINE, other_watcher);
}

}  // namespace
