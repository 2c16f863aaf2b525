// End to end: the user's terminal resized below the played screen. While it
// is too small it shows only a notice of both sizes on a blank screen, and
// the program runs on underneath (received lines are logged, typed lines are
// sent); grown back, it shows the whole screen as it now stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e_harness.h"

namespace {

struct Sizes {
    const char* machine;
    int columns, rows;              // the terminal at start: the played screen's size
    int small_columns, small_rows;  // the terminal made too small
};

constexpr const char* LOG_NAME = "resize.log";

// The row's text with every digit blank, for rows with clocks on them
// (whose numbers are printed in fields of two: " 5", "15").
std::string without_digits(std::string text) {
    for (char& c : text)
        if (c >= '0' && c <= '9') c = ' ';
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A conversation row that shows the received line (on DOS/V with the arrow
// where the CR was).
bool shows_line(const std::string& row, const std::string& line) { return row == line || row == line + "←"; }

// "dosv_80x25": the machine and the terminal's size at start.
std::string test_name(const ::testing::TestParamInfo<Sizes>& sizes) {
    return std::string(sizes.param.machine) + "_" + std::to_string(sizes.param.columns) + "x" +
           std::to_string(sizes.param.rows);
}

class ResizeEndToEnd : public ::testing::TestWithParam<Sizes> {
protected:
    void SetUp() override {
        SessionOptions options;
        options.machine = GetParam().machine;
        options.columns = GetParam().columns;
        options.rows = GetParam().rows;
        options.args = {std::string("/l") + LOG_NAME, peer_.line_argument()};
        session_ = std::make_unique<LbnSession>(options);
        ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
        ASSERT_TRUE(peer_.wait_connected());
    }

    std::string screen_dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }

    // True when the terminal shows the notice in its first row and nothing else.
    static bool shows_only(const VtermScreen& t, const std::string& notice) {
        if (t.row_text(0) != notice) return false;
        for (int row = 1; row < t.rows(); ++row)
            if (!t.row_text(row).empty()) return false;
        return true;
    }

    // Reads the program's output until the log holds text.
    bool wait_logged(const std::string& text) {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(session_->work_dir() / LOG_NAME, std::ios::binary);
            std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (log.find(text) != std::string::npos) return true;
            session_->pump(20);
        }
        return false;
    }

    ScriptedPeer peer_;
    std::unique_ptr<LbnSession> session_;
};

TEST_P(ResizeEndToEnd, TooSmallShowsTheNoticeAndFittingAgainRepaintsAll) {
    const Sizes& size = GetParam();
    LbnSession& s = *session_;
    int input_row = s.last_row() - 2;
    s.type("abc");
    ASSERT_TRUE(s.wait_for_row(input_row, "abc")) << screen_dump();
    ASSERT_TRUE(s.wait_for_row(0, " ]")) << screen_dump();  // the connection's clock has started
    std::vector<std::string> before;
    for (int row = 0; row < size.rows; ++row) before.push_back(without_digits(s.row_text(row)));
    VtermScreen::Cell bar_before = s.screen().cell(1, 0);

    std::string needs = "lbn needs " + std::to_string(size.columns) + " x " + std::to_string(size.rows);
    s.resize(size.small_columns, size.small_rows);
    std::string notice = needs + "; the terminal is " + std::to_string(size.small_columns) + " x " +
                         std::to_string(size.small_rows);
    notice.resize(std::min(notice.size(), static_cast<std::size_t>(size.small_columns)));  // never wrapped
    ASSERT_TRUE(s.wait_for([&](const VtermScreen& t) { return shows_only(t, notice); })) << screen_dump();
    EXPECT_FALSE(s.screen().cursor_visible());

    // Underneath, a line is received and logged, and a typed line is sent.
    ASSERT_TRUE(peer_.send("while small\r\n"));
    ASSERT_TRUE(wait_logged("while small\r\n"));
    s.type("def");
    s.type(xterm::ENTER);
    ASSERT_TRUE(peer_.wait_received("abcdef\r")) << peer_.received();
    s.pump(100);
    EXPECT_TRUE(shows_only(s.screen(), notice)) << screen_dump();

    // One column short is still too small.
    s.resize(size.columns - 1, size.rows);
    notice =
        needs + "; the terminal is " + std::to_string(size.columns - 1) + " x " + std::to_string(size.rows);
    ASSERT_TRUE(s.wait_for([&](const VtermScreen& t) { return shows_only(t, notice); })) << screen_dump();

    // Large enough again: every row as the program now holds it.
    s.resize(size.columns, size.rows);
    auto newest_row = [&] {
        std::vector<std::string> rows = s.conversation();
        for (size_t r = 0; r < rows.size(); ++r)
            if (shows_line(rows[r], "while small")) return static_cast<int>(r) + 1;
        return -1;
    };
    ASSERT_TRUE(s.wait_for([&](const VtermScreen& t) {
        return newest_row() > 0 && t.row_text(input_row).empty() && t.row_text(0) != notice;
    })) << screen_dump();
    for (int row = 0; row < size.rows; ++row) {
        if (row == newest_row() || row == input_row) continue;
        EXPECT_EQ(without_digits(s.row_text(row)), before[row]) << row;
    }
    VtermScreen::Cell bar = s.screen().cell(1, 0);
    EXPECT_EQ(bar.fg, bar_before.fg);
    EXPECT_EQ(bar.bg, bar_before.bg);
    EXPECT_EQ(bar.reverse, bar_before.reverse);
    EXPECT_TRUE(s.screen().cursor_visible());
    EXPECT_EQ(s.screen().cursor_row(), input_row);
    EXPECT_EQ(s.screen().cursor_column(), 0);
}

INSTANTIATE_TEST_SUITE_P(Machines, ResizeEndToEnd,
                         ::testing::Values(Sizes{"dosv", 80, 25, 70, 20}, Sizes{"pc98", 80, 25, 80, 24},
                                           Sizes{"dosv", 100, 30, 40, 12}),
                         test_name);

}  // namespace
