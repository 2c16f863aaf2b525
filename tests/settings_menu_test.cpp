// The settings menu driven by scripted keys on the items a configuration
// registers: the layout and its colours, the cursor and value keys with the
// numbers kept within 0 and their maximum, the pages and their arrows, every
// item applied on leaving by Enter or ESC (watchers and the cut countdowns
// following), the empty menu, the conversation going on below the menu and
// the rows given back, and F1 from the main loop on both machines.
//
// Each step's keys are handed over only once the menu waits for them (a
// second empty poll in a row), and the screen at that moment is recorded, so
// seen[k] is the screen after steps 0..k-1.
#include "views/settings_menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "automation/auto_cut.h"
#include "charset/encoding.h"
#include "config/config_reader.h"
#include "config/settings.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "core/main_loop.h"
#include "machine/host_machine.h"
#include "platform/platform.h"
#include "receive/auto_answer.h"
#include "receive/key_input.h"
#include "receive/timers.h"
#include "receive/watchers.h"
#include "tests/chat_line.h"
#include "text/sjis_literal.h"

namespace {

using platform::MachineKind;

// Display colours.
constexpr int YELLOW = 3, CYAN = 6, WHITE = 7;

const std::string TITLE = "            Lantern ☆ birds Net companion - 環境設定メニュー                   ";
const std::string PRODUCT = "               Lantern ☆ Birds Net companion Ver 0.60β1                       ";

struct Step {
    Step(std::vector<int> k, std::function<void()> b = {}) : keys(std::move(k)), before(std::move(b)) {}
    std::vector<int> keys;
    std::function<void()> before;  // what the test does before the keys are pressed
};

class SettingsMenuTest : public ::testing::Test {
protected:
    explicit SettingsMenuTest(MachineKind kind = MachineKind::dosv) : screen(kind, 80, 25) {
        machine.screen.bios = &screen;
        build_world(screen, 32);
        fkey_setup();
        lead = kind == MachineKind::dosv ? 0x00 : 0xFF;
        machine.input.on_poll = [this] { poll(); };
    }
    ~SettingsMenuTest() override { machine.input.on_poll = nullptr; }

    // Reads the configuration (UTF-8) as the program does at start.
    void configure(const std::string& text) {
        platform::TextFile file(platform::utf8_to_sjis(text));
        read_config(file);
    }

    std::vector<int> ext(int code) const { return {lead, code}; }
    std::vector<int> up() const { return ext(0x48); }
    std::vector<int> down() const { return ext(0x50); }
    std::vector<int> left() const { return ext(0x4B); }
    std::vector<int> right() const { return ext(0x4D); }

    // Runs the menu on the steps; its result. seen.back() is the screen after it.
    int run(std::vector<Step> script) {
        steps = std::move(script);
        next = 0;
        seen.clear();
        int result = -2;
        try {
            result = settings_menu();
        } catch (const ScriptEnded&) {
            ADD_FAILURE() << "the menu waited for a key after the script ended";
        }
        EXPECT_EQ(next, steps.size()) << "the menu left before the script ended";
        seen.push_back(frame());
        return result;
    }

    // Runs the main loop on the steps; its result, -1 when it asked for more keys.
    int run_main_loop(std::vector<Step> script) {
        steps = std::move(script);
        next = 0;
        seen.clear();
        try {
            return main_loop();
        } catch (const ScriptEnded&) {
            ADD_FAILURE() << "the loop waited for a key after the script ended";
            return -1;
        }
    }

