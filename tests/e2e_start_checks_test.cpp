// End to end: what lbn refuses before it touches the screen. Without a
// full-screen terminal (TERM dumb or unset, standard output not a terminal)
// and with an LBN_MACHINE that names no machine, it says why on standard
// error and ends with exit code 1; the terminal is never taken.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e_harness.h"

namespace {

struct Refusal {
    const char* name;
    std::vector<std::string> env;
    const char* redirect;
    const char* message;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class StartChecksEndToEnd : public ::testing::TestWithParam<Refusal> {};

TEST_P(StartChecksEndToEnd, SaysWhyAndEndsBeforeTakingTheTerminal) {
    SessionOptions options;
    options.env = GetParam().env;
    options.redirect = GetParam().redirect;
    LbnSession s(options);
    EXPECT_EQ(s.finish(), 1) << s.output();
    EXPECT_NE(s.output().find(GetParam().message), std::string::npos) << s.output();
    EXPECT_EQ(s.output().find("\x1b["), std::string::npos) << "the screen was touched: " << s.output();
    EXPECT_FALSE(s.screen().alternate_screen());
    if (*GetParam().redirect) {
        EXPECT_EQ(std::filesystem::file_size(s.work_dir() / "screen.out"), 0u);
    }
}

std::string refusal_name(const ::testing::TestParamInfo<Refusal>& p) { return p.param.name; }

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(
    Refusals, StartChecksEndToEnd,
    ::testing::Values(
        Refusal{"term_dumb", {"TERM=dumb"}, "", "lbn needs a full-screen terminal (TERM is dumb)."},
        Refusal{"term_unset", {"TERM"}, "", "lbn needs a full-screen terminal (TERM is not set)."},
        Refusal{"output_to_a_file",
                {},
                "> screen.out",
                "lbn needs a full-screen terminal (standard output is not a terminal)."},
        Refusal{"unknown_machine",
                {"LBN_MACHINE=pc88"},
                "",
                "LBN_MACHINE=pc88 is not a machine; use dosv, dosv-english, pc98, pc98-hires or "
                "pc98-relocated."}),
    refusal_name);
#pragma GCC diagnostic pop

}  // namespace
