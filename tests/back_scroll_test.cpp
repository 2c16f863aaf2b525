// The back-scroll pane on the played machines (DOS/V at 80 and 100 columns,
// PC-98): its size on opening, scrolling by line and by half its height
// without ever showing the line being received, paste mode with its cursor,
// separator and the text it hands over, shrinking and growing, and the rows
// it gives back to the conversation area on closing, while received lines
// keep arriving below it; the paste cursor's trace in debug mode. Lines
// arrive through the real receive pump.
#include "views/back_scroll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/encoding.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "machine/host_machine.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "tests/pump_feed.h"

namespace {

using platform::MachineKind;

struct Screen {
    MachineKind kind;
    int columns;
    const char* name;
};

constexpr int WHITE = 7;

class BackScrollTest : public ::testing::TestWithParam<Screen> {
protected:
    BackScrollTest() : host(GetParam().kind, GetParam().columns, 25) {
        machine.screen.bios = &host;
        build_world(host, 64);
        set_color(WHITE, 0);
        serial_attach(&line, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
        L = screen_ops.screen_last_row();
        W = screen_ops.screen_columns();
    }
    ~BackScrollTest() override {
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
    }

    // The bytes arrive on the line and the pump takes them all.
    void receive(const std::string& bytes) { receive_all(line, bytes); }

    static std::string name(int n) {
        std::string text = std::to_string(n);
        return "line " + std::string(text.size() < 2 ? 1 : 0, '0') + text;
    }
    // Lines first..last arrive, each completed.
    void receive_lines(int first, int last) {
        for (int n = first; n <= last; ++n) receive(name(n) + "\n");
    }

    platform::DisplayFrame frame() {
        platform::DisplayFrame f;
        host.frame(f);
        return f;
    }
    // The row's characters as UTF-8.
    std::string row_text(int row) {
        platform::DisplayFrame f = frame();
        std::string out;
        for (int x = 0; x < f.columns; ++x)
            if (f.at(x, row).ch) platform::append_utf8(out, f.at(x, row).ch);
        return out;
    }
    // The printable ASCII of the row, trimmed: a line drawn by the pump and
    // the same line drawn from the ring (its CR LF shown as the machine
    // shows them) read alike.
    std::string words(int row) {
        std::string out;
        for (char c : row_text(row))
            if (c >= 0x20 && c < 0x7F) out += c;
        out.erase(out.find_last_not_of(' ') + 1);
        return out;
    }
    // The background a cell shows.
    int background(int column, int row) {
        platform::DisplayFrame f = frame();
        const platform::DisplayCell& c = f.at(column, row);
        return (c.flags & platform::DISPLAY_REVERSE ? c.fg : c.bg) & 7;
    }

    std::string normal_separator() const { return "----------- Back Scroll " + std::string(W - 24, '-'); }
    std::string paste_separator() const {
        std::string text;
        for (int i = 0; i < 6; ++i) text += "─";
        text += " Back Scroll : Paste mode ";
        for (int i = 32; i < W; ++i) text += "─";
        return text;
    }

    // The pane shows lines first, first + 1, ... on its text rows, the
    // separator of its mode below them, and only the paste cursor's row
    // (0: none) highlighted.
    void expect_pane(int first, int cursor_row = 0) {
        ASSERT_GE(view_state.back_rows, 1);
        for (int row = 1; row < view_state.back_rows; ++row) {
            EXPECT_EQ(words(row), name(first + row - 1)) << "row " << row;
            EXPECT_EQ(background(0, row), row == cursor_row ? WHITE : 0) << "row " << row;
        }
        EXPECT_EQ(row_text(view_state.back_rows),
                  view_state.paste_mode ? paste_separator() : normal_separator());
        EXPECT_EQ(conversation_window.top, view_state.back_rows + 1);
    }

    // The conversation area (below the pane when it is open) shows the lines
    // up to `newest` on the rows above its cursor row, each on the row it
    // belongs to, and blank rows above the oldest line.
    void expect_area(int newest) {
        int cursor = conversation_window.row;
        for (int row = view_state.back_rows > 0 ? view_state.back_rows + 1 : 1; row < cursor; ++row) {
            int n = newest - (cursor - 1 - row);
            EXPECT_EQ(words(row), n >= 1 ? name(n) : "") << "row " << row;
        }
    }

    FakeMachine machine;
    platform::HostMachine host;
    FakeSerialHardware line;
    int L = 0, W = 0;
};

TEST_P(BackScrollTest, OpensWithTheNewestCompletedLines) {
    // Nothing received yet: only the separator, on row 1.
    ASSERT_EQ(open_back_scroll(L - 10), 1);
    EXPECT_EQ(view_state.back_rows, 1);
    expect_pane(1);
    EXPECT_EQ(open_back_scroll(L - 10), 0) << "open already";
    ASSERT_EQ(close_back_scroll(), 1);
    EXPECT_EQ(close_back_scroll(), 0);
    EXPECT_EQ(back_scroll_is_open(), 0);

    // Three lines with room for 14: exactly those three.
    receive_lines(1, 3);
    ASSERT_EQ(open_back_scroll(14), 1);
    EXPECT_EQ(view_state.back_rows, 4);
    expect_pane(1);
    close_back_scroll();

    // More lines than rows: the newest L - 10, the line being received not among them.
    receive_lines(4, 30);
    receive("line 31, half");
    EXPECT_EQ(open_back_scroll(L - 4), 0) << "more rows than the screen leaves";
    ASSERT_EQ(open_back_scroll(L - 10), 1);
    EXPECT_EQ(view_state.back_rows, L - 9);
    expect_pane(31 - (L - 10));
    EXPECT_EQ(back_scroll_is_open(), 1);
}

TEST_P(BackScrollTest, ScrollsByLineAndHalfPageWithinTheCompletedLines) {
    receive_lines(1, 30);
    ASSERT_EQ(open_back_scroll(L - 10), 1);
    int rows = L - 10, half = view_state.back_rows / 2;
    int top = 31 - rows;
    EXPECT_EQ(back_scroll_down(1), 0) << "the newest completed line is on the last row";
    EXPECT_EQ(back_scroll_down(half), 0);
    ASSERT_EQ(back_scroll_up(1), 1);
    expect_pane(--top);
    ASSERT_EQ(back_scroll_up(half), 1);
    expect_pane(top -= half);
    // Half a page near the oldest line goes only as far as the oldest.
    while (top > half) {
        ASSERT_EQ(back_scroll_up(half), 1);
        top -= half;
    }
    ASSERT_EQ(back_scroll_up(half), 1);
    expect_pane(top = 1);
    platform::DisplayFrame before = frame();
    EXPECT_EQ(back_scroll_up(1), 0);
    EXPECT_TRUE(frame().cells == before.cells) << "a refused step draws nothing";
    EXPECT_EQ(back_scroll_down(0), 0);
    EXPECT_EQ(back_scroll_down(view_state.back_rows + 1), 0);

    // Down again: half pages while the last row stays a completed line, then
    // single lines up to the newest.
    while (back_scroll_down(half) == 1) expect_pane(top += half);
    EXPECT_GT(top + rows - 1 + half, 30);
    while (back_scroll_down(1) == 1) expect_pane(++top);
    EXPECT_EQ(top + rows - 1, 30);
}

TEST_P(BackScrollTest, LinesArrivingWhileOpenScrollOnlyTheAreaBelow) {
    receive_lines(1, 30);
    ASSERT_EQ(open_back_scroll(L - 10), 1);
    back_scroll_up(3);
    int top = 31 - (L - 10) - 3;
    receive_lines(31, 45);
    expect_pane(top);
    int cursor = conversation_window.row;
    EXPECT_EQ(words(cursor - 1), name(45));
    EXPECT_EQ(words(view_state.back_rows + 1), name(45 - (cursor - 1 - (view_state.back_rows + 1))));
    // Now the pane can follow the new lines down to the newest.
    while (back_scroll_down(1) == 1) ++top;
    expect_pane(top);
    EXPECT_EQ(top + view_state.back_rows - 2, 45);
}

TEST_P(BackScrollTest, PasteModeMovesAHighlightedCursorAndHandsOverItsLine) {
    receive_lines(1, 30);
    ASSERT_EQ(open_back_scroll(L - 10), 1);
    int rows = view_state.back_rows - 1;
    int top = 31 - rows - 10;
    ASSERT_EQ(back_scroll_up(10), 1);
    EXPECT_EQ(back_scroll_paste(), nullptr);
    EXPECT_EQ(view_state.paste_mode, 1);
    expect_pane(top, 1);

    // Down by lines and half pages; past the last row the pane follows.
    ASSERT_EQ(back_scroll_down(rows - 1), 1);
    expect_pane(top, rows);
    ASSERT_EQ(back_scroll_down(3), 1);
    expect_pane(top += 3, rows);
    // A step longer than what is left stops on the newest completed line.
    ASSERT_EQ(back_scroll_down(view_state.back_rows / 2 + 5), 1);
    expect_pane(top = 31 - rows, rows);
    EXPECT_EQ(back_scroll_down(1), 0);
    receive("line 31, half");
    EXPECT_EQ(back_scroll_down(1), 0) << "the line being received is no paste target";

    // Up: the cursor, and past the top the pane with it.
    ASSERT_EQ(back_scroll_up(2), 1);
    expect_pane(top, rows - 2);
    ASSERT_EQ(back_scroll_up(rows - 3), 1);
    expect_pane(top, 1);
    ASSERT_EQ(back_scroll_up(4), 1);
    expect_pane(top -= 4, 1);

    // Off again: exactly the stored line, its line end included.
    const char* text = back_scroll_paste();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), name(top) + "\r\n");
    EXPECT_EQ(view_state.paste_mode, 0);
    expect_pane(top);
    ASSERT_EQ(back_scroll_up(1), 1) << "normal mode scrolls the pane again";
    expect_pane(top - 1);
}

