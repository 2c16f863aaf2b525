// The selection and marking windows on the played machines (DOS/V at 80 and
// 100 columns, PC-98), driven by scripted keys as their callers will drive
// them: pages of ten with their marks, the cursor's wrap on a page, choosing
// by digit and by Enter, toggling marks by digit and space, the ending keys,
// an empty list, entries too long for their row, the title line and product
// bar, the back-scroll pane closed first, received lines scrolling below the
// window while it waits, and the rows given back to the conversation area
// when it closes.
//
// Each step's keys are handed over once the window waits for a key, and what
// it showed at that moment is kept, so seen[k] is the screen after steps
// 0..k-1.
#include "views/selection_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "charset/encoding.h"
#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "machine/host_machine.h"
#include "receive/key_input.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/timers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"
#include "views/back_scroll.h"

namespace {

using platform::MachineKind;

struct Screen {
    MachineKind kind;
    int columns;
    const char* name;
};

constexpr int WHITE = 7, YELLOW = 3;  // display colours
constexpr uint16_t TAB_ENDS[] = {KEY_TAB, 0};
const char* const MARKING_TITLE = "自動付加ハンドル選択ウインドウ"_sj;
const char* const PHRASE_TITLE =
    "---- 定型文ペーストウインドウ --------------------------------------------------"_sj;

struct Step {
    Step(std::vector<int> k, std::function<void()> b = {}) : keys(std::move(k)), before(std::move(b)) {}
    std::vector<int> keys;
    std::function<void()> before;
};

class SelectionWindowTest : public ::testing::TestWithParam<Screen> {
protected:
    SelectionWindowTest() : host(GetParam().kind, GetParam().columns, 25) {
        machine.screen.bios = &host;
        build_world(host, 64);
        set_color(7, 0);
        serial_attach(&line, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
        fkey_setup();
        machine.clock.idle_advances = false;
        machine.input.on_poll = [this] { poll(); };
        L = screen_ops.screen_last_row();
        W = screen_ops.screen_columns();
    }
    ~SelectionWindowTest() override {
        machine.input.on_poll = nullptr;
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
    }

    // The two console bytes of an extended key on this machine.
    std::vector<int> ext(int code) const {
        return {GetParam().kind == MachineKind::dosv ? 0x00 : 0xFF, code};
    }
    std::vector<int> up() const { return ext(0x48); }
    std::vector<int> down() const { return ext(0x50); }
    // The keys that show the next and the previous page: PgUp and PgDn on
    // DOS/V, ROLL UP and ROLL DOWN on a PC-98.
    std::vector<int> next_page() const { return ext(GetParam().kind == MachineKind::dosv ? 0x49 : 0x01); }
    std::vector<int> previous_page() const { return ext(GetParam().kind == MachineKind::dosv ? 0x51 : 0x02); }

    // Runs the window on the script; its result, or -99 when it asked for a
    // key after the script ended.
    int run(std::vector<Step> script, const std::function<int()>& window) {
        steps = std::move(script);
        next = 0;
        try {
            return window();
        } catch (const ScriptEnded&) {
            ADD_FAILURE() << "the window waited for a key after the script ended";
            return -99;
        }
    }

    // Entries "entry 00" .. as a null-ended list.
    void make_list(int count) {
        texts.clear();
        for (int i = 0; i < count; ++i)
            texts.push_back("entry " + std::string(i < 10 ? "0" : "") + std::to_string(i));
        list.clear();
        for (const std::string& t : texts) list.push_back(t.c_str());
        list.push_back(nullptr);
    }

    // The bytes arrive and the pump takes them all.
    void receive(const std::string& bytes) {
        line.receive(bytes);
        for (int i = 0; i < 4 * static_cast<int>(bytes.size()) + 4; ++i) {
            line.pump();
            if (serial_rx_count() == 0 && line.incoming.empty()) break;
            receive_pump();
        }
    }
    static std::string name(int n) { return "line " + std::string(n < 10 ? "0" : "") + std::to_string(n); }
    void receive_lines(int first, int last) {
        for (int n = first; n <= last; ++n) receive(name(n) + "\n");
    }

    platform::DisplayFrame frame() {
        platform::DisplayFrame f;
        host.frame(f);
        return f;
    }
    static std::string row_text(const platform::DisplayFrame& f, int row) {
        std::string out;
        for (int x = 0; x < f.columns; ++x)
            if (f.at(x, row).ch) platform::append_utf8(out, f.at(x, row).ch);
        out.erase(out.find_last_not_of(' ') + 1);
        return out;
    }
    // The printable ASCII of the row, trimmed.
    static std::string words(const platform::DisplayFrame& f, int row) {
        std::string out;
        for (char c : row_text(f, row))
            if (c >= 0x20 && c < 0x7F) out += c;
        out.erase(out.find_last_not_of(' ') + 1);
        return out;
    }
    static int background(const platform::DisplayFrame& f, int column, int row) {
        const platform::DisplayCell& c = f.at(column, row);
        return (c.flags & platform::DISPLAY_REVERSE ? c.fg : c.bg) & 7;
    }
    // The rows 1..10 of the window as their words.
    static std::vector<std::string> entry_rows(const platform::DisplayFrame& f) {
        std::vector<std::string> rows;
        for (int row = 1; row <= SELECT_ROWS; ++row) rows.push_back(words(f, row));
        return rows;
    }
    // The one highlighted entry row (1..10), 0 for none, -1 for more than one.
    static int highlighted_row(const platform::DisplayFrame& f) {
        int found = 0;
        for (int row = 1; row <= SELECT_ROWS; ++row)
            if (background(f, 1, row) == WHITE) found = found ? -1 : row;
        return found;
    }
    // The page marks on the title line.
    std::string page_marks(const platform::DisplayFrame& f) const {
        std::string out;
        for (int x = W - 20; x < W - 16; ++x)
            if (f.at(x, 0).ch) platform::append_utf8(out, f.at(x, 0).ch);
        return out;
    }

    // The conversation area shows the lines up to `newest` on the rows above
    // its cursor row, each where it belongs, blank above the oldest line.
    void expect_area(int newest) {
        platform::DisplayFrame f = frame();
        int cursor = conversation_window.row;
        for (int row = 1; row < cursor; ++row) {
            int n = newest - (cursor - 1 - row);
            EXPECT_EQ(words(f, row), n >= 1 ? name(n) : "") << "row " << row;
        }
    }

    FakeMachine machine;
    platform::HostMachine host;
    FakeSerialHardware line;
    std::vector<platform::DisplayFrame> seen;
    std::vector<std::string> texts;
    std::vector<const char*> list;
    int L = 0, W = 0;

private:
    struct ScriptEnded {};

    void poll() {
        line.pump();
        if (!machine.input.keys.empty()) return;
        if (next == steps.size()) throw ScriptEnded{};
        seen.push_back(frame());
        Step& step = steps[next++];
        if (step.before) step.before();
        machine.input.keys.assign(step.keys.begin(), step.keys.end());
    }

    std::vector<Step> steps;
    std::size_t next = 0;
};

TEST_P(SelectionWindowTest, PagesOfTenWithTheirMarks) {
    make_list(11);
    int result = run({{next_page()}, {next_page()}, {previous_page()}, {previous_page()}, {{KEY_ESC}}},
                     [this] { return selection_window(list.data(), PHRASE_TITLE); });
    EXPECT_EQ(result, -1);
    std::vector<std::string> page0, page1 = {"  0 : entry 10"};
    for (int i = 0; i < 10; ++i) page0.push_back("  " + std::to_string(i) + " : entry 0" + std::to_string(i));
    page1.resize(SELECT_ROWS);
    const struct {
        std::vector<std::string>* rows;
        const char* marks;
    } expect[] = {{&page0, "  ▼"}, {&page1, "▲  "}, {&page1, "▲  "}, {&page0, "  ▼"}, {&page0, "  ▼"}};
    ASSERT_EQ(seen.size(), std::size(expect));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entry_rows(seen[i]), *expect[i].rows);
        EXPECT_EQ(page_marks(seen[i]), expect[i].marks);
        EXPECT_EQ(highlighted_row(seen[i]), 1) << "a new page starts on its first row";
    }

