// F8 and SHIFT+F8 on DOS/V and PC-98, driven by scripted keys, with the child
// played by the fake process: the command run as typed (ESC at the prompt
// too) or nothing for an empty answer, the order of the steps around the
// child (timers, function keys, the terminal handed over and taken back, the
// texts and clears on either side of it), the bytes received meanwhile kept
// in the ring until the pump runs again, the elapsed-time clock not counting
// the child's time, the timers of fast mode paused, the back-scroll pane
// closed, the conversation repainted from the line ring, and the
// function-key labels back (on a PC/AT drawn again).
#include "core/child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "console/machine.h"
#include "receive/received_log.h"
#include "receive/timers.h"
#include "tests/scripted_command.h"
#include "text/sjis_literal.h"
#include "views/back_scroll.h"

namespace {

using platform::MachineKind;

const std::string COMMAND_PROMPT = "Ext. Command : 子プロセスで呼び出すコマンド名を入力して下さい";
const std::string SHELL_NOTICE = "Ｌ☆ＢＮに戻る時には， EXIT(ﾘﾀｰﾝ) と入力して下さい。\n"_sj;
const std::string PRESS_A_KEY = "\n何かキーを押して下さい☆(*^^/"_sj;
const std::string CLEAR = "\x1b[2J";
constexpr uint8_t KEYS_INSTALLED = 0x20;  // the PC-98 work byte's bit for the program's keys

// What the machine looked like while the child ran.
struct DuringChild {
    std::string console;  // both console streams, from the moment the screen was given back
    int closed = 0, opened = 0;
    bool program_keys = false;  // PC-98: the program's function keys installed
    int16_t active_timers = 0;
    bool pane_open = false;
};

class ChildProcessTest : public ::testing::TestWithParam<MachineKind> {
protected:
    ChildProcessTest() : cmd(GetParam(), 80) {
        received_log.log_file = cmd.machine.files.open_append("olt.log");
        received_log.recording = 1;
        cmd.machine.screen.on_close = [this] { console_at_close = cmd.machine.console.both.size(); };
        cmd.machine.process.on_run = [this](std::string_view) {
            during.console = cmd.machine.console.both.substr(console_at_close);
            during.closed = cmd.machine.screen.closed;
            during.opened = cmd.machine.screen.opened;
            during.program_keys = (cmd.host.peek8(0, 0x500) & KEYS_INSTALLED) != 0;
            during.active_timers = timer_state.active_timers;
            during.pane_open = back_scroll_is_open();
            if (child) child();
        };
    }

    bool pc98() const { return GetParam() != MachineKind::dosv; }
    std::string log() { return cmd.machine.files.files["olt.log"]; }
    // What the console streams received after the screen was given back.
    std::string console_since_close() const { return cmd.machine.console.both.substr(console_at_close); }