    platform::DisplayFrame frame() {
        platform::DisplayFrame f;
        screen.frame(f);
        return f;
    }
    // A row's characters as UTF-8, the right halves of wide ones skipped.
    static std::string row_text(const platform::DisplayFrame& f, int row, int from = 0, int to = -1) {
        std::string out;
        for (int x = from; x < (to < 0 ? f.columns : to); ++x)
            if (char32_t c = f.at(x, row).ch) platform::append_utf8(out, c);
        return out;
    }
    // The printable ASCII of a row, trimmed: a line without the marks of its
    // line end.
    static std::string words(const platform::DisplayFrame& f, int row) {
        std::string out;
        for (char c : row_text(f, row))
            if (c >= 0x20 && c < 0x7F) out += c;
        return trimmed(out);
    }
    static std::string trimmed(std::string text) {
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    // The colours a cell shows (reverse swaps them).
    static int shown_bg(const platform::DisplayFrame& f, int x, int row) {
        const platform::DisplayCell& c = f.at(x, row);
        return (c.flags & platform::DISPLAY_REVERSE ? c.fg : c.bg) & 7;
    }
    static int shown_fg(const platform::DisplayFrame& f, int x, int row) {
        const platform::DisplayCell& c = f.at(x, row);
        return (c.flags & platform::DISPLAY_REVERSE ? c.bg : c.fg) & 7;
    }
    // An item's row: the label from column 1, the rule at 22, the value from 24.
    static void expect_item(const platform::DisplayFrame& f, int row, const std::string& label,
                            const std::string& value) {
        EXPECT_EQ(row_text(f, row, 0, 22), " " + label + std::string(21 - cells(label), ' ')) << row;
        EXPECT_EQ(row_text(f, row, 22, 24), "| ") << row;
        EXPECT_EQ(trimmed(row_text(f, row, 24)), value) << row;
    }
    // Cells a UTF-8 text takes: two for each character outside ASCII and the half-width forms.
    static int cells(const std::string& utf8) {
        int n = 0;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            auto b = static_cast<uint8_t>(utf8[i]);
            if ((b & 0xC0) == 0x80) continue;
            n += b < 0x80 ? 1 : 2;
        }
        return n;
    }
    // The first column of the row shown reversed (white background), or -1.
    static int reversed_at(const platform::DisplayFrame& f, int row) {
        for (int x = 0; x < f.columns; ++x)
            if (shown_bg(f, x, row) == WHITE) return x;
        return -1;
    }

    FakeMachine machine;
    platform::HostMachine screen;
    ChatLine chat{machine};
    std::vector<platform::DisplayFrame> seen;
    std::vector<Step> steps;
    std::size_t next = 0;

private:
    struct ScriptEnded {};

    void poll() {
        chat.hw.pump();
        if (!machine.input.keys.empty()) {
            empty_polls = 0;
            return;
        }
        if (++empty_polls < 2) return;
        empty_polls = 0;
        if (next == steps.size()) throw ScriptEnded{};
        Step& step = steps[next++];
        if (step.before) step.before();
        seen.push_back(frame());
        machine.input.keys.assign(step.keys.begin(), step.keys.end());
    }