    // Ten entries are one page: no mark at all.
    make_list(10);
    seen.clear();
    run({{{KEY_ESC}}}, [this] { return selection_window(list.data(), PHRASE_TITLE); });
    EXPECT_EQ(page_marks(seen[0]), "    ");
}

TEST_P(SelectionWindowTest, CursorWrapsOnItsPageAndDigitsChooseOnlyEntriesThere) {
    make_list(13);
    int result = run({{next_page()}, {down()}, {down()}, {down()}, {up()}, {{'3'}}, {{'2'}}},
                     [this] { return selection_window(list.data(), PHRASE_TITLE); });
    EXPECT_EQ(result, 12);
    const int cursor[] = {1, 1, 2, 3, 1, 3, 3};
    ASSERT_EQ(seen.size(), std::size(cursor));
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(highlighted_row(seen[i]), cursor[i]) << i;

    seen.clear();
    result = run({{down()}, {{'x'}}, {{KEY_ENTER}}},
                 [this] { return selection_window(list.data(), PHRASE_TITLE); });
    EXPECT_EQ(result, 1);
}

TEST_P(SelectionWindowTest, AnEmptyListLeavesOnlyByEsc) {
    make_list(0);
    int result = run({{{KEY_ENTER}}, {{'0'}}, {down()}, {next_page()}, {{KEY_ESC}}},
                     [this] { return selection_window(list.data(), PHRASE_TITLE); });
    EXPECT_EQ(result, -1);
    for (const platform::DisplayFrame& f : seen) {
        EXPECT_EQ(highlighted_row(f), 0);
        EXPECT_EQ(entry_rows(f), std::vector<std::string>(SELECT_ROWS));
    }
    int16_t no_marks[1] = {};
    seen.clear();
    result = run({{{' '}}, {{'0'}}, {{KEY_ENTER}}},
                 [&] { return marking_window(list.data(), no_marks, TAB_ENDS, MARKING_TITLE); });
    EXPECT_EQ(result, 0);
}

