// The commands of F5, F6, SHIFT+F5 and SHIFT+F10 on a line in memory with a
// hand-moved clock, and every key of those commands and of F7 and F9 reaching
// its command from the main loop on both machines: the handle window's marks
// back on their members (also when members come in while it is open, or one
// falls out of the full table), its warning on an empty table; the forms of
// the clock in their order; the elapsed time set back or kept; the hang-up
// with its message and usage record, or the warning without a carrier.
#include "core/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "automation/usage_record.h"
#include "charset/encoding.h"
#include "config/settings.h"
#include "console/machine.h"
#include "core/clock_commands.h"
#include "core/main_loop.h"
#include "machine/host_machine.h"
#include "receive/key_input.h"
#include "receive/member_table.h"
#include "receive/timers.h"
#include "tests/command_bench.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"
#include "views/dialogs.h"

namespace {

constexpr int ESC = 0x1B;

// A row of the machine's screen as UTF-8, the right halves of wide characters skipped.
std::string screen_row(platform::HostMachine& screen, int row) {
    platform::DisplayFrame f;
    screen.frame(f);
    std::string out;
    for (int x = 0; x < f.columns; ++x)
        if (char32_t c = f.at(x, row).ch) platform::append_utf8(out, c);
    return out;
}

// The elapsed-time clock of slot 0 at h:m:s.
void elapsed_clock(int h, int m, int s) {
    if (!timer_state.timer_slots[0]) take_timer(0);
    timer_state.timer_slots[0]->counts_up = 1;
    timer_state.timer_slots[0]->hours = static_cast<int16_t>(h);
    timer_state.timer_slots[0]->minutes = static_cast<int8_t>(m);
    timer_state.timer_slots[0]->seconds = static_cast<int8_t>(s);
    timer_state.timer_slots[0]->changed = 0;
}

// A question as ask_yes_no centres it on 80 columns.
std::string question(const std::string& text) {
    std::string line = text + " : (Y/N)";
    return std::string((80 - line.size()) / 2, ' ') + line;
}

std::vector<int> selected_marks() {
    std::vector<int> marks;
    for (int i = 0; i < MEMBER_MAX && chat_state.member_table[i]; ++i)
        marks.push_back(chat_state.member_table[i]->selected);
    return marks;
}

class Commands : public ::testing::Test {
protected:
    FakeMachine machine;
    CommandBench bench{machine};
};

TEST_F(Commands, TheHandleWindowShowsTheMembersAndTheirMarksGoBack) {
    add_member("あきら"_sj, 3, 1, "<>");
    add_member("Taka", 2, 0, "<>");
    add_member("はなこ"_sj, 1, 1, "<>");  // index 0, the newest
    chat_state.member_table[1]->selected = 1;
    std::vector<std::string> rows;
    bench.before_step = [&](std::size_t) {
        for (int row = 0; row <= 3; ++row) rows.push_back(screen_row(machine.screen_machine, row));
    };
    // "0" and space toggle, and every way out keeps the marks.
    struct Case {
        std::vector<int> keys;
        std::vector<int> marks;
    };
    const Case cases[] = {
        {{'0', KEY_ENTER}, {1, 1, 0}},
        {{'1', KEY_TAB}, {1, 0, 0}},
        {{0x00, 0x50, 0x00, 0x50, ' ', ESC}, {1, 0, 1}},  // Down twice, then space
    };
    for (const Case& c : cases) {
        bench.run({c.keys}, choose_handles);
        EXPECT_EQ(selected_marks(), c.marks);
    }
    // The title takes the row exactly, with the blanks where the page marks go.
    EXPECT_EQ(rows[0],
              "---- 自動付加ハンドル選択ウインドウ " + std::string(24, '-') + "    " + std::string(16, '-'));
    EXPECT_TRUE(rows[1].starts_with("  0 : はなこ ")) << rows[1];
    EXPECT_TRUE(rows[2].starts_with("  1 * Taka ")) << rows[2];
    EXPECT_TRUE(rows[3].starts_with("  2 : あきら ")) << rows[3];
}

TEST_F(Commands, AMarkGoesBackToItsMemberWhereverTheTableMovedIt) {
    for (int i = MEMBER_MAX; i >= 1; --i) add_member(("m" + std::to_string(i)).c_str(), 1, 1, "<>");
    ASSERT_STREQ(chat_state.member_table[0]->name, "m1");
    // While the window waits a member comes in: m50, the oldest, falls out of
    // the table and every other member moves one place on.
    bench.before_step = [](std::size_t) { add_member("new", 9, 1, "<>"); };
    // Entry 0 (m1) and the last entry (m50) marked.
    std::vector<int> keys = {'0'};
    for (int page = 0; page < 4; ++page) keys.insert(keys.end(), {0x00, 0x49});  // PgUp: the next page
    keys.insert(keys.end(), {'9', KEY_ENTER});
    bench.run({keys}, choose_handles);
    ASSERT_STREQ(chat_state.member_table[0]->name, "new");
    std::vector<int> marks(MEMBER_MAX, 0);
    marks[1] = 1;  // m1
    EXPECT_EQ(selected_marks(), marks);
}

TEST_F(Commands, NoHandlesYetIsAWarning) {
    bench.run({{' '}}, choose_handles);
    EXPECT_EQ(bench.boxes, std::vector<std::string>{
                               "Warning : 付加するハンドル名が，まだ１つも登録されていません(^^;)"_sj});
    EXPECT_EQ(view_state.box_lines, 0);
}

TEST(ClockCommands, TheFormsOfTheClockInTheirOrder) {
    struct Case {
        int16_t olt_clock;
        int16_t a_cut_1;
        std::vector<std::pair<int, int>> forms;  // (place, style) after each F6, from (0, 0)
    };
    const Case cases[] = {
        {1, 0, {{2, 1}, {2, 2}, {0, 0}}},          {1, 30, {{2, 1}, {2, 2}, {4, 2}, {0, 0}}},
        {0, 30, {{1, 1}, {1, 2}, {3, 2}, {0, 0}}}, {2, 0, {{1, 1}, {1, 2}, {0, 0}}},
        {0, -5, {{1, 1}, {1, 2}, {0, 0}}},  // no idle cut, no countdown
    };
    for (const Case& c : cases) {
        FakeMachine machine;
        settings.olt_clock = c.olt_clock;
        settings.a_cut_1 = c.a_cut_1;
        for (std::pair<int, int> form : c.forms) {
            next_clock_display();
            EXPECT_EQ(std::make_pair(int{settings.now_clock_place}, int{settings.now_clock_style}), form)
                << c.olt_clock << " " << c.a_cut_1;
        }
    }
    // The style of the configuration's wall clock goes on from where it is.
    FakeMachine machine;
    settings.now_clock_place = 1;
    settings.now_clock_style = 2;
    next_clock_display();
    EXPECT_EQ(settings.now_clock_place, 0);
}

TEST_F(Commands, TheElapsedTimeIsSetBackOnlyWhenConfirmed) {
    automation_state.start_time = {1996, 12, 19, 21, 3, 5};
    elapsed_clock(1, 2, 3);
    bench.run({{'n'}}, reset_elapsed);
    TimerReading t = read_timer(0);
    EXPECT_EQ((std::vector<int>{t.hours, t.minutes, t.seconds}), (std::vector<int>{1, 2, 3}));
    bench.run({{'y'}}, reset_elapsed);
    t = read_timer(0);
    EXPECT_EQ((std::vector<int>{t.hours, t.minutes, t.seconds}), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(timer_state.timer_slots[0]->changed, 1);  // shown at the next pump step
    tick_seconds();
    EXPECT_EQ(read_timer(0).seconds, 1);  // and it goes on counting
    EXPECT_EQ(automation_state.start_time.minute, 3);
    EXPECT_EQ(bench.boxes.front(), question("経過時間をリセットしますか？"_sj));
}

TEST_F(Commands, TheHangUpSaysWhatItDidAndRecordsTheTimeUsed) {
    automation_state.start_time = {1996, 12, 19, 21, 3, 5};
    settings.w_otime_file = "rec.log";
    // Written after the message's key: the seconds that passed meanwhile count.
    auto record = [] {
        return "1996-12-19 21:03:05 00:03:0" + std::to_string(read_timer(0).seconds) +
               "    20 円 PC-VAN OLT by Ｌ☆ＢＮ(^^*)\r\n"_sj;
    };
    const std::string done = std::string(29, ' ') + "回線を切断しました。"_sj;
    const std::string no_carrier = "Warning : " + std::string(24, ' ') + "回線が接続されてません。(^^;)"_sj;
    struct Case {
        bool carrier;
        int answer;
        int16_t record_mode;
        std::string sent;
        std::string box;  // shown after the answer; "" for none
        bool recorded;
    };
    const Case cases[] = {
        {true, 'y', 1, "<HANGUP>", done, true},
        {true, KEY_ENTER, 0, "<HANGUP>", done, false},
        {false, 'y', 1, "", no_carrier, false},
        {true, 'n', 1, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.carrier) + " " + std::to_string(c.answer));
        elapsed_clock(0, 3, 0);
        machine.files.files.erase("rec.log");
        settings.w_otime_mode = c.record_mode;
        bench.line.cd = c.carrier;
        std::string before = bench.sent();
        std::vector<std::vector<int>> steps = {{c.answer}};
        if (!c.box.empty()) steps.push_back({' '});
        ASSERT_TRUE(bench.run(steps, cut_line));
        EXPECT_EQ(bench.sent().substr(before.size()), c.sent);
        EXPECT_EQ(bench.boxes.size(), steps.size());
        EXPECT_EQ(bench.boxes.back(), c.box.empty() ? question("回線を切断しますか？"_sj) : c.box);
        EXPECT_EQ(machine.files.files["rec.log"], c.recorded ? record() : "");
        EXPECT_EQ(view_state.box_lines, 0);
    }
}

// Every key of these commands from the main loop, on both machines: the
// extended keys are 0x00 and the code on a PC/AT, 0xFF and the code on a PC-98.
class CommandKeys : public ::testing::TestWithParam<platform::MachineKind> {};

TEST_P(CommandKeys, EachKeyStartsItsCommand) {
    FakeMachine machine;
    platform::HostMachine screen(GetParam(), 80, 25);
    CommandBench bench(machine, &screen);
    settings.teikei.add("hi");
    elapsed_clock(1, 0, 0);
    const int lead = GetParam() == platform::MachineKind::dosv ? 0x00 : 0xFF;
    auto key = [lead](int code) { return std::vector<int>{lead, code}; };
    // F5 and F6 have the bars repainted: what is written over the title bar
    // before them is gone when the next key is asked for.
    std::vector<std::string> titles;
    bench.before_step = [&](std::size_t step) {
        if (step == 2 || step == 3) titles.push_back(screen_row(screen, 0));
        if (step == 0 || step == 2) screen_ops.put_text(0, 30, 0, "XXXX");
    };
    bench.run({key(0x3F),
               {' '},      // F5: no handles yet
               key(0x40),  // F6: the wall clock
               key(0x41),
               {KEY_ENTER},  // F7: no file name
               key(0x43),
               {'0'},  // F9: the phrase pasted
               key(0x58),
               {'y'},  // SHIFT+F5: the elapsed time set back
               key(0x5D),
               {'n'},  // SHIFT+F10: not cut
               key(0x44),
               {'y'}},  // F10: the end
              [] { EXPECT_EQ(main_loop(), 0); });
    EXPECT_EQ(bench.steps_left(), 0u);
    EXPECT_EQ(bench.boxes[1], "Warning : 付加するハンドル名が，まだ１つも登録されていません(^^;)"_sj);
    EXPECT_EQ(bench.boxes[4], "SEND-TXT : 送信するファイル名を入力して下さい"_sj);
    EXPECT_EQ(bench.boxes[8], question("経過時間をリセットしますか？"_sj));
    EXPECT_EQ(bench.boxes[10], question("回線を切断しますか？"_sj));
    EXPECT_EQ(settings.now_clock_place, 1);
    EXPECT_STREQ(core_state.input_line, "hi");
    EXPECT_EQ(read_timer(0).hours, 0);
    EXPECT_EQ(bench.sent(), "");
    ASSERT_EQ(titles.size(), 2u);
    for (const std::string& title : titles) EXPECT_EQ(title.find("XXXX"), std::string::npos) << title;
}

std::string machine_name(const ::testing::TestParamInfo<platform::MachineKind>& param) {
    return param.param == platform::MachineKind::dosv ? "dosv" : "pc98";
}

INSTANTIATE_TEST_SUITE_P(Machines, CommandKeys,
                         ::testing::Values(platform::MachineKind::dosv, platform::MachineKind::pc98),
                         machine_name);

}  // namespace