    int lead = 0;
    int empty_polls = 0;
};

TEST_F(SettingsMenuTest, ThreeItemsInFileOrderWithTheirLayout) {
    configure("JIHO_KIND=CLOCK,59\nSBM_FLAG=ON\n");
    int status_while_open = -1;
    EXPECT_EQ(run({{down(), [&] { status_while_open = timer_state.status_row; }},
                   {right()},
                   {right()},
                   {down()},
                   {left()},
                   {{KEY_ENTER}}}),
              2);
    EXPECT_EQ(status_while_open, 11) << "the clocks go onto the product bar";
    const platform::DisplayFrame& open = seen[0];
    EXPECT_EQ(row_text(open, 0), TITLE);
    EXPECT_EQ(shown_bg(open, 0, 0), CYAN);
    EXPECT_EQ(shown_bg(open, 79, 0), CYAN);
    EXPECT_EQ(row_text(open, 11), PRODUCT);
    EXPECT_EQ(shown_bg(open, 79, 11), YELLOW);
    expect_item(open, 1, "時報発信条件", "停止  時計の定時  Ｌ☆ＢＮ起動開始からの時間");
    expect_item(open, 2, "時報単位分", "   59 分間隔");
    expect_item(open, 3, "SBM 機能", "無効  有効");
    for (int row = 4; row <= 10; ++row) EXPECT_EQ(trimmed(row_text(open, row)), "") << row;
    EXPECT_EQ(trimmed(row_text(open, 0, 70, 74)), "") << "one page: no arrows";
    // The cursor's value reversed; a chosen text elsewhere in yellow.
    EXPECT_EQ(reversed_at(open, 1), 30);
    EXPECT_EQ(reversed_at(open, 3), -1);
    EXPECT_EQ(shown_fg(open, 30, 3), YELLOW);
    EXPECT_EQ(shown_fg(open, 24, 3), WHITE);
    // Down: the number reversed, the choice above back in yellow.
    EXPECT_EQ(reversed_at(seen[1], 2), 24);
    EXPECT_EQ(row_text(seen[1], 2, 24, 36), "   59 分間隔");
    EXPECT_EQ(shown_fg(seen[1], 30, 1), YELLOW);
    EXPECT_EQ(row_text(seen[2], 2, 24, 36), "   60 分間隔") << "59 and Right";
    EXPECT_EQ(row_text(seen[3], 2, 24, 36), "   60 分間隔") << "the maximum";
    EXPECT_EQ(reversed_at(seen[5], 3), 24) << "Left moved the cursor onto 無効";
    // Enter applied every value.
    EXPECT_EQ(settings.jiho_kind, 1);
    EXPECT_EQ(settings.jiho_minutes, 60);
    EXPECT_EQ(settings.sbm_flag, 0);
    EXPECT_EQ(timer_state.status_row, 0);
    EXPECT_TRUE(cursor_is_on());
}

// A number item's value after keys, then Enter.
struct NumberCase {
    const char* name;
    const char* config;
    int downs;               // to the item
    std::vector<int> moves;  // 'L' and 'R'
    int16_t Settings::*field;
    int16_t expected;
};

class SettingsMenuNumberTest : public SettingsMenuTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(SettingsMenuNumberTest, StepsStayWithinZeroAndTheMaximum) {
    const NumberCase& c = GetParam();
    configure(c.config);
    std::vector<Step> script;
    for (int i = 0; i < c.downs; ++i) script.push_back({down()});
    for (int m : c.moves) script.push_back({m == 'L' ? left() : right()});
    script.push_back({{KEY_ENTER}});
    EXPECT_EQ(run(script), c.downs);
    EXPECT_EQ(settings.*c.field, c.expected);
}

const NumberCase NUMBER_CASES[] = {
    {"StepOfFiveDown", "A_CUT-2=10\n", 0, {'L'}, &Settings::a_cut_2, 5},
    {"LeftAtZero", "A_CUT-2=0\n", 0, {'L'}, &Settings::a_cut_2, 0},
    {"LeftBelowAStepStopsAtZero", "A_CUT-2=3\n", 0, {'L'}, &Settings::a_cut_2, 0},
    {"StepOfOneUpAndDown", "A_CUT-1=7\n", 0, {'R', 'R', 'L'}, &Settings::a_cut_1, 8},
    {"MaximumReached", "JIHO_KIND=CLOCK,59\n", 1, {'R', 'R'}, &Settings::jiho_minutes, 60},
    {"AboveTheMaximumRightDoesNothing", "JIHO_KIND=CLOCK,90\n", 1, {'R'}, &Settings::jiho_minutes, 90},
    {"AboveTheMaximumLeftComesBack", "JIHO_KIND=CLOCK,90\n", 1, {'L'}, &Settings::jiho_minutes, 60},
    {"NegativeLeftDoesNothing", "A_CUT-1=-5\n", 0, {'L'}, &Settings::a_cut_1, -5},
    {"NegativeRightComesToZero", "A_CUT-1=-5\n", 0, {'R'}, &Settings::a_cut_1, 0},
    {"NoMaximumStopsAtTheLargest", "A_CUT-2=32765\n", 0, {'R', 'R'}, &Settings::a_cut_2, 32767},
};

std::string number_case_name(const ::testing::TestParamInfo<NumberCase>& info) { return info.param.name; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Keys, SettingsMenuNumberTest, ::testing::ValuesIn(NUMBER_CASES), number_case_name);
#pragma GCC diagnostic pop

TEST_F(SettingsMenuTest, AChoiceMovesAmongItsTextsOnly) {
    configure("AEG_MODE=OFF\n");
    settings.debug_mode = 1;
    EXPECT_EQ(run({{left()}, {right()}, {right()}, {right()}, {left()}, {{KEY_ENTER}}}), 0);
    // The reversed text's column after each key: 無効, Handle check mode, ID check mode.
    const int columns[] = {24, 24, 30, 49, 49, 30};
    for (std::size_t i = 0; i < std::size(columns); ++i) EXPECT_EQ(reversed_at(seen[i], 1), columns[i]) << i;
    EXPECT_EQ(row_text(seen[3], 1, 49, 62), "ID check mode");
    const std::string trace = "[ page = 0 | cur = 0 | c = 2 | b =  49 ]";
    EXPECT_EQ(row_text(seen[3], 0, 4, 4 + static_cast<int>(trace.size())), trace);
    EXPECT_EQ(settings.aeg_mode, 1);
}

TEST_F(SettingsMenuTest, EscAppliesLikeEnterAndSwitchesTheWatcher) {
    configure("SBM_FLAG=ON\nA_CUT-1=10\n");
    register_watcher(WATCH_LINE, watch_auto_answer);  // as start-up does for SBM_FLAG=ON
    EXPECT_EQ(run({{left()}, {down()}, {right()}, {{KEY_ESC}}}), -1);
    EXPECT_EQ(settings.sbm_flag, 0);
    EXPECT_EQ(settings.a_cut_1, 11);
    EXPECT_EQ(remove_watcher(WATCH_LINE, watch_auto_answer), 0) << "the automatic answers are off";
    // On again: the watcher is back.
    EXPECT_EQ(run({{right()}, {{KEY_ESC}}}), -1);
    EXPECT_EQ(settings.sbm_flag, 1);
    EXPECT_EQ(remove_watcher(WATCH_LINE, watch_auto_answer), 1);
}

// Ten items make one page; the eleventh (a repeated key) a second.
class SettingsMenuPageTest
    : public SettingsMenuTest,
      public ::testing::WithParamInterface<std::pair<MachineKind, std::pair<int, int>>> {
protected:
    SettingsMenuPageTest() : SettingsMenuTest(GetParam().first) {}
    std::vector<int> next_page() const { return ext(GetParam().second.first); }
    std::vector<int> previous_page() const { return ext(GetParam().second.second); }
};

const char* const TEN_ITEMS =
    "AEG_MODE=HANDLE\nA_CUT-1=10\nA_CUT-2=0\nACA_MODE=ON\nACA_RES_MODE=OFF\nJIHO_MODE=OFF\n"
    "JIHO_KIND=OFF,30\nW_OTIME_MODE=OFF\nSBM_FLAG=OFF\n";

TEST_P(SettingsMenuPageTest, TenItemsAPageAndTheCursorWrapsOnItsPage) {
    configure(std::string(TEN_ITEMS) + "A_CUT-1=20\n");
    EXPECT_EQ(run({{previous_page()},  // on the first page: nothing
                   {next_page()},
                   {down()},       // one item on this page: it stays
                   {next_page()},  // on the last page: nothing
                   {right()},
                   {previous_page()},
                   {up()},    // from the first item to the page's last
                   {down()},  // and round to the first
                   {up()},
                   {{KEY_ENTER}}}),
              9);
    EXPECT_EQ(row_text(seen[0], 0, 70, 74), "  ▼");
    expect_item(seen[1], 1, "自動挨拶機能", "無効  Handle check mode  ID check mode");
    expect_item(seen[2], 1, "無入力回線切断", "   20 分");
    for (int row = 2; row <= 10; ++row) EXPECT_EQ(trimmed(row_text(seen[2], row)), "") << row;
    EXPECT_EQ(row_text(seen[2], 0, 70, 74), "▲  ");
    EXPECT_EQ(reversed_at(seen[3], 1), 24);
    expect_item(seen[6], 10, "SBM 機能", "無効  有効");
    EXPECT_EQ(reversed_at(seen[6], 1), 30) << "back on the first page's first item";
    EXPECT_EQ(reversed_at(seen[7], 10), 24) << "Up from the first item";
    EXPECT_EQ(reversed_at(seen[8], 1), 30) << "Down from the last item";
    EXPECT_EQ(reversed_at(seen[9], 10), 24);
    // Both items of A_CUT-1 applied in list order: the later one's 21 wins.
    EXPECT_EQ(settings.a_cut_1, 21);
}

TEST_P(SettingsMenuPageTest, TenItemsShowNoArrow) {
    configure(TEN_ITEMS);
    EXPECT_EQ(run({{next_page()}, {{KEY_ENTER}}}), 0);
    EXPECT_EQ(trimmed(row_text(seen[0], 0, 70, 74)), "");
    expect_item(seen[1], 1, "自動挨拶機能", "無効  Handle check mode  ID check mode");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, SettingsMenuPageTest,
                         ::testing::Values(std::pair{MachineKind::dosv, std::pair{0x49, 0x51}},
                                           std::pair{MachineKind::pc98, std::pair{0x01, 0x02}}));
#pragma GCC diagnostic pop

TEST_F(SettingsMenuTest, WithoutItemsTheFrameWaitsForEnterOrEsc) {
    EXPECT_EQ(run({{down()}, {right()}, {ext(0x49)}, {{'x'}}, {{KEY_ENTER}}}), -1);
    seen.pop_back();  // the screen after leaving
    for (const platform::DisplayFrame& f : seen) {
        EXPECT_EQ(row_text(f, 0), TITLE);
        EXPECT_EQ(row_text(f, 11), PRODUCT);
        for (int row = 1; row <= 10; ++row) EXPECT_EQ(trimmed(row_text(f, row)), "") << row;
        EXPECT_EQ(reversed_at(f, 1), -1);
    }
    EXPECT_EQ(run({{{KEY_ESC}}}), -1);
    EXPECT_EQ(timer_state.status_row, 0);
}

// The cut countdowns follow a run-time change at once: a key in the input
// line is not needed, and a cut set from 0 starts.
struct CutCase {
    const char* name;
    const char* config;
    std::vector<int> moves;
    int slot;
    int minutes;  // of the countdown afterwards; 0: no countdown
};

class SettingsMenuCutTest : public SettingsMenuTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(SettingsMenuCutTest, TheCountdownTakesTheNewLength) {
    const CutCase& c = GetParam();
    configure(c.config);
    start_auto_cut();
    std::vector<Step> script;
    for (int m : c.moves) script.push_back({m == 'L' ? left() : right()});
    script.push_back({{KEY_ESC}});
    run(script);
    TimerReading t = read_timer(c.slot);
    EXPECT_EQ(t.present, c.minutes != 0);
    if (t.present) {
        EXPECT_EQ(t.hours * 60 + t.minutes, c.minutes);
        EXPECT_EQ(t.seconds, 0);
    }
    stop_auto_cut();
}

const CutCase CUT_CASES[] = {
    {"IdleCutFromZero", "A_CUT-1=0\n", {'R'}, 1, 1},
    {"IdleCutShorter", "A_CUT-1=10\n", {'L', 'L', 'L', 'L', 'L', 'L', 'L'}, 1, 3},
    {"IdleCutOff", "A_CUT-1=2\n", {'L', 'L'}, 1, 0},
    {"FixedCutLonger", "A_CUT-2=60\n", {'R', 'R'}, 2, 70},
    {"FixedCutOff", "A_CUT-2=5\n", {'L'}, 2, 0},
};

std::string cut_case_name(const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Cuts, SettingsMenuCutTest, ::testing::ValuesIn(CUT_CASES), cut_case_name);
#pragma GCC diagnostic pop

TEST_F(SettingsMenuTest, TheIdleCountdownOnTheTitleBarShowsTheNewLength) {
    configure("A_CUT-1=10\n");
    start_auto_cut();
    settings.now_clock_place = 3;
    receive_pump();  // the clock's first reading
    run({{left()}, {left()}, {{KEY_ESC}}});
    machine.clock.advance(1);
    receive_pump();
    EXPECT_EQ(row_text(frame(), 0, 3, 17), "(残  0: 7:59 )");
    stop_auto_cut();
}

// The conversation moves below the menu when it fits there, goes on scrolling
// while the menu is open, and gets rows 1 to 11 back with their lines.
TEST_F(SettingsMenuTest, TheConversationGoesOnBelowAndGetsItsRowsBack) {
    configure("SBM_FLAG=OFF\n");
    for (int i = 1; i <= 5; ++i) chat.receive("line " + std::to_string(i) + "\r\n");
    ASSERT_EQ(conversation_window.row, 6);
    run({{{KEY_ENTER}, [this] { chat.receive("line 6\r\n"); }}});
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(words(seen[0], 11 + i), "line " + std::to_string(i));
    const platform::DisplayFrame& after = seen.back();
    for (int row = 1; row <= 11; ++row) EXPECT_EQ(words(after, row), "") << row;
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(words(after, 11 + i), "line " + std::to_string(i));
}

TEST_F(SettingsMenuTest, AFullConversationIsCoveredAndRepaintedFromTheRing) {
    configure("SBM_FLAG=OFF\n");
    for (int i = 1; i <= 25; ++i) chat.receive("line " + std::to_string(i) + "\r\n");
    int bottom = screen_ops.screen_last_row() - 4;
    ASSERT_EQ(conversation_window.row, bottom);
    run({{{KEY_ESC}, [this] { chat.receive("line 26\r\n"); }}});
    // While open: the rows below the menu scrolled on.
    EXPECT_EQ(words(seen[0], bottom - 1), "line 26");
    EXPECT_EQ(words(seen[0], 12), "line " + std::to_string(26 - (bottom - 1 - 12)));
    // Afterwards every row holds the line that belongs to it.
    for (int row = 1; row < bottom; ++row)
        EXPECT_EQ(words(seen.back(), row), "line " + std::to_string(26 - (bottom - 1 - row))) << row;
}

// F1 in the main loop, on both machines: the menu, then the bars repainted.
class SettingsMenuKeyTest : public SettingsMenuTest, public ::testing::WithParamInterface<MachineKind> {
protected:
    SettingsMenuKeyTest() : SettingsMenuTest(GetParam()) {}
};

TEST_P(SettingsMenuKeyTest, F1OpensTheMenuAndTheBarsComeBack) {
    configure("SBM_FLAG=ON\n");
    EXPECT_EQ(run_main_loop({{ext(0x3B)}, {left()}, {{KEY_ESC}}, {ext(0x44)}, {{'y'}}}), 0);
    EXPECT_EQ(row_text(seen[1], 0), TITLE) << "the menu was open";
    EXPECT_EQ(settings.sbm_flag, 0);
    const platform::DisplayFrame& back = seen[3];
    EXPECT_TRUE(row_text(back, 0).starts_with("☆")) << row_text(back, 0);
    EXPECT_NE(row_text(back, 0).find("Lantern"), std::string::npos);
    EXPECT_EQ(trimmed(row_text(back, 11)), "");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, SettingsMenuKeyTest,
                         ::testing::Values(MachineKind::dosv, MachineKind::pc98));
#pragma GCC diagnostic pop

}  // namespace
