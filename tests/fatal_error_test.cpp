// The fatal-error screen, the program entry and the configuration search.
#include "config/fatal_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/options.h"
#include "config/settings.h"
#include "core/program.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

using namespace std::string_literals;

namespace {

std::string usage_joined() {
    std::string s;
    for (int i = 0; *usage_text[i]; ++i) s += usage_text[i];
    return s;
}

TEST(FatalError, ScreenWithAMessage) {
    FakeMachine machine;
    EXPECT_EQ(exit_code_of([] { fatal_error("CFG : 異常項目が存在します"_sj, 10); }), 10);
    EXPECT_EQ(machine.console.out, "   Lantern ☆ Birds Net companion Ver 0.60β1\n\n"_sjv);
    std::string expected = std::string("\x1b[8m\x1b[>5h\x1b[8D\x1b[37m") + "\x1b[43m" + "\x1b[2J" +
                           "\x1b[37m" + "\x1b[31m" + "ERROR: " + "CFG : 異常項目が存在します"_sj + " \n\n" +
                           "\x1b[37m" + "\a" + usage_joined() + "\x1b[8m\x1b[>5l\x1b[8D\x1b[37m";
    EXPECT_EQ(machine.console.err, expected);
    // The banner comes after the clear and before the message.
    const std::string& both = machine.console.both;
    EXPECT_LT(both.find("\x1b[2J"), both.find("Lantern"));
    EXPECT_LT(both.find("Lantern"), both.find("ERROR: "));
}

// Where the error lies goes on the line after the message, in its colour,
// with control bytes made harmless; help shows no place.
TEST(FatalError, ThePlaceFollowsTheMessage) {
    FakeMachine machine;
    set_fatal_error_place("lbn.cfg:12: AEG\x1b[2J\tX\x7f");
    EXPECT_EQ(exit_code_of([] { fatal_error("CFG : 異常項目が存在します"_sj, 10); }), 10);
    EXPECT_NE(machine.console.err.find("\x1b[31mERROR: "s + "CFG : 異常項目が存在します"_sj +
                                       " \nlbn.cfg:12: AEG?[2J X?\n\n\x1b[37m\a"),
              std::string::npos)
        << machine.console.err;
    machine.console.err.clear();
    EXPECT_EQ(exit_code_of([] { fatal_error(nullptr, 0); }), 0);
    EXPECT_EQ(machine.console.err.find("lbn.cfg:12"), std::string::npos);
    set_fatal_error_place("");
    machine.console.err.clear();
    EXPECT_EQ(exit_code_of([] { fatal_error("x", 9); }), 9);
    EXPECT_NE(machine.console.err.find("ERROR: x \n\n\x1b[37m"), std::string::npos);
}

TEST(FatalError, HelpHasNoErrorLine) {
    FakeMachine machine;
    EXPECT_EQ(exit_code_of([] { fatal_error(nullptr, 0); }), 0);
    EXPECT_EQ(machine.console.err.find("ERROR"), std::string::npos);
    EXPECT_EQ(machine.console.err.find("\x1b[31m"), std::string::npos);
    EXPECT_NE(machine.console.err.find(usage_joined()), std::string::npos);
    EXPECT_EQ(usage_text[9][0], '\0');  // nine lines, then the end of the list
}

TEST(FatalError, UsageTextNeverNeedsAPause) {
    FakeMachine machine;
    exit_code_of([] { fatal_error("x", 9); });
    EXPECT_EQ(machine.console.err.find("more"), std::string::npos);
    EXPECT_EQ(machine.input.polls, 0);
}

TEST(FatalError, LongTextPausesEverySeventeenThenTwentyFourLines) {
    FakeMachine machine;
    std::vector<std::string> text;
    for (int i = 0; i < 50; ++i) text.push_back("line " + std::to_string(i) + "\n");
    std::vector<const char*> lines;
    for (auto& l : text) lines.push_back(l.c_str());
    lines.push_back("");
    machine.input.keys = {'a', 'b'};
    write_paged_lines(lines.data());
    const std::string& err = machine.console.err;
    const std::string more = ">>  --- more ---  <<\r                    \r";
    size_t first = err.find(more);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(err.substr(0, first).find("line 17"), std::string::npos);
    EXPECT_NE(err.substr(0, first).find("line 16\n"), std::string::npos);
    size_t second = err.find(more, first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(err.substr(first, second - first).find("line 40\n"), std::string::npos);
    EXPECT_EQ(err.substr(first, second - first).find("line 41"), std::string::npos);
    EXPECT_TRUE(machine.input.keys.empty());  // one key taken per pause
    EXPECT_NE(err.find("line 49\n"), std::string::npos);
}

TEST(FatalError, PauseEndsWhenInputHasEnded) {
    FakeMachine machine;  // no keys: wait_ready reports the input ended
    std::vector<std::string> text(30, "x\n");
    std::vector<const char*> lines;
    for (auto& l : text) lines.push_back(l.c_str());
    lines.push_back("");
    write_paged_lines(lines.data());
    EXPECT_NE(machine.console.err.find(">>  --- more ---  <<\r"), std::string::npos);
}

class ProgramEntryTest : public ::testing::Test {
protected:
    FakeMachine machine;
    // Runs the program entry; whenever the program waits for a key, the user
    // presses F10 or Y in turn (a box that waits for any key takes one), so a
    // run that reaches the main loop ends there.
    int run(std::vector<const char*> args) {
        machine.clock.on_idle = [this, f10 = true]() mutable {
            if (!machine.input.keys.empty()) return;
            if (f10)
                machine.input.keys.insert(machine.input.keys.end(), {0x00, 0x44});
            else
                machine.input.keys.push_back('y');
            f10 = !f10;
        };
        std::vector<char*> argv;
        for (const char* a : args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        return exit_code_of([&] { code = program_entry(static_cast<int>(args.size()), argv.data()); });
    }
    int code = -1;
};

// The message stays as it is; the line after it names the places searched.
TEST_F(ProgramEntryTest, MissingConfigurationEndsWith251BeforeStartUp) {
    const std::string message = "ERROR: "s + "CFG file をオープン出来ません(;_;)"_sj + " \n";
    EXPECT_EQ(run({"lbn"}), 251);
    EXPECT_NE(machine.console.err.find(message +
                                       "searched: /opt/lbn/bin/lbn.cfg, /home/user/.config/lbn/lbn.cfg\n\n"),
              std::string::npos)
        << machine.console.err;
    EXPECT_FALSE(machine.process.interrupt_ignored);
    machine.files.config_dir = "";
    machine.console.err.clear();
    EXPECT_EQ(run({"lbn"}), 251);
    EXPECT_NE(machine.console.err.find(message + "searched: /opt/lbn/bin/lbn.cfg\n\n"), std::string::npos)
        << machine.console.err;
}

TEST_F(ProgramEntryTest, ConfigurationBesideTheProgramComesFirst) {
    machine.files.files["/opt/lbn/bin/lbn.cfg"] = "RS_SPEED=2400\n";
    machine.files.files["/home/user/.config/lbn/lbn.cfg"] = "RS_SPEED=1200\n";
    EXPECT_EQ(run({"lbn"}), -1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(program_state.program_dir, "/opt/lbn/bin/");
    EXPECT_EQ(settings.rs_speed, 5);
    EXPECT_EQ(settings.log_dir, "/opt/lbn/bin/");
    EXPECT_TRUE(machine.process.interrupt_ignored);
}

TEST_F(ProgramEntryTest, UserConfigurationDirectoryIsTheFallback) {
    machine.files.files["/home/user/.config/lbn/lbn.cfg"] = "RS_SPEED=1200\r\nACA_MODE=ON\r\n";
    EXPECT_EQ(run({"lbn", "/s8"}), -1);
    EXPECT_EQ(settings.rs_speed, 8);  // the option overrides the file
    EXPECT_EQ(settings.aca_mode, 1);  // CR LF reads like LF
}

// Where the log goes when neither LOG_DIR nor /e says: beside the program
// with an lbn.cfg there, else the user's state directory, made when the log
// opens; the program's directory when there is no state directory.
TEST_F(ProgramEntryTest, TheLogsDirectoryFollowsTheConfiguration) {
    struct Case {
        const char* config;  // the lbn.cfg there is
        const char* text;
        const char* state_dir;
        std::vector<const char*> args;
        const char* log_dir;
        bool made;  // the log's directory is made
    };
    const std::string state = "/home/user/.local/state/lbn/";
    const Case cases[] = {
        {"/opt/lbn/bin/lbn.cfg", "", state.c_str(), {"lbn"}, "/opt/lbn/bin/", false},
        {"/home/user/.config/lbn/lbn.cfg", "", state.c_str(), {"lbn"}, state.c_str(), true},
        {"/home/user/.config/lbn/lbn.cfg", "LOG_DIR=/var/olt\n", state.c_str(), {"lbn"}, "/var/olt", false},
        {"/home/user/.config/lbn/lbn.cfg", "", state.c_str(), {"lbn", "/e/tmp/"}, "/tmp/", false},
        {"/home/user/.config/lbn/lbn.cfg", "", "", {"lbn"}, "/opt/lbn/bin/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + " " + c.text + " " + c.args.back());
        reset_program_state();
        reset_settings();
        machine.files = FakeFiles{};
        machine.files.state_dir = c.state_dir;
        machine.files.files[c.config] = c.text;
        EXPECT_EQ(run(c.args), -1);
        EXPECT_EQ(settings.log_dir, c.log_dir);
        EXPECT_EQ(machine.files.directories.count(state), c.made ? 1u : 0u);
        std::string dir = c.log_dir;
        if (dir.back() != '/') dir += '/';
        EXPECT_EQ(machine.files.files.count(dir + settings.log_name), 1u);
    }
}

// --help and --version are answered before the configuration is read (there
// is none here), on standard output, and nothing else happens.
TEST_F(ProgramEntryTest, HelpAndVersionNeedNoConfiguration) {
    machine.files.config_dir = "";
    std::string usage;
    for (int i = 0; *usage_text[i]; ++i) usage += usage_text[i];
    struct Case {
        std::vector<const char*> args;
        std::string out;
    };
    const Case cases[] = {
        {{"lbn", "--version"}, "lbn  Lantern ☆ Birds Net companion Ver 0.60β1\n"_sj},
        {{"lbn", "/s8", "demo", "--version", "--help"}, "lbn  Lantern ☆ Birds Net companion Ver 0.60β1\n"_sj},
        {{"lbn", "--help"}, usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        machine.console = FakeConsoleOutput{};
        EXPECT_EQ(run(c.args), -1);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(machine.console.out.starts_with(c.out));
        EXPECT_EQ(machine.console.err, "");
        EXPECT_EQ(machine.screen.opened, 0);
    }
    EXPECT_NE(machine.console.out.find("LBN_AMBIGUOUS_WIDTH"), std::string::npos);
}

// Something named lbn.cfg that cannot be read ends the search where it is,
// and the error says which and why.
TEST_F(ProgramEntryTest, ConfigurationThatCannotBeReadEndsTheSearchThere) {
    struct Case {
        const char* refused;
        const char* message;
    };
    const Case cases[] = {
        {"/opt/lbn/bin/lbn.cfg", " \nsearched: /opt/lbn/bin/lbn.cfg: Is a directory\n\n"},
        {"/home/user/.config/lbn/lbn.cfg",
         " \nsearched: /opt/lbn/bin/lbn.cfg, /home/user/.config/lbn/lbn.cfg: Is a directory\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        machine.files.files = {{"/home/user/.config/lbn/lbn.cfg", "RS_SPEED=1200\n"}};
        machine.files.unreadable = {{c.refused, "Is a directory"}};
        machine.console.err.clear();
        EXPECT_EQ(run({"lbn"}), 251);
        EXPECT_NE(machine.console.err.find("ERROR: "s + "CFG file をオープン出来ません(;_;)"_sj + c.message),
                  std::string::npos)
            << machine.console.err;
    }
}

// Arguments come in the locale's encoding and are held as Shift-JIS.
TEST_F(ProgramEntryTest, ArgumentsAreHeldAsShiftJis) {
    machine.files.files["/opt/lbn/bin/lbn.cfg"] = "";
    EXPECT_EQ(run({"lbn", "/e/tmp/ログ", "/lログ$m.log"}), -1);
    EXPECT_EQ(settings.log_dir, "/tmp/ログ"_sj);
    EXPECT_EQ(settings.log_name, "ログ$m.log"_sj);
}

TEST_F(ProgramEntryTest, ProgramWithoutDirectoryLooksInTheCurrentDirectory) {
    machine.files.program = "lbn";
    machine.files.config_dir = "";
    machine.files.files["lbn.cfg"] = "";
    EXPECT_EQ(run({"lbn"}), -1);
    EXPECT_EQ(program_state.program_dir, "");
}

TEST_F(ProgramEntryTest, AtMostTenArgumentsOf79BytesAreCopied) {
    machine.files.files["/opt/lbn/bin/lbn.cfg"] = "";
    std::string long_arg = "/l" + std::string(120, 'n');
    std::vector<const char*> args = {
        "lbn", long_arg.c_str(), "/c", "/b", "/c", "/c", "/c", "/c", "/c", "/c", "/x", "/x"};
    EXPECT_EQ(run(args), -1);  // the two /x beyond the table are never seen
    EXPECT_EQ(program_state.argument_count, 10);
    EXPECT_EQ(settings.log_name, std::string(77, 'n'));
    EXPECT_EQ(std::string(program_state.argument_table[1]).size(), 79u);
}

TEST_F(ProgramEntryTest, HelpExitsZeroWithTheUsageText) {
    machine.files.files["/opt/lbn/bin/lbn.cfg"] = "";
    EXPECT_EQ(run({"lbn", "/?"}), 0);
    EXPECT_NE(machine.console.err.find(usage_text[0]), std::string::npos);
}

// --config names the file read in place of the search; one that cannot be
// opened ends the program as a missing lbn.cfg does, naming it.
TEST_F(ProgramEntryTest, ConfigOptionChoosesTheFile) {
    machine.files.files["/opt/lbn/bin/lbn.cfg"] = "RS_SPEED=2400\n";
    machine.files.files["/srv/olt.cfg"] = "RS_SPEED=1200\n";
    EXPECT_EQ(run({"lbn", "--config", "/srv/olt.cfg", "/c", "demo"}), -1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(settings.rs_speed, 4);
    EXPECT_EQ(settings.child_mode, 1);  // the options after it are applied
    EXPECT_EQ(machine.lines.opened, "demo");
    EXPECT_EQ(settings.log_dir, "/home/user/.local/state/lbn/");

    const std::string message = "ERROR: "s + "CFG file をオープン出来ません(;_;)"_sj + " \n";
    machine.console = FakeConsoleOutput{};
    EXPECT_EQ(run({"lbn", "--config", "/srv/none.cfg"}), 251);
    EXPECT_NE(machine.console.err.find(message + "/srv/none.cfg\n\n"), std::string::npos)
        << machine.console.err;
    machine.files.unreadable = {{"/srv/olt.cfg", "Permission denied"}};
    machine.console = FakeConsoleOutput{};
    EXPECT_EQ(run({"lbn", "--config", "/srv/olt.cfg"}), 251);
    EXPECT_NE(machine.console.err.find(message + "/srv/olt.cfg: Permission denied\n\n"), std::string::npos)
        << machine.console.err;

    machine.console = FakeConsoleOutput{};
    EXPECT_EQ(run({"lbn", "--config"}), 255);
    EXPECT_NE(machine.console.err.find("ERROR: "s + "オプション指定が間違っています"_sj + " \n--config\n\n"),
              std::string::npos)
        << machine.console.err;
}

// --check reads the configuration it would use, says which, lists its
// reports as file:line: reason and ends with 0 when there are none, else 1,
// without the screen, the log or the line.
TEST_F(ProgramEntryTest, CheckReportsTheFileItWouldUse) {
    machine.files.state_dir = "";
    machine.files.files["/home/user/.config/lbn/lbn.cfg"] = "ACA_MODE=ON\naeg_mode=ID\nA_CUT-1=abc\n";
    machine.files.files["/srv/clean.cfg"] = "ACA_MODE=ON\n";
    struct Case {
        std::vector<const char*> args;
        int code;
        std::string out;
    };
    const Case cases[] = {
        {{"lbn", "--check"},
         1,
         "lbn --check: /home/user/.config/lbn/lbn.cfg\n"
         "/home/user/.config/lbn/lbn.cfg:2: unknown key \"aeg_mode\" (keys are upper case: AEG_MODE); "
         "unused\n"
         "/home/user/.config/lbn/lbn.cfg:3: A_CUT-1: \"abc\" is not a number; read as 0\n"
         "/home/user/.config/lbn/lbn.cfg: 2 lines are not taken as written\n"},
        {{"lbn", "--check", "/srv/clean.cfg", "demo"},
         0,
         "lbn --check: /srv/clean.cfg\n/srv/clean.cfg: every line is taken as written\n"},
        {{"lbn", "--config", "/srv/clean.cfg", "--check"},
         0,
         "lbn --check: /srv/clean.cfg\n/srv/clean.cfg: every line is taken as written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        machine.console = FakeConsoleOutput{};
        EXPECT_EQ(run(c.args), -1);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(machine.console.out, c.out);
        EXPECT_EQ(machine.console.err, "");
        EXPECT_EQ(machine.screen.opened, 0);
        EXPECT_EQ(machine.lines.opened, "");
        for (const auto& [path, text] : machine.files.files) EXPECT_FALSE(path.ends_with(".log")) << path;
    }
}

}  // namespace