TEST_P(BackScrollTest, DebugModeTracesThePasteCursor) {
    settings.debug_mode = 1;
    receive_lines(1, 30);
    open_back_scroll(L - 10);
    back_scroll_paste();
    ASSERT_EQ(back_scroll_down(2), 1);
    EXPECT_TRUE(row_text(0).starts_with(std::string(20, ' ') + "[ Y :  2  back_top  (0x")) << row_text(0);
    ASSERT_EQ(back_scroll_up(1), 1);
    EXPECT_TRUE(row_text(0).starts_with(std::string(20, ' ') + "[ Y :  1  back_tail (0x")) << row_text(0);
    EXPECT_NE(row_text(0).find(")  bp_pas (0x"), std::string::npos);
}

TEST_P(BackScrollTest, ShrinksAndGrowsByOneRow) {
    receive_lines(1, 30);
    ASSERT_EQ(open_back_scroll(L - 10), 1);
    back_scroll_up(5);
    int top = 31 - (L - 10) - 5;
    EXPECT_EQ(shrink_back_scroll(2), 0);
    EXPECT_EQ(grow_back_scroll(2), 0);
    // Growing shows the line after the last one shown, up to L - 7 rows.
    ASSERT_EQ(grow_back_scroll(1), 1);
    ASSERT_EQ(grow_back_scroll(1), 1);
    EXPECT_EQ(view_state.back_rows, L - 7);
    expect_pane(top);
    EXPECT_EQ(grow_back_scroll(1), 0);
    // Shrinking gives the row back to the area, down to one text row.
    while (view_state.back_rows > 3) ASSERT_EQ(shrink_back_scroll(1), 1);
    expect_pane(top);
    expect_area(30);
    ASSERT_EQ(shrink_back_scroll(1), 1);
    EXPECT_EQ(view_state.back_rows, 2);
    expect_pane(top);
    EXPECT_EQ(shrink_back_scroll(1), 0);
    // Down to the newest completed line: then no row can be added.
    while (back_scroll_down(1) == 1) ++top;
    EXPECT_EQ(top, 30);
    EXPECT_EQ(grow_back_scroll(1), 0) << "no further completed line";

    // In paste mode a cursor on the row given back moves up with the pane's end.
    back_scroll_up(10);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(grow_back_scroll(1), 1);
    ASSERT_EQ(view_state.back_rows, 7);
    back_scroll_paste();
    ASSERT_EQ(back_scroll_down(5), 1);
    expect_pane(20, 6);
    ASSERT_EQ(shrink_back_scroll(1), 1);
    expect_pane(20, 5);
    ASSERT_EQ(grow_back_scroll(1), 1);
    expect_pane(20, 5);
    EXPECT_EQ(std::string(back_scroll_paste()), name(24) + "\r\n");
}

