// End to end: Alt+1 .. Alt+0 act as F1 .. F10 on both machines, for
// terminals that keep the function keys for themselves. Alt+0 (as an xterm
// sends it: ESC 0) asks whether to end, exactly as F10 does.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e_harness.h"

namespace {

class AltKeysEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(AltKeysEndToEnd, AltZeroIsF10) {
    SessionOptions options;
    options.machine = GetParam();
    LbnSession s(options);
    ASSERT_TRUE(s.reach_main_loop()) << s.output();
    int question_row = s.last_row() - 4;
    s.type(
        "\x1b"
        "0");
    ASSERT_TRUE(s.wait_for_row(question_row, "(Y/N)")) << s.output();
    EXPECT_EQ(s.row_text(s.last_row() - 2), "") << "the digit was typed into the line";
    s.type("y");
    EXPECT_EQ(s.finish(), 0);
}

std::string machine_name(const ::testing::TestParamInfo<const char*>& param) { return param.param; }

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, AltKeysEndToEnd, ::testing::Values("dosv", "pc98"), machine_name);
#pragma GCC diagnostic pop

}  // namespace