    ScriptedCommand cmd;
    std::size_t console_at_close = std::string::npos;
    DuringChild during;
    std::function<void()> child;  // what happens while the child runs
};

TEST_P(ChildProcessTest, F8RunsTheCommandBetweenTheTerminalGivenBackAndTakenAgain) {
    ASSERT_TRUE(cmd.run({{ScriptedCommand::typed("ls -l *.log | grep \"1219\"")}, {{'x'}}}, run_command));
    EXPECT_EQ(cmd.seen[0].box, COMMAND_PROMPT);
    EXPECT_EQ(cmd.machine.process.runs, std::vector<std::string>{"ls -l *.log | grep \"1219\""});
    // Given back before the clears, the program's keys taken out first.
    EXPECT_EQ(during.closed, 1);
    EXPECT_EQ(during.opened, 0);
    EXPECT_EQ(during.console, CLEAR + " " + CLEAR);
    EXPECT_FALSE(during.program_keys);
    // Taken back after the key, then cleared; the key went nowhere else.
    EXPECT_EQ(cmd.machine.screen.opened, 1);
    EXPECT_EQ(console_since_close(), CLEAR + " " + CLEAR + PRESS_A_KEY + CLEAR);
    EXPECT_TRUE(cmd.machine.input.keys.empty());
    EXPECT_EQ(cmd.seen.size(), 2u);
    EXPECT_EQ((cmd.host.peek8(0, 0x500) & KEYS_INSTALLED) != 0, pc98());
}

TEST_P(ChildProcessTest, TheAnswerDecidesWhatRuns) {
    const struct {
        const char* what;
        std::vector<int> keys;
        bool starts;
        std::vector<std::string> runs;
    } cases[] = {
        {"empty", {KEY_ENTER}, true, {}},
        {"empty, ESC", {KEY_ESC}, true, {}},
        {"ESC after typing", ScriptedCommand::typed("date", {KEY_ESC}), true, {"date"}},
        {"cannot start", ScriptedCommand::typed("nothing-here"), false, {"nothing-here"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cmd.machine.process.runs.clear();
        cmd.machine.process.child_starts = c.starts;
        cmd.machine.screen.closed = cmd.machine.screen.opened = 0;
        std::size_t before = cmd.machine.console.both.size();
        std::vector<ScriptedCommand::Step> script = {{c.keys}};
        if (!c.runs.empty()) script.push_back({{'x'}});
        ASSERT_TRUE(cmd.run(script, run_command));
        EXPECT_EQ(cmd.machine.process.runs, c.runs);
        std::string written = cmd.machine.console.both.substr(before);
        if (c.runs.empty()) {
            EXPECT_EQ(cmd.machine.screen.closed, 0);
            EXPECT_EQ(written.find(CLEAR), std::string::npos) << "the screen is not cleared";
        } else {
            EXPECT_EQ(cmd.machine.screen.opened, 1);
            EXPECT_NE(written.find(PRESS_A_KEY), std::string::npos);
        }
    }
}

TEST_P(ChildProcessTest, WhatArrivesMeanwhileWaitsForThePumpAndTheChildsTimeIsNotCounted) {
    ASSERT_EQ(take_timer(0), 0);  // the elapsed-time clock, as start-up takes it
    timer_state.timer_slots[0]->counts_up = 1;
    cmd.receive_lines(3);
    child = [this] {
        // The screen was cleared; an hour and a second pass; two lines arrive.
        screen_ops.fill_cells(0, 0, ' ', static_cast<int16_t>(80 * (screen_ops.screen_last_row() + 1)));
        cmd.machine.clock.advance(3601);
        cmd.line.receive("line 04\nline 05\n");
        for (int i = 0; i < 32; ++i) cmd.line.pump();
    };
    ASSERT_TRUE(cmd.run({{ScriptedCommand::typed("true")}, {{'x'}}}, run_command));

    // Nothing is lost, nothing shown or logged before the pump runs.
    EXPECT_EQ(serial_rx_count(), 16);
    EXPECT_EQ(log(), "line 01\r\nline 02\r\nline 03\r\n");
    // The area repainted from the ring: the stored lines above the cursor row.
    platform::DisplayFrame f = cmd.frame();
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(ScriptedCommand::words(f, row).substr(0, 7), cmd.line_name(row));
    for (int row = 4; row <= screen_ops.screen_last_row() - 4; ++row)
        EXPECT_EQ(ScriptedCommand::words(f, row), "") << row;

    for (int i = 0; i < 64 && serial_rx_count() > 0; ++i) receive_pump();
    EXPECT_EQ(log(), "line 01\r\nline 02\r\nline 03\r\nline 04\r\nline 05\r\n");
    f = cmd.frame();
    EXPECT_EQ(ScriptedCommand::words(f, 4).substr(0, 7), "line 04");
    EXPECT_EQ(ScriptedCommand::words(f, 5).substr(0, 7), "line 05");
    TimerReading elapsed = read_timer(0);
    EXPECT_EQ(elapsed.hours * 3600 + elapsed.minutes * 60 + elapsed.seconds, 1);
}

TEST_P(ChildProcessTest, FastModeTimersArePausedWhileTheChildRuns) {
    settings.fast_mode = 1;
    ASSERT_EQ(take_timer(0), 0);
    ASSERT_TRUE(cmd.run({{ScriptedCommand::typed("true")}, {{'x'}}}, run_command));
    EXPECT_EQ(during.active_timers, -1);
    EXPECT_EQ(timer_state.active_timers, 1);
    EXPECT_TRUE(cmd.machine.interval_timer.pending());
}

TEST_P(ChildProcessTest, ShellClosesTheBackScrollAndRunsInteractive) {
    cmd.receive_lines(12);
    open_back_scroll(10);
    ASSERT_TRUE(back_scroll_is_open());
    ASSERT_TRUE(cmd.run({{{'x'}}}, command_shell));
    EXPECT_EQ(cmd.machine.process.runs, std::vector<std::string>{""});
    EXPECT_FALSE(during.pane_open);
    EXPECT_EQ(during.console, CLEAR + SHELL_NOTICE);
    EXPECT_FALSE(during.program_keys);
    EXPECT_EQ(console_since_close(), CLEAR + SHELL_NOTICE + PRESS_A_KEY + CLEAR);
    EXPECT_EQ(cmd.machine.screen.opened, 1);
    EXPECT_EQ((cmd.host.peek8(0, 0x500) & KEYS_INSTALLED) != 0, pc98());
    // The newest lines stand from the area's cursor row upwards.
    platform::DisplayFrame f = cmd.frame();
    for (int row = 1; row <= 12; ++row)
        EXPECT_EQ(ScriptedCommand::words(f, row).substr(0, 7), cmd.line_name(row));
}

TEST_P(ChildProcessTest, TheLabelRowIsBackAfterEitherChild) {
    const int label_row = screen_ops.screen_last_row() + 1;
    const std::string labels = ScriptedCommand::row_text(cmd.frame(), label_row);
    ASSERT_NE(labels.find("Memb"), std::string::npos) << labels;
    // The clearing of the screen around the child takes the PC/AT label row
    // with it (a PC-98 console keeps its own label line).
    child = [] { put_fkey_label(0, std::string(80, ' ').c_str()); };
    ASSERT_TRUE(cmd.run({{ScriptedCommand::typed("true")}, {{'x'}}}, run_command));
    EXPECT_EQ(ScriptedCommand::row_text(cmd.frame(), label_row), labels) << "after F8";
    ASSERT_TRUE(cmd.run({{{'x'}}}, command_shell));
    EXPECT_EQ(ScriptedCommand::row_text(cmd.frame(), label_row), labels) << "after SHIFT+F8";
}

std::string machine_name(const ::testing::TestParamInfo<MachineKind>& param) {
    return param.param == MachineKind::dosv ? "dosv" : "pc98";
}

INSTANTIATE_TEST_SUITE_P(Machines, ChildProcessTest, ::testing::Values(MachineKind::dosv, MachineKind::pc98),
                         machine_name);

}  // namespace