TEST_P(BackScrollTest, ClosingRepaintsTheCoveredRowsAndEndsPasteMode) {
    receive_lines(1, 30);
    ASSERT_EQ(open_back_scroll(L - 10), 1);
    back_scroll_up(7);
    back_scroll_paste();
    back_scroll_down(2);
    receive_lines(31, 33);
    ASSERT_EQ(close_back_scroll(), 1);
    EXPECT_EQ(view_state.back_rows, -1);
    EXPECT_EQ(view_state.paste_mode, 0);
    EXPECT_EQ(conversation_window.top, 1);
    expect_area(33);
    for (int row = 1; row <= L - 4; ++row) EXPECT_EQ(background(0, row), 0) << row;

    // Opened again: normal mode, the keys scroll the pane.
    ASSERT_EQ(open_back_scroll(L - 10), 1);
    expect_pane(34 - (L - 10));
    ASSERT_EQ(back_scroll_up(1), 1);
    expect_pane(33 - (L - 10));
    close_back_scroll();
    expect_area(33);
}

TEST_P(BackScrollTest, RowsWithoutALineStayBlankOnClosing) {
    receive_lines(1, 3);
    ASSERT_EQ(open_back_scroll(L - 10), 1);
    ASSERT_EQ(view_state.back_rows, 4);
    receive_lines(4, 5);
    ASSERT_EQ(close_back_scroll(), 1);
    // The area started below the pane; every row above its cursor shows the
    // line that belongs there, the rows above the oldest line are blank.
    expect_area(5);
    EXPECT_EQ(words(1), "");
}