TEST_P(SelectionWindowTest, TitleLineAndProductBar) {
    make_list(3);
    run({{{KEY_ESC}}}, [this] { return selection_window(list.data(), PHRASE_TITLE); });
    int16_t marks[3] = {};
    run({{{KEY_ESC}}}, [&] { return marking_window(list.data(), marks, nullptr, MARKING_TITLE); });
    ASSERT_EQ(seen.size(), 2u);
    const platform::DisplayFrame& selection = seen[0];
    const platform::DisplayFrame& marking = seen[1];
    const std::string bar = std::string(15, ' ') + "Lantern ☆ Birds Net companion Ver 0.60β1";
    for (const platform::DisplayFrame* f : {&selection, &marking}) {
        EXPECT_EQ(row_text(*f, 11), bar);
        EXPECT_EQ(background(*f, 0, 11), YELLOW);
        EXPECT_EQ(background(*f, 79, 11), YELLOW);
        EXPECT_EQ(f->at(0, 1).ch, U' ') << "the title line ends on its row";
        EXPECT_EQ(f->at(W - 1, 0).ch, U'-');
    }
    // The title as given; the page marks stand 20 columns from the right.
    EXPECT_TRUE(row_text(selection, 0).starts_with(platform::sjis_to_utf8(std::string(PHRASE_TITLE, 40))));
    EXPECT_TRUE(row_text(marking, 0).starts_with("---- " + platform::sjis_to_utf8(MARKING_TITLE) + " --"));
    // Beyond 80 columns only the selection window colours the whole bar.
    EXPECT_EQ(background(selection, W - 1, 11), YELLOW);
    EXPECT_EQ(background(marking, W - 1, 11), W > 80 ? 0 : YELLOW);
}

TEST_P(SelectionWindowTest, LongEntriesAreCutToTheirRow) {
    std::string wide = "a";
    for (int i = 0; i < 60; ++i) wide += "あ"_sj;
    const std::string entries[] = {std::string(200, 'x'), wide, "short"};
    const char* long_list[] = {entries[0].c_str(), entries[1].c_str(), entries[2].c_str(), nullptr};
    run({{{KEY_ESC}}}, [&] { return selection_window(long_list, PHRASE_TITLE); });
    int cells = W - 6;  // after column 0 and the number
    std::string shown_wide = "a";
    for (int i = 0; i < (cells - 1) / 2; ++i) shown_wide += "あ";
    EXPECT_EQ(row_text(seen[0], 1), "  0 : " + std::string(static_cast<std::size_t>(cells), 'x'));
    EXPECT_EQ(row_text(seen[0], 2), "  1 : " + shown_wide);
    EXPECT_EQ(row_text(seen[0], 3), "  2 : short");
}

