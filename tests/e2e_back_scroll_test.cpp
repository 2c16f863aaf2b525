// End to end, the back scroll against the simulated OLT host: lbn in a
// pseudo-terminal read back through libvterm, typed at with xterm's key
// sequences. A member's lines fill the chat; the pane opens with the newest
// of them while more keep arriving below it; it scrolls by line and by half
// its height, shrinks and grows, goes into paste mode, and a received line
// goes into the input line at its cursor; ESC gives the rows back, and Enter
// sends exactly the typed text with the pasted line, no line end from the
// ring inside it. On DOS/V at 80 and 100 columns and on a PC-98 (where PgUp
// and PgDn arrive as ROLL UP and ROLL DOWN).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "charset/encoding.h"
#include "tests/e2e_harness.h"
#include "text/sjis_literal.h"

namespace {

// The key sequences of xterm with modifiers (2 Shift, 6 Ctrl+Shift).
constexpr std::string_view SHIFT_UP = "\x1b[1;2A";
constexpr std::string_view SHIFT_DOWN = "\x1b[1;2B";
constexpr std::string_view SHIFT_RIGHT = "\x1b[1;2C";
constexpr std::string_view CTRL_SHIFT_UP = "\x1b[1;6A";
constexpr std::string_view CTRL_SHIFT_DOWN = "\x1b[1;6B";
constexpr std::string_view SHIFT_PAGE_UP = "\x1b[5;2~";
constexpr std::string_view SHIFT_PAGE_DOWN = "\x1b[6;2~";
constexpr std::string_view ESC = "\x1b";

struct Terminal {
    const char* machine;
    int columns;
    const char* name;
};

// The member's n-th line as the chat shows it.
std::string talk(int n) {
    return "[01:088:mike  j     ] talk " + std::string(n < 10 ? "0" : "") + std::to_string(n);
}

// A row that shows the line, as the pump drew it or as drawn from the ring
// alike (on DOS/V with the arrow where the line ended).
bool shows(const std::string& row, const std::string& line) { return row == line || row == line + "←"; }

class BackScrollEndToEnd : public ::testing::TestWithParam<Terminal> {
protected:
    void SetUp() override {
        ASSERT_TRUE(host_.enter("mike  j"));
        SessionOptions options;
        options.machine = GetParam().machine;
        options.columns = GetParam().columns;
        options.config = "RS_SPEED=9600\nBACK_LINES=200\n";
        options.args = {"/lback.log", host_.line_argument()};
        session_ = std::make_unique<LbnSession>(options);
        LbnSession& s = *session_;
        ASSERT_TRUE(s.reach_main_loop()) << dump();
        ASSERT_TRUE(host_.wait_connected());
        ASSERT_TRUE(shown_somewhere("よろしいですか (Y/N) ?")) << dump();
        s.type("Y");
        ASSERT_TRUE(s.wait_for_row(input_row(), "Y")) << dump();
        s.type(xterm::ENTER);
        ASSERT_TRUE(host_.wait_in_channel()) << host_.received();
        ASSERT_TRUE(shown_somewhere("LBNUSER1 [01:201:")) << dump();
        ASSERT_TRUE(s.wait_for([&](const VtermScreen&) { return s.row_text(input_row()).empty(); }));
    }

    std::string dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }
    int L() const { return session_->last_row(); }
    int input_row() const { return L() - 2; }
    bool shown_somewhere(std::string_view text) {
        return session_->wait_for([&](const VtermScreen& t) {
            for (int row = 0; row < t.rows(); ++row)
                if (t.row_text(row).find(text) != std::string::npos) return true;
            return false;
        });
    }

    // The member says lines first..last; waits until the last is on the screen.
    void member_says(int first, int last) {
        for (int n = first; n <= last; ++n) ASSERT_TRUE(host_.speak("mike  j", talk(n).substr(22)));
        ASSERT_TRUE(shown_somewhere(talk(last))) << dump();
    }