TEST_P(BackScrollTest, WhenTheRingReusesItsLinesThePaneKeepsToTheOldestItHolds) {
    build_line_ring(5);  // four completed lines besides the current one
    receive_lines(1, 4);
    ASSERT_EQ(open_back_scroll(L - 10), 1);
    expect_pane(1);
    // Every node the pane showed now holds a newer line.
    receive_lines(5, 10);
    expect_pane(7);
    EXPECT_EQ(back_scroll_up(1), 0);
    EXPECT_EQ(back_scroll_down(1), 0);
    expect_pane(7);

    // In paste mode the cursor keeps its line while the ring holds it, and
    // moves on with the pane's top when that line is dropped.
    back_scroll_paste();
    ASSERT_EQ(back_scroll_down(2), 1);
    receive_lines(11, 11);
    expect_pane(8, 2);
    receive_lines(12, 13);
    expect_pane(10, 1);
    EXPECT_EQ(std::string(back_scroll_paste()), name(10) + "\r\n");

    // Closed, the pane no longer follows the ring: each row shows its own
    // line, or is blank where the repaint found the ring without it.
    ASSERT_EQ(close_back_scroll(), 1);
    receive_lines(14, 20);
    int cursor = conversation_window.row;
    for (int row = 1; row < cursor; ++row) {
        std::string shown = words(row);
        if (!shown.empty()) {
            EXPECT_EQ(shown, name(20 - (cursor - 1 - row))) << "row " << row;
        }
    }
    EXPECT_EQ(words(cursor - 1), name(20));
}

TEST_P(BackScrollTest, ARingOfOneNodeLeavesThePaneEmpty) {
    build_line_ring(1);
    receive_lines(1, 2);
    ASSERT_EQ(open_back_scroll(L - 10), 1);
    EXPECT_EQ(view_state.back_rows, 1);
    receive_lines(3, 5);
    expect_pane(1);
    EXPECT_EQ(view_state.bp_view, line_store.back_top);
}

std::string screen_name(const ::testing::TestParamInfo<Screen>& info) { return info.param.name; }

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, BackScrollTest,
                         ::testing::Values(Screen{MachineKind::dosv, 80, "dosv80"},
                                           Screen{MachineKind::dosv, 100, "dosv100"},
                                           Screen{MachineKind::pc98, 80, "pc98"}),
                         screen_name);
#pragma GCC diagnostic pop

}  // namespace