// Marking two members of a list, as the handle window will, while the chat
// goes on below: digits and space toggle, the rows show the marks at once,
// and the marks stay whatever ends the window.
TEST_P(SelectionWindowTest, MarkingTwoMembers) {
    const char* members[] = {"たろうくん"_sj, "はなこ"_sj, "Dr. Jekyll", "ﾏﾘﾝ"_sj, nullptr};
    int16_t marks[4] = {0, 1, 0, 0};
    receive_lines(1, 30);
    int result = run({{{'2'}, [this] { receive_lines(31, 33); }},
                      {{'1'}},
                      {{' '}},
                      {down()},
                      {down()},
                      {down()},
                      {{' '}},
                      {{'9'}},
                      {{KEY_ENTER}}},
                     [&] { return marking_window(members, marks, TAB_ENDS, MARKING_TITLE); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::vector<int16_t>(marks, marks + 4), (std::vector<int16_t>{1, 0, 1, 1}));
    auto row = [this](int step, int r) { return row_text(seen[static_cast<std::size_t>(step)], r); };
    EXPECT_EQ(row(0, 2), "  1 * はなこ");
    EXPECT_EQ(row(1, 3), "  2 * Dr. Jekyll");
    EXPECT_EQ(row(2, 2), "  1 : はなこ");
    EXPECT_EQ(row(3, 1), "  0 * たろうくん");
    EXPECT_EQ(highlighted_row(seen[3]), 1) << "a digit leaves the cursor where it was";
    EXPECT_EQ(row(7, 4), "  3 * ﾏﾘﾝ");
    EXPECT_EQ(highlighted_row(seen[7]), 4);
    expect_area(33);

    // ESC and an ending key keep what was changed before them.
    seen.clear();
    EXPECT_EQ(
        run({{{'0'}}, {{KEY_ESC}}}, [&] { return marking_window(members, marks, TAB_ENDS, MARKING_TITLE); }),
        -1);
    EXPECT_EQ(marks[0], 0);
    EXPECT_EQ(
        run({{{'1'}}, {{KEY_TAB}}}, [&] { return marking_window(members, marks, TAB_ENDS, MARKING_TITLE); }),
        KEY_TAB);
    EXPECT_EQ(marks[1], 1);
    EXPECT_EQ(run({{{KEY_TAB}}, {{KEY_ESC}}},
                  [&] { return marking_window(members, marks, nullptr, MARKING_TITLE); }),
              -1)
        << "TAB ends only the windows that name it";
}

TEST_P(SelectionWindowTest, ClosesThePaneAndGivesTheAreaBackWhileLinesArrive) {
    receive_lines(1, 30);
    ASSERT_EQ(open_back_scroll(L - 10), 1);
    back_scroll_up(4);
    make_list(12);
    int result = run({{down(), [this] { receive_lines(31, 34); }}, {{'1'}}},
                     [this] { return selection_window(list.data(), PHRASE_TITLE); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(back_scroll_is_open(), 0);
    // While the window waited, the lines scrolled in the area below it.
    EXPECT_EQ(words(seen[1], 1), "  0 : entry 00");
    EXPECT_EQ(words(seen[1], L - 5), name(34));
    EXPECT_EQ(words(seen[1], 12), name(34 - (L - 5 - 12)));
    // Afterwards the window's rows show the lines that belong to them.
    EXPECT_EQ(timer_state.status_row, 0);
    EXPECT_EQ(conversation_window.top, 1);
    EXPECT_EQ(cursor_is_on(), 1);
    expect_area(34);
}

TEST_P(SelectionWindowTest, FewLinesMoveDownWithTheWindowAndStayInPlace) {
    receive_lines(1, 3);
    make_list(2);
    int result = run({{{KEY_ESC}, [this] { receive_lines(4, 5); }}},
                     [this] { return selection_window(list.data(), PHRASE_TITLE); });
    EXPECT_EQ(result, -1);
    // The three lines moved down below the window; two more came under them.
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(words(seen[0], 11 + n), name(n)) << n;
    EXPECT_EQ(conversation_window.row, 17);
    expect_area(5);
    EXPECT_EQ(words(frame(), 11), "");
}

std::string screen_name(const ::testing::TestParamInfo<Screen>& info) { return info.param.name; }

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, SelectionWindowTest,
                         ::testing::Values(Screen{MachineKind::dosv, 80, "dosv80"},
                                           Screen{MachineKind::dosv, 100, "dosv100"},
                                           Screen{MachineKind::pc98, 80, "pc98"}),
                         screen_name);
#pragma GCC diagnostic pop

}  // namespace
