// The command-line options: both passes, the defaults, and every error.
#include "config/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/settings.h"
#include "core/program.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

namespace {

// Feeds argument lists to parse_options and checks what reaches the global settings, the index it
// returns, or the exit code and error text when it ends the program. run() fills program_state's
// argument table and wraps the call in exit_code_of, so both outcomes can be tested the same way.
// Settings carry over from one run() to the next within a test, so the loops reset the fields
// whose old values could hide a failure.
class OptionsTest : public ::testing::Test {
protected:
    FakeMachine machine;

    // Fills the argument table with the program path and args; runs
    // parse_options and returns its exit code (-1 when it returned).
    int run(std::vector<const char*> args) {
        std::strcpy(program_state.argument_table[0], "/opt/lbn/bin/lbn");
        // Slot 0 holds the program path, so two arguments give a count of 3.
        int count = 1;
        for (const char* a : args) std::strcpy(program_state.argument_table[count++], a);
        program_state.program_dir = "/opt/lbn/bin/";
        // The assignment happens only if parse_options returns; after an exit, result keeps its
        // previous value, so read it only when run() gave -1.
        return exit_code_of([&] { result = parse_options(count, program_state.argument_table); });
    }
    int result = 0;
};

TEST_F(OptionsTest, NoArgumentsSetTheDefaults) {
    // 7 and 9 differ from the defaults, which shows that parse_options overwrites them.
    settings.flow_control = 7;
    settings.char_length_code = 9;
    ASSERT_EQ(run({}), -1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(settings.debug_mode, 0);
    EXPECT_EQ(settings.flow_control, 2);
    EXPECT_EQ(settings.char_length_code, 3);
    EXPECT_EQ(settings.parity_code, 0);
    EXPECT_EQ(settings.stop_bits_code, 0);
    EXPECT_EQ(settings.log_dir, "/opt/lbn/bin/");
}

TEST_F(OptionsTest, LogDirFromTheFileIsKeptAndSlashEOverridesIt) {
    settings.log_dir = "/var/log/olt/";
    ASSERT_EQ(run({}), -1);
    EXPECT_EQ(settings.log_dir, "/var/log/olt/");
    // The text after /e is taken as it stands, with no slash added at the end.
    ASSERT_EQ(run({"/e/tmp/x"}), -1);
    EXPECT_EQ(settings.log_dir, "/tmp/x");
}

struct ValueCase {
    const char* arg;
    int16_t rs_speed;
    int16_t flow_control;
    int8_t fast_mode;
};

TEST_F(OptionsTest, SpeedAndFlowValues) {
    // /sx is accepted as speed 0, while /s10 and /s-1 are errors in the last test.
    const ValueCase cases[] = {
        {"/s9", 9, 2, 0}, {"/sx", 0, 2, 0}, {"-S3", 3, 2, 0}, {"/f1", 7, 3, 0},
        {"/f2", 7, 2, 0}, {"/f0", 7, 0, 0}, {"/fa", 7, 2, 1}, {"/FASTER", 7, 2, 1},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.arg);
        // Without these resets /FASTER could pass on the 1 left by /fa. flow_control needs none:
        // /fa expects the default 2 right after /f0 left 0.
        settings.rs_speed = 7;
        settings.fast_mode = 0;
        ASSERT_EQ(run({c.arg}), -1);
        EXPECT_EQ(settings.rs_speed, c.rs_speed);
        EXPECT_EQ(settings.flow_control, c.flow_control);
        EXPECT_EQ(settings.fast_mode, c.fast_mode);
    }
}

TEST_F(OptionsTest, SwitchesAndNames) {
    ASSERT_EQ(run({"/c", "/b", "/r", "-Lchat$y.log", "/e"}), -1);
    EXPECT_EQ(settings.child_mode, 1);
    EXPECT_EQ(settings.debug_mode, 1);
    EXPECT_EQ(settings.skip_port_setup, 1);
    EXPECT_EQ(settings.log_name, "chat$y.log");  // no macro expansion
    // A bare /e leaves the directory empty; program_dir does not take its place.
    EXPECT_EQ(settings.log_dir, "");
    EXPECT_EQ(result, 6);
}

TEST_F(OptionsTest, SecondPassStopsAtTheFirstNonOption) {
    ASSERT_EQ(run({"/c", "name", "/r", "/x"}), -1);
    EXPECT_EQ(settings.child_mode, 1);
    EXPECT_EQ(settings.skip_port_setup, 0);
    // The index of "name". Parsing stopped there, so /r had no effect and the unknown /x raised no
    // error.
    EXPECT_EQ(result, 2);
}

TEST_F(OptionsTest, DebugIsHonouredAnywhere) {
    ASSERT_EQ(run({"line", "/b"}), -1);
    EXPECT_EQ(settings.debug_mode, 1);
}

struct ErrorCase {
    std::vector<const char*> args;
    const char* message;  // null: the usage text only
    int code;
    bool named = false;  // the option is named after the message
};

TEST_F(OptionsTest, ErrorsEndTheProgramWithTheirMessageAndCode) {
    // Help wins even after an unknown option, as in /x /?. Text may follow /? but not /h: /hx is
    // an unknown option.
    const ErrorCase cases[] = {
        {{"/s10"}, "S オプション - 速度指定が間違ってます"_sj, 255},
        {{"/s-1"}, "S オプション - 速度指定が間違ってます"_sj, 255},
        {{"/fz"}, "オプション F - フロー方法指定が間違っています"_sj, 255},
        {{"/f"}, "オプション F - フロー方法指定が間違っています"_sj, 255},
        {{"/x"}, "オプション指定が間違っています"_sj, 255, true},
        {{"/hx"}, "オプション指定が間違っています"_sj, 255, true},
        {{"/"}, "オプション指定が間違っています"_sj, 255, true},
        {{"/c", "-Q7"}, "オプション指定が間違っています"_sj, 255, true},
        {{"/?"}, nullptr, 0},
        {{"/h"}, nullptr, 0},
        {{"-H"}, nullptr, 0},
        {{"/x", "/?"}, nullptr, 0},
        {{"name", "/?anything"}, nullptr, 0},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Output piles up across cases, and an earlier ERROR would fail the help rows.
        machine.console.err.clear();
        EXPECT_EQ(run(c.args), c.code);
        const std::string& err = machine.console.err;
        // The option expected in the text is the last argument, so a named row must put its bad
        // option last.
        if (c.message && c.named) {
            // An unknown option is named on the line after the message.
            EXPECT_NE(err.find(std::string("ERROR: ") + c.message + " \n" + c.args.back() + "\n\n"),
                      std::string::npos)
                << err;
        } else if (c.message) {
            EXPECT_NE(err.find(std::string("ERROR: ") + c.message + " \n\n"), std::string::npos);
        } else {
            EXPECT_EQ(err.find("ERROR:"), std::string::npos);
        }
        EXPECT_NE(err.find(usage_text[0]), std::string::npos);
    }
}

}  // namespace
