// End to end: the sizes of the user's terminal. A DOS/V machine plays an
// 80 x 24 terminal, the default of most terminal emulators: the title, the
// bars, the conversation area, the label line, a dialog and the goodbye line
// all stand where the last row puts them. A terminal too small for the
// played screen (a PC-98 is always 80 x 25) ends the program with a message
// before anything is drawn.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/e2e_harness.h"

namespace {

// "line 07": the n-th line the host sends.
std::string numbered(int n) { return std::string("line ") + (n < 10 ? "0" : "") + std::to_string(n); }

// A conversation row that shows the received line (with the arrow where the CR was).
bool shows_line(const std::string& row, const std::string& line) { return row == line || row == line + "←"; }

std::string dump(const LbnSession& s) {
    std::string text;
    for (int row = 0; row < s.screen().rows(); ++row)
        text += std::to_string(row) + "|" + s.row_text(row) + "\n";
    return text;
}

TEST(SizesEndToEnd, DosvPlaysAnEightyByTwentyFourTerminal) {
    ScriptedPeer peer;
    SessionOptions options;
    options.rows = 24;
    options.args = {peer.line_argument()};
    LbnSession s(options);
    const int l = s.last_row();
    ASSERT_EQ(l, 22);

    // The title around row L / 2 - 2, the banner above the key prompt.
    ASSERT_TRUE(s.wait_for_row(l / 2 - 1, "Hit Any Key")) << dump(s);
    EXPECT_EQ(s.screen().cell(7, l / 2 - 3).ch, U'＼') << dump(s);
    s.type("x");
    ASSERT_TRUE(s.wait_for([](const VtermScreen& t) { return t.cell(0, 0).ch == U'☆'; })) << dump(s);
    ASSERT_TRUE(peer.wait_connected());
    EXPECT_NE(s.row_text(0).find("Lantern"), std::string::npos) << dump(s);
    EXPECT_EQ(s.row_text(l - 3).find("Lantern"), 3u) << dump(s);
    EXPECT_NE(s.row_text(l + 1).find("環境"), std::string::npos) << dump(s);  // the label line, the last row

    // Received lines scroll in rows 1 .. L - 4; the bars stay.
    for (int n = 1; n <= 30; ++n) ASSERT_TRUE(peer.send(numbered(n) + "\r\n"));
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) { return shows_line(s.row_text(l - 5), numbered(30)); }))
        << dump(s);
    EXPECT_EQ(s.row_text(l - 4), "");
    for (int row = 1; row < l - 5; ++row)
        EXPECT_TRUE(shows_line(s.row_text(row), numbered(30 - (l - 5 - row)))) << dump(s);
    EXPECT_EQ(s.row_text(l - 3).find("Lantern"), 3u) << dump(s);

    // A dialog above the bottom bar, then the goodbye line at L / 2 - 1.
    s.type(xterm::F10);
    ASSERT_TRUE(s.wait_for_row(l - 4, "(Y/N)")) << dump(s);
    s.type("y");
    ASSERT_TRUE(s.wait_for_row(l / 2 - 1, "ばいばぃ")) << dump(s);
    EXPECT_EQ(s.row_text(l / 2 - 1).find("~~~~~~"), 14u) << dump(s);
    EXPECT_EQ(s.finish(), 0) << dump(s);
}

struct TooSmall {
    const char* machine;
    int columns, rows;
    const char* message;
};

void PrintTo(const TooSmall& t, std::ostream* os) { *os << t.machine << " " << t.columns << "x" << t.rows; }

class SizesTooSmallEndToEnd : public ::testing::TestWithParam<TooSmall> {};

TEST_P(SizesTooSmallEndToEnd, EndsWithAMessageBeforeDrawing) {
    SessionOptions options;
    options.machine = GetParam().machine;
    options.columns = GetParam().columns;
    options.rows = GetParam().rows;
    LbnSession s(options);
    EXPECT_EQ(s.finish(), 1) << s.output();
    EXPECT_NE(s.output().find(GetParam().message), std::string::npos) << s.output();
    EXPECT_EQ(s.output().find("\x1b[?1049h"), std::string::npos) << "the screen was taken";
}

std::string too_small_name(const ::testing::TestParamInfo<TooSmall>& p) {
    return std::string(p.param.machine) + "_" + std::to_string(p.param.columns) + "x" +
           std::to_string(p.param.rows);
}

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(
    Machines, SizesTooSmallEndToEnd,
    ::testing::Values(
        TooSmall{"pc98", 80, 24,
                 "lbn needs a terminal of at least 80 columns and 25 rows (this one is 80 x 24)."},
        TooSmall{"dosv", 80, 23,
                 "lbn needs a terminal of at least 80 columns and 24 rows (this one is 80 x 23)."},
        TooSmall{"dosv", 79, 30,
                 "lbn needs a terminal of at least 80 columns and 24 rows (this one is 79 x 30)."}),
    too_small_name);
#pragma GCC diagnostic pop

}  // namespace
