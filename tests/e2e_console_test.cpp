// End to end: lbn in a pseudo-terminal, its output read back through a real
// terminal emulator. Start-up shows the title and, after a key, the bars;
// after F10 and a yes, shutdown shows the goodbye line and gives the terminal
// back.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e_harness.h"

namespace {

struct Setting {
    const char* machine;
    const char* ambiguous_width;
};

// The character the emulator shows at (column, row).
char32_t at(const VtermScreen& s, int column, int row) { return s.cell(column, row).ch; }

class ConsoleEndToEnd : public ::testing::TestWithParam<Setting> {
protected:
    SessionOptions options() const {
        SessionOptions o;
        o.machine = GetParam().machine;
        o.ambiguous_width = GetParam().ambiguous_width;
        return o;
    }
};

TEST_P(ConsoleEndToEnd, TitleBarsAndGoodbye) {
    LbnSession session(options());
    // L = 23 on an 80 x 25 terminal: the title around row m = 9.
    ASSERT_TRUE(session.wait_for_row(10, "Hit Any Key")) << session.output();
    VtermScreen& s = session.screen();
    EXPECT_EQ(s.row_text(10), std::string(30, ' ') + "%%  Hit Any Key  %%");
    // The banner: column 7, and the characters after ☆ and β where they belong.
    EXPECT_EQ(at(s, 7, 8), U'＼');
    EXPECT_EQ(at(s, 26, 8), U'☆');
    EXPECT_EQ(at(s, 29, 8), U'B');
    EXPECT_EQ(at(s, 57, 8), U'β');
    EXPECT_EQ(at(s, 59, 8), U'1');
    EXPECT_EQ(at(s, 63, 8), U'(');
    EXPECT_EQ(at(s, 68, 8), U'／');
    // The grown bars: yellow above the banner, red below, the whole width.
    for (int x : {0, 40, 79}) {
        EXPECT_TRUE(s.cell(x, 7).reverse || s.cell(x, 7).bg != -1) << x;
        EXPECT_TRUE(s.cell(x, 11).reverse || s.cell(x, 11).bg != -1) << x;
    }
    EXPECT_NE(s.cell(0, 7).bg == -1 ? s.cell(0, 7).fg : s.cell(0, 7).bg,
              s.cell(0, 11).bg == -1 ? s.cell(0, 11).fg : s.cell(0, 11).bg);

    session.type("x");
    ASSERT_TRUE(session.wait_for([](const VtermScreen& t) {
        return at(t, 17, 0) == U'L' && at(t, 3, 20) == U'L';
    })) << session.output();
    EXPECT_EQ(at(s, 25, 0), U'☆');
    EXPECT_EQ(at(s, 28, 0), U'B');
    EXPECT_EQ(at(s, 56, 0), U'β');
    EXPECT_EQ(at(s, 58, 0), U'1');
    EXPECT_EQ(at(s, 44, 20), U'1');  // the bottom bar: 3 + 41
    for (int row = 1; row < 20; ++row) EXPECT_EQ(s.row_text(row), "") << row;

    // The main loop (its input-mode mark in column 0) runs until F10 and a yes.
    ASSERT_TRUE(session.wait_for([](const VtermScreen& t) { return at(t, 0, 0) == U'☆'; }))
        << session.output();
    session.type(xterm::F10);
    ASSERT_TRUE(session.wait_for_row(19, "(Y/N)")) << session.output();
    session.type("y");
    ASSERT_TRUE(session.wait_for([](const VtermScreen& t) { return at(t, 54, 10) == U'~'; }))
        << session.output();
    EXPECT_EQ(at(s, 14, 10), U'~');
    EXPECT_EQ(at(s, 20, 10), U'＼');
    EXPECT_EQ(at(s, 31, 10), U'ば');
    EXPECT_EQ(at(s, 41, 10), U'☆');
    EXPECT_EQ(at(s, 47, 10), U'(');
    EXPECT_EQ(at(s, 52, 10), U'／');
    EXPECT_EQ(at(s, 59, 10), U'~');

    EXPECT_EQ(session.finish(), 0);
    EXPECT_FALSE(s.alternate_screen());
    termios now = session.process().settings();
    const termios& before = session.process().initial_settings();
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(now.c_oflag & OPOST, before.c_oflag & OPOST);
    EXPECT_TRUE(s.cursor_visible());
}

std::string setting_name(const ::testing::TestParamInfo<Setting>& param) {
    return std::string(param.param.machine) + "_ambiguous" + param.param.ambiguous_width;
}

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, ConsoleEndToEnd,
                         ::testing::Values(Setting{"dosv", "1"}, Setting{"dosv", "2"}, Setting{"pc98", "1"},
                                           Setting{"pc98", "2"}),
                         setting_name);
#pragma GCC diagnostic pop

}  // namespace