    // Waits until the pane's text rows show talk(first) on, with the separator below.
    bool pane_shows(int first, int text_rows, bool paste_mode = false) {
        const std::string separator =
            paste_mode ? "────── Back Scroll : Paste mode ──" : "----------- Back Scroll ----";
        return session_->wait_for([&](const VtermScreen& t) {
            for (int row = 1; row <= text_rows; ++row)
                if (!shows(t.row_text(row), talk(first + row - 1))) return false;
            // The separator reaches the last column.
            return t.row_text(text_rows + 1).starts_with(separator) &&
                   t.cell(GetParam().columns - 1, text_rows + 1).ch != U' ';
        });
    }

    // The pane row with the paste cursor's white background (bright on
    // DOS/V); 0 for none.
    int highlighted() const {
        for (int row = 1; row < L() - 4; ++row)
            if (session_->screen().cell(0, row).bg % 8 == 7) return row;
        return 0;
    }

    HostPeer host_;
    std::unique_ptr<LbnSession> session_;
};

TEST_P(BackScrollEndToEnd, ScrollResizePasteAndSend) {
    LbnSession& s = *session_;
    member_says(1, 30);
    int rows = L() - 10;
    int top = 31 - rows;

    s.type(SHIFT_UP);
    ASSERT_TRUE(pane_shows(top, rows)) << dump();
    // More lines while it is open: they scroll in the area below the pane.
    member_says(31, 35);
    EXPECT_TRUE(pane_shows(top, rows)) << dump();
    EXPECT_TRUE(shows(s.row_text(L() - 5), talk(35))) << dump();
    EXPECT_TRUE(shows(s.row_text(rows + 2), talk(35 - (L() - 5 - (rows + 2))))) << dump();

    s.type(SHIFT_UP);
    ASSERT_TRUE(pane_shows(--top, rows)) << dump();
    int half = (rows + 1) / 2;
    s.type(SHIFT_PAGE_UP);
    ASSERT_TRUE(pane_shows(top -= half, rows)) << dump();
    s.type(SHIFT_PAGE_DOWN);
    ASSERT_TRUE(pane_shows(top += half, rows)) << dump();
    s.type(CTRL_SHIFT_UP);
    ASSERT_TRUE(pane_shows(top, rows - 1)) << dump();
    s.type(CTRL_SHIFT_DOWN);
    ASSERT_TRUE(pane_shows(top, rows)) << dump();

    // Paste mode: the cursor two lines down, a line into the input line.
    s.type(SHIFT_RIGHT);
    ASSERT_TRUE(pane_shows(top, rows, true)) << dump();
    EXPECT_EQ(highlighted(), 1);
    for (int row = 2; row <= 3; ++row) {
        s.type(SHIFT_DOWN);
        ASSERT_TRUE(s.wait_for([&](const VtermScreen&) { return highlighted() == row; })) << dump();
    }
    s.type("re: ");
    ASSERT_TRUE(s.wait_for_row(input_row(), "re:")) << dump();
    s.type(SHIFT_RIGHT);
    ASSERT_TRUE(pane_shows(top, rows)) << dump();
    ASSERT_TRUE(s.wait_for([&](const VtermScreen& t) {
        return t.row_text(input_row()) == "re: " + talk(top + 2);
    })) << dump();

    // ESC gives the rows back: the chat stands as if the pane had never been there.
    s.type(ESC);
    ASSERT_TRUE(s.wait_for([&](const VtermScreen& t) {
        for (int row = 1; row <= L() - 5; ++row)
            if (!shows(t.row_text(row), talk(35 - (L() - 5 - row)))) return false;
        return true;
    })) << dump();

    s.type(xterm::ENTER);
    const std::string sent = "re: " + talk(top + 2) + "\r";
    ASSERT_TRUE(host_.wait_received(sent)) << host_.received();
    EXPECT_EQ(host_.received(), "Y\r" + sent);
    ASSERT_TRUE(shown_somewhere("[01:201:ゆうき      ] re: [01:088:mike  j")) << dump();
}

std::string terminal_name(const ::testing::TestParamInfo<Terminal>& info) { return info.param.name; }

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, BackScrollEndToEnd,
                         ::testing::Values(Terminal{"dosv", 80, "dosv80"}, Terminal{"dosv", 100, "dosv100"},
                                           Terminal{"pc98", 80, "pc98"}),
                         terminal_name);
#pragma GCC diagnostic pop

}  // namespace
