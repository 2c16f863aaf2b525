// End to end on DOS/V: the screen given back as it was. lbn in a
// pseudo-terminal against a scripted host, read back through libvterm. The
// rows a view covered (the back-scroll pane, the settings menu, a child
// process) come back exactly as the pump drew them, each line end marked as
// the pump marks it, and the function-key labels come back after a child; a
// line that is half received when a view or box opens goes on from where it
// stopped; a box that closes while the pane is open leaves the area below
// the pane; and once every line the pane showed has left the ring, the pane
// shows the lines the ring still holds, oldest first.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e_harness.h"

namespace {

constexpr std::string_view SHIFT_UP = "\x1b[1;2A";
constexpr std::string_view SHIFT_DOWN = "\x1b[1;2B";
constexpr std::string_view ESC = "\x1b";
constexpr std::string_view F1 = "\x1bOP";
constexpr std::string_view F8 = "\x1b[19~";

// "line 07": the n-th line the host sends.
std::string numbered(int n) { return std::string("line ") + (n < 10 ? "0" : "") + std::to_string(n); }

class ScreenBackEndToEnd : public ::testing::Test {
protected:
    void start(const std::string& config) {
        SessionOptions options;
        options.config = "RS_SPEED=9600\n" + config;
        options.env = {"COMSPEC=/bin/sh"};
        options.args = {peer_.line_argument()};
        session_ = std::make_unique<LbnSession>(options);
        ASSERT_TRUE(session_->reach_main_loop()) << dump();
        ASSERT_TRUE(peer_.wait_connected());
    }

    std::string dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }
    int L() const { return session_->last_row(); }

    // The host sends lines first..last; waits until the last is drawn.
    void lines(int first, int last) {
        for (int n = first; n <= last; ++n) ASSERT_TRUE(peer_.send(numbered(n) + "\r\n"));
        ASSERT_TRUE(row_shows(numbered(last) + "←")) << dump();
    }
    // Waits until some row shows exactly the text.
    bool row_shows(const std::string& text) {
        return session_->wait_for([&](const VtermScreen& t) {
            for (int row = 0; row < t.rows(); ++row)
                if (t.row_text(row) == text) return true;
            return false;
        });
    }
    // Waits until rows 1.. show the lines, and the separator follows them.
    bool pane_shows(const std::vector<int>& lines) {
        return session_->wait_for([&](const VtermScreen& t) {
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (!t.row_text(static_cast<int>(i) + 1).starts_with(numbered(lines[i]))) return false;
            return t.row_text(static_cast<int>(lines.size()) + 1).starts_with("----------- Back Scroll ---");
        });
    }
    // Rows 1 .. L - 4 and the label row below L.
    std::vector<std::string> given_back_rows() const {
        std::vector<std::string> rows = session_->conversation();
        rows.push_back(session_->row_text(L() + 1));
        return rows;
    }
    bool rows_are(const std::vector<std::string>& rows) {
        return session_->wait_for([&](const VtermScreen&) { return given_back_rows() == rows; },
                                  milliseconds(3000));
    }

    ScriptedPeer peer_;
    std::unique_ptr<LbnSession> session_;
};

TEST_F(ScreenBackEndToEnd, ViewsAndChildrenGiveTheRowsBackAsTheyWere) {
    start("BACK_LINES=200\n");
    if (HasFatalFailure()) return;
    lines(1, 30);
    const std::vector<std::string> before = given_back_rows();
    ASSERT_NE(before.back().find("Memb"), std::string::npos) << dump();

    session_->type(SHIFT_UP);
    ASSERT_TRUE(session_->wait_for_row(L() - 9, "Back Scroll")) << dump();
    session_->type(ESC);
    EXPECT_TRUE(rows_are(before)) << "after the back scroll\n" << dump();

    session_->type(F1);
    ASSERT_TRUE(session_->wait_for_row(11, "Lantern")) << dump();
    session_->type(ESC);
    EXPECT_TRUE(rows_are(before)) << "after the settings menu\n" << dump();

    session_->type(F8);
    ASSERT_TRUE(session_->wait_for_row(L() - 4, "Ext. Command")) << dump();
    session_->type("true\r");
    ASSERT_TRUE(row_shows("何かキーを押して下さい☆(*^^/")) << dump();
    session_->type("x");
    EXPECT_TRUE(rows_are(before)) << "after the child\n" << dump();
}

TEST_F(ScreenBackEndToEnd, AHalfLineGoesOnWhereItStoppedAndTheBoxKeepsThePane) {
    start("BACK_LINES=200\n");
    if (HasFatalFailure()) return;
    lines(1, 30);
    const int rows = L() - 10;
    std::vector<int> pane;
    for (int n = 31 - rows; n <= 30; ++n) pane.push_back(n);

    ASSERT_TRUE(peer_.send("PA"));
    ASSERT_TRUE(session_->wait_for_row(L() - 4, "PA")) << dump();
    session_->type(SHIFT_UP);
    ASSERT_TRUE(pane_shows(pane)) << dump();
    ASSERT_TRUE(peer_.send("RT"));
    ASSERT_TRUE(row_shows("PART")) << dump();
    session_->type(xterm::F10);
    ASSERT_TRUE(session_->wait_for_row(L() - 4, "(Y/N)")) << dump();
    ASSERT_TRUE(peer_.send("ial"));
    ASSERT_TRUE(row_shows("PARTial")) << dump();
    session_->type("n");
    ASSERT_TRUE(peer_.send("End\r\n"));
    EXPECT_TRUE(row_shows("PARTialEnd←")) << dump();

    // After the box the area still starts below the pane.
    lines(31, 35);
    EXPECT_TRUE(pane_shows(pane)) << dump();
    EXPECT_EQ(session_->row_text(L() - 5), numbered(35) + "←") << dump();
}

TEST_F(ScreenBackEndToEnd, ThePaneKeepsToTheLinesTheRingHolds) {
    start("BACK_LINES=5\n");
    if (HasFatalFailure()) return;
    lines(1, 4);
    session_->type(SHIFT_UP);
    ASSERT_TRUE(pane_shows({1, 2, 3, 4})) << dump();
    // Six more lines: every node the pane showed holds a newer line now.
    lines(5, 10);
    const std::vector<int> kept = {7, 8, 9, 10};
    EXPECT_TRUE(pane_shows(kept)) << dump();
    session_->type(SHIFT_UP);
    session_->type(SHIFT_DOWN);
    session_->type("z");  // the keys before it have been dispatched once it shows
    ASSERT_TRUE(session_->wait_for_row(L() - 2, "z")) << dump();
    EXPECT_TRUE(pane_shows(kept)) << dump();
}

}  // namespace
