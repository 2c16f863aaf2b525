// Tests of the configuration reader: defaults, the line format, every key's
// parsing, the fatal errors and the settings-menu items it registers.
#include "config/config_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "charset/text_file.h"
#include "config/fatal_error.h"
#include "config/menu_items.h"
#include "config/settings.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

namespace {

// Fixture for the tests that read through a fake machine. Results are checked in the globals
// settings and menu_items, so the expectations rely on both starting from their defaults at the
// start of a read: one table case sets ACA_MODE to 1 and a later one expects 0. A loop over cases
// therefore builds a new FakeMachine per case, before it reads.
class ConfigReader : public ::testing::Test {
protected:
    // Supplies the clock and captures the console. A test that depends on the date must set
    // machine.clock.time before it reads, because the log name is built while reading.
    FakeMachine machine;

    // Reads the text as the host reads lbn.cfg; the exit code, -1 for none.
    int read(std::string_view file_bytes) {
        // Decoding turns the UTF-8 bytes of a test literal into the Shift-JIS that the settings
        // hold. Tests that build a TextFile straight from a literal skip this step.
        platform::TextFile file(platform::decode_text_file(file_bytes));
        // The return value of read_config is dropped here; a test that wants it calls read_config
        // directly.
        return exit_code_of([&] { read_config(file); });
    }
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

std::string repeat_lines(const std::string& line, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += line;
    return text;
}

// Calls read_config without exit_code_of so that its return value, 1 for a completed read, can be
// checked.
TEST_F(ConfigReader, EmptyFileGivesTheDefaults) {
    // A one-digit month and day show the zero padding: 5 March must give "olt0305.log", not
    // "olt35.log".
    machine.clock.time = {2001, 3, 5, 9, 0, 0};
    platform::TextFile file("");
    EXPECT_EQ(read_config(file), 1);
    // This is a position in the list of speeds, not a speed: counting from 0 in 75, 150, 300, 600,
    // 1200, 2400, 4800, 9600, the last one is 7, the value RS_SPEED=9600 stores too.
    EXPECT_EQ(settings.rs_speed, 7);
    EXPECT_EQ(settings.rs232c_channel, 2);
    EXPECT_EQ(settings.rs232c_irq, -1);
    EXPECT_EQ(settings.log_name, "olt0305.log");
    EXPECT_EQ(menu_items, nullptr);
    // A text key that was not given is nullopt, which is distinct from a key given with an empty
    // value.
    EXPECT_EQ(settings.a_cut_s, std::nullopt);
    EXPECT_TRUE(settings.teikei.empty());
}

// The clock is left at the fake's own date, 19 December. A file that sets other keys but no
// LOG_NAME still gets the dated default.
TEST_F(ConfigReader, DefaultLogNameUsesTodaysDate) {
    ASSERT_EQ(read("ACA_MODE=ON\n"), -1);
    EXPECT_EQ(settings.log_name, "olt1219.log");
}

// ---- Fatal errors ----

struct FatalCase {
    const char* file;
    int code;
    const char* message;  // Shift-JIS
};

// The exit codes fall into groups: 10 for a line without "=", 9 for a clock, redial or serial port
// value out of range, 3 for an unlisted speed and 251 for an unknown macro. Both the code and the
// message are checked, since several keys share code 9.
TEST_F(ConfigReader, EveryErrorEndsWithItsCodeAndMessage) {
    // The messages are compared as Shift-JIS bytes, the encoding in which they reach the fake
    // console.
    const char* no_equals = "CFG : 異常項目が存在します"_sj;
    const char* olt_place = "OLT_CLOCK : 位置指定が異常です"_sj;
    const char* now_place = "NOW_CLOCK : 位置指定が異常です"_sj;
    const char* now_style = "NOW_CLOCK : 時制指定が異常です"_sj;
    const char* redial_n = "AUTO_REDIAL_NUMBER : リダイアル回数指定が異常です"_sj;
    const char* redial_b = "AUTO_REDIAL_BET : リダイアル間隔指定が異常です"_sj;
    const char* board = "EXT_232C_BOARD : ボード指定が異常です"_sj;
    const char* channel = "232C_CHANNEL : 番号指定が異常です"_sj;
    const char* irq = "232C_IRQ : IRQ 番号指定が異常です"_sj;
    const char* speed = "CFG - \"RS_SPEED\" の要素異常です(--;)"_sj;
    const char* macro = "CFG - \"LOG_NAME\" : 未定義マクロが存在します"_sj;
    // Numbers are narrowed to 16 bits before the range check: 65535 becomes -1 and 65536 becomes
    // 0, and both are refused. NOW_CLOCK is checked digit by digit, place first: 31 fails on place
    // 3, 13 passes place 1 and fails on style 3, and 1 has a place but no style. In LOG_NAME a "$"
    // before a blank is refused, although a "$" at the very end is accepted.
    const FatalCase cases[] = {
        {"XYZ\n", 10, no_equals},
        {"TEIKEI=a\nXYZ", 10, no_equals},  // last line, no LF
        {"XYZ\nA=1\n", 10, no_equals},     // an "=" on a later line does not count
        {"OLT_CLOCK=3\n", 9, olt_place},
        {"OLT_CLOCK=-1\n", 9, olt_place},
        {"NOW_CLOCK=31\n", 9, now_place},
        {"NOW_CLOCK=\n", 9, now_place},
        {"NOW_CLOCK=13\n", 9, now_style},
        {"NOW_CLOCK=1\n", 9, now_style},
        {"AUTO_REDIAL_N=10001\n", 9, redial_n},
        {"AUTO_REDIAL_N=65535\n", 9, redial_n},  // -1 in 16 bits
        {"AUTO_REDIAL_B=6001\n", 9, redial_b},
        {"AUTO_REDIAL_B=-1\n", 9, redial_b},
        {"EXT_232C_BOARD=4\n", 9, board},
        {"232C_CHANNEL=0\n", 9, channel},
        {"232C_CHANNEL=\n", 9, channel},  // no digits is 0
        {"232C_CHANNEL=5\n", 9, channel},
        {"232C_CHANNEL=65536\n", 9, channel},  // 0 in 16 bits
        {"232C_IRQ=16\n", 9, irq},
        {"232C_IRQ=-2\n", 9, irq},
        {"RS_SPEED=14400\n", 3, speed},
        {"RS_SPEED=\n", 3, speed},
        {"RS_SPEED=-9600\n", 3, speed},
        {"LOG_NAME=$x.log\n", 251, macro},
        {"LOG_NAME=a$ b\n", 251, macro},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.file);
        // A new console per case keeps the message of an earlier case from satisfying the search
        // below.
        FakeMachine fresh;
        platform::TextFile file(c.file);
        EXPECT_EQ(exit_code_of([&] { read_config(file); }), c.code);
        EXPECT_NE(fresh.console.err.find(std::string("ERROR: ") + c.message), std::string::npos)
            << "stderr: " << fresh.console.err;
    }
}

// The line after the message names the file, the line's number and the
// line, counting lines (not the pieces a long line is read in) and showing
// control bytes as "?".
TEST_F(ConfigReader, AnErrorNamesTheFileAndTheLine) {
    // Read in two pieces, the second a comment for its leading blank.
    const std::string long_value = "TEIKEI=" + repeat('a', 248) + " more\n";
    // The file is a std::string here, not a const char*, because some cases are joined together at
    // run time.
    struct PlaceCase {
        std::string file;
        const char* place;
    };
    const PlaceCase cases[] = {
        {"TEIKEI=a\n\n; comment\nAEG_MODE ON\nXYZ\n", "lbn.cfg:4: AEG_MODE ON"},
        {"ACA_MODE=ON\r\nRS_SPEED=14400\r\n", "lbn.cfg:2: RS_SPEED=14400"},
        {"A=1\nOLT_CLOCK=7", "lbn.cfg:2: OLT_CLOCK=7"},
        {"NOW_CLOCK=31\t; two digits\n", "lbn.cfg:1: NOW_CLOCK=31 ; two digits"},
        {"LOG_NAME=\x1b[2J$x.log\n", "lbn.cfg:1: LOG_NAME=?[2J$x.log"},
        {long_value + "NOW_CLOCK=31\n", "lbn.cfg:2: NOW_CLOCK=31"},
        // The second piece of line 1 has no "=".
        {"TEIKEI=" + repeat('a', 260) + "\n", "lbn.cfg:1: aaaaaaaaaaaa"},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.file);
        FakeMachine fresh;
        platform::TextFile file(platform::decode_text_file(c.file));
        // The cases end with different codes, so this checks just that the read ended the program;
        // the place is what matters here.
        EXPECT_NE(exit_code_of([&] { read_config(file, "lbn.cfg"); }), -1);
        // The line end before the place and the empty line after it pin the whole text, so a wrong
        // line number or trailing bytes would fail the search.
        EXPECT_NE(fresh.console.err.find(std::string(" \n") + c.place + "\n\n"), std::string::npos)
            << "stderr: " << fresh.console.err;
    }
}

// The place shown with an error must be cleared once a read completes. Otherwise an unrelated
// fatal error later in the run would point at a configuration line.
TEST_F(ConfigReader, AFileReadWithoutErrorLeavesNoPlaceBehind) {
    platform::TextFile file("ACA_MODE=ON\n");
    ASSERT_EQ(exit_code_of([&] { read_config(file, "/home/user/.config/lbn/lbn.cfg"); }), -1);
    EXPECT_EQ(exit_code_of([] { fatal_error("x", 255); }), 255);
    // The blank line follows the message directly; a leftover place would stand between the two
    // line ends and break the match.
    EXPECT_NE(machine.console.err.find("ERROR: x \n\n"), std::string::npos) << machine.console.err;
}

TEST_F(ConfigReader, NothingAfterTheFailingLineIsRead) {
    EXPECT_EQ(read("ACA_MODE=ON\n232C_IRQ=16\nSBM_FLAG=ON\n"), 9);
    EXPECT_EQ(settings.aca_mode, 1);
    EXPECT_EQ(settings.sbm_flag, 0);
}

// ---- The line format ----

// One case of values: a file and a number read back from the settings.
struct ValueCase {
    const char* file;
    // A function instead of a member pointer lets one table read settings of different integer
    // types, or a computed value such as now_clock. Lambdas without captures convert to it.
    int (*field)();
    int expected;
};

int aca_mode() { return settings.aca_mode; }
int teikei_count() { return static_cast<int>(settings.teikei.size()); }

TEST_F(ConfigReader, CommentsKeysAndValuesFollowTheLineFormat) {
    // The line is split at its first "=", so "TEIKEI=a=b" is the key TEIKEI with the value "a=b",
    // and an empty value still adds an entry, giving a count of 2. "ON " with its blank matches no
    // keyword and leaves the mode at 0. A line with an unknown or empty key is skipped without an
    // error, as long as it has an "=".
    const ValueCase cases[] = {
        {"ACA_MODE=ON\n", aca_mode, 1},
        {"ACA_MODE=ON", aca_mode, 1},  // last line without LF
        {"ACA_MODE=ON\tTAB and comment\n", aca_mode, 1},
        {"ACA_MODE=ON \n", aca_mode, 0},  // the space belongs to the value
        {" ACA_MODE=ON\n", aca_mode, 0},
        {"\tACA_MODE=ON\n", aca_mode, 0},
        {";ACA_MODE=ON\n", aca_mode, 0},
        {"#ACA_MODE=ON\n", aca_mode, 0},
        {"\n\nACA_MODE=ON\n\n", aca_mode, 1},
        {"; no equals\nACA_MODE=ON\n", aca_mode, 1},  // comments need no "="
        {"# no equals\nACA_MODE=ON\n", aca_mode, 1},
        {"\tno equals\nACA_MODE=ON\n", aca_mode, 1},
        {"   \nACA_MODE=ON\n", aca_mode, 1},
        {"aca_mode=ON\n", aca_mode, 0},  // keys are case-sensitive
        {"ACA_MODE =ON\n", aca_mode, 0},
        {"ACA_MOD=ON\n", aca_mode, 0},  // compared in full
        {"ACA_MODEX=ON\n", aca_mode, 0},
        {"=ON\n", aca_mode, 0},
        {"XYZ=1\n", teikei_count, 0},
        {"TEIKEI=a=b\nTEIKEI=\n", teikei_count, 2},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.file);
        FakeMachine fresh;
        platform::TextFile file(c.file);
        EXPECT_EQ(exit_code_of([&] { read_config(file); }), -1);
        EXPECT_EQ(c.field(), c.expected);
        EXPECT_EQ(fresh.console.both, "");  // skipped lines say nothing
    }
}

TEST_F(ConfigReader, TextValuesKeepSpacesAndEqualsAndLoseTheTabComment) {
    // Four lines give three entries, because the leading blank turns the first line into a
    // comment. Blanks inside and at the end of a text are part of it; a tab ends it.
    ASSERT_EQ(read(" TEIKEI=indented\nTEIKEI=abc\tcomment\nTEIKEI=a b \nTEIKEI=x=y\n"), -1);
    ASSERT_EQ(settings.teikei.size(), 3u);
    EXPECT_EQ(settings.teikei[0], "abc");
    EXPECT_EQ(settings.teikei[1], "a b ");
    EXPECT_EQ(settings.teikei[2], "x=y");
}

TEST_F(ConfigReader, LongLineIsReadIn255BytePieces) {
    // The first piece holds "TEIKEI=" and 248 bytes; the rest has no "=".
    EXPECT_EQ(read("TEIKEI=" + repeat('x', 300) + "\n"), 10);
    // The first piece was stored before the second one ended the read with code 10: the 52 bytes
    // left of the 300 hold no "=".
    ASSERT_EQ(settings.teikei.size(), 1u);
    EXPECT_EQ(settings.teikei[0], repeat('x', 248));
}

TEST_F(ConfigReader, EachPieceIsALineOfItsOwn) {
    // A 255-byte piece followed by its LF alone: the LF is an empty line.
    ASSERT_EQ(read("TEIKEI=" + repeat('x', 248) + "\nTEIKEI=b\n"), -1);
    // "TEIKEI=" and 248 bytes make exactly 255, so the LF is left for the next piece. It counts as
    // an empty line, which is skipped; if it were taken as a line without "=", the read would end
    // with code 10.
    ASSERT_EQ(settings.teikei.size(), 2u);
    EXPECT_EQ(settings.teikei[0], repeat('x', 248));
    EXPECT_EQ(settings.teikei[1], "b");

    // The second piece of a long line is a key line of its own.
    FakeMachine fresh;
    // The first 255 bytes stop just before "ACA_MODE", so the remainder of the same line is parsed
    // as a complete key line and takes effect.
    ASSERT_EQ(read("TEIKEI=" + repeat('y', 248) + "ACA_MODE=ON\n"), -1);
    EXPECT_EQ(settings.aca_mode, 1);
    EXPECT_EQ(settings.teikei[0], repeat('y', 248));
}

// The CR has to be gone before values are compared or stored: "ON\r" would match no keyword, and
// the texts would keep a stray byte at their end.
TEST_F(ConfigReader, CrLfFileReadsLikeLf) {
    ASSERT_EQ(read("ACA_MODE=ON\r\nTEIKEI=abc\r\nA_CUT-S=m\r\n"), -1);
    EXPECT_EQ(settings.aca_mode, 1);
    ASSERT_EQ(settings.teikei.size(), 1u);
    EXPECT_EQ(settings.teikei[0], "abc");
    EXPECT_EQ(settings.a_cut_s, "m");
}

TEST_F(ConfigReader, Utf8FileStoresShiftJis) {
    // The input is UTF-8, while the expected values below are Shift-JIS literals. The SBM line
    // also shows that the pattern and the replies are still split correctly at their commas with
    // Japanese text in them.
    ASSERT_EQ(read("TEIKEI=こんにちは☆\r\nATH_E=さん\r\nSBM=W,おはよ,おはよう～\n"), -1);
    EXPECT_EQ(settings.teikei[0], "こんにちは☆"_sjv);
    EXPECT_EQ(settings.ath_e, std::string("さん"_sj));
    ASSERT_EQ(settings.sbm.size(), 1u);
    EXPECT_EQ(settings.sbm[0].pattern, "おはよ"_sjv);
    EXPECT_EQ(settings.sbm[0].replies, "おはよう～"_sjv);
}

// ---- Numbers and keywords ----

int now_clock() { return settings.now_clock_place * 10 + settings.now_clock_style; }

// Numbers skip a leading blank, accept a sign and stop at the first other byte, so " +4th" is 4.
// They wrap at 16 bits: 65537 gives 1 and 70000 gives 4464. RS_SPEED is compared without that
// narrowing, or 38400 could not match. An unknown keyword keeps the earlier value. The accepted
// spellings depend on the key: ACA_MODE takes "on" but W_OTIME_MODE does not.
TEST_F(ConfigReader, NumberAndKeywordKeysStoreTheirValues) {
    // The NOW_CLOCK cases at the end depend on line order. When NOW_CLOCK is read and asks for the
    // place OLT_CLOCK already holds, it moves to the other one: OLT_CLOCK=1 then NOW_CLOCK=11
    // gives 21, and OLT_CLOCK=2 then 21 gives 11. In the reverse order nothing moves, and both
    // stay at place 1. A style of 0 clears the place too, so 10 reads back as 0.
    const ValueCase cases[] = {
        {"232C_CHANNEL=65537\n", [] { return int{settings.rs232c_channel}; }, 1},  // wraps to 1
        {"232C_CHANNEL= +4th\n", [] { return int{settings.rs232c_channel}; }, 4},
        {"232C_IRQ=3\n232C_IRQ=-1\n", [] { return int{settings.rs232c_irq}; }, -1},
        {"232C_IRQ=15\n", [] { return int{settings.rs232c_irq}; }, 15},
        {"EXT_232C_BOARD=3\n", [] { return int{settings.ext_232c_board}; }, 3},
        {"AUTO_REDIAL_N=10000\n", [] { return int{settings.auto_redial_n}; }, 10000},
        {"AUTO_REDIAL_B=6000\n", [] { return int{settings.auto_redial_b}; }, 6000},
        {"OLT_CLOCK=2\nOLT_CLOCK=\n", [] { return int{settings.olt_clock}; }, 0},
        {"A_CUT-1=70000\n", [] { return int{settings.a_cut_1}; }, 4464},
        {"A_CUT-2=-5\n", [] { return int{settings.a_cut_2}; }, -5},
        {"BACK_LINES=1000x\n", [] { return int{settings.back_lines}; }, 1000},
        {"RS_SPEED=75\n", [] { return int{settings.rs_speed}; }, 0},
        {"RS_SPEED=9600\n", [] { return int{settings.rs_speed}; }, 7},
        {"RS_SPEED=38400\n", [] { return int{settings.rs_speed}; }, 9},  // beyond 16 bits
        {"TEIKEI_MACRO=ON\n", [] { return int{settings.teikei_macro}; }, 1},
        {"TEIKEI_MACRO=on\nTEIKEI_MACRO=off\n", [] { return int{settings.teikei_macro}; }, 0},
        {"ACA_MODE=On\n", aca_mode, 0},
        {"ACA_MODE=on\n", aca_mode, 1},
        {"ACA_MODE=ON\nACA_MODE=yes\n", aca_mode, 1},
        {"ACA_RES_MODE=on\n", [] { return int{settings.aca_res_mode}; }, 1},
        {"SBM_FLAG=ON\n", [] { return int{settings.sbm_flag}; }, 1},
        {"BACK_MEM_DA=on\n", [] { return int{settings.back_mem_da}; }, 1},
        {"W_OTIME_MODE=on\n", [] { return int{settings.w_otime_mode}; }, 0},
        {"W_OTIME_MODE=ON\n", [] { return int{settings.w_otime_mode}; }, 1},
        {"W_OTIME_MODE=ON\nW_OTIME_MODE=OFF\n", [] { return int{settings.w_otime_mode}; }, 0},
        {"AEG_MODE=HANDLE\n", [] { return int{settings.aeg_mode}; }, 1},
        {"AEG_MODE=ID\n", [] { return int{settings.aeg_mode}; }, 2},
        {"AEG_MODE=ID\nAEG_MODE=handle\n", [] { return int{settings.aeg_mode}; }, 2},
        {"AEG_MODE=ID\nAEG_MODE=OFF\n", [] { return int{settings.aeg_mode}; }, 0},
        {"JIHO_MODE=TELL_MSG\n", [] { return int{settings.jiho_mode}; }, 1},
        {"JIHO_MODE=W_LOCAL\n", [] { return int{settings.jiho_mode}; }, 2},
        {"BACK_MEMORY=EMS\n", [] { return int{settings.back_memory}; }, 1},
        {"BACK_MEMORY=XMS\n", [] { return int{settings.back_memory}; }, 2},
        {"BACK_MEMORY=XMS\nBACK_MEMORY=MAIN\n", [] { return int{settings.back_memory}; }, 0},
        {"NOW_CLOCK=12\n", now_clock, 12},
        {"NOW_CLOCK=21\n", now_clock, 21},
        {"NOW_CLOCK=02\n", now_clock, 2},
        {"NOW_CLOCK=22\nNOW_CLOCK=10\n", now_clock, 0},  // style 0: no clock
        {"NOW_CLOCK=219\n", now_clock, 21},              // only two bytes count
        {"OLT_CLOCK=1\nNOW_CLOCK=11\n", now_clock, 21},
        {"NOW_CLOCK=11\nOLT_CLOCK=1\n", now_clock, 11},
        {"OLT_CLOCK=2\nNOW_CLOCK=21\n", now_clock, 11},
        {"OLT_CLOCK=2\nNOW_CLOCK=12\n", now_clock, 12},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.file);
        FakeMachine fresh;
        platform::TextFile file(c.file);
        EXPECT_EQ(exit_code_of([&] { read_config(file); }), -1);
        EXPECT_EQ(c.field(), c.expected);
    }
}

TEST_F(ConfigReader, JihoKindTakesKindAndMinutes) {
    struct Case {
        const char* file;
        int kind;
        int minutes;
    };
    // The two parts are stored independently. After "CLOCK,15", the line "clock,5" has an unknown
    // keyword, so the kind stays 1, yet the minutes become 5. A missing or empty number of minutes
    // is stored as 0 and does not keep the earlier one.
    const Case cases[] = {
        {"JIHO_KIND=B_TIME,30\n", 2, 30},
        {"JIHO_KIND=CLOCK,15\n", 1, 15},
        {"JIHO_KIND=CLOCK\n", 1, 0},  // no comma: no minutes
        {"JIHO_KIND=CLOCK,15\nJIHO_KIND=clock,5\n", 1, 5},
        {"JIHO_KIND=B_TIME,30\nJIHO_KIND=OFF,\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FakeMachine fresh;
        platform::TextFile file(c.file);
        EXPECT_EQ(exit_code_of([&] { read_config(file); }), -1);
        EXPECT_EQ(settings.jiho_kind, c.kind);
        EXPECT_EQ(settings.jiho_minutes, c.minutes);
    }
}

// ---- Texts and lists ----

TEST_F(ConfigReader, TextKeysReplaceTheirEarlierCopy) {
    struct Case {
        const char* key;
        // A pointer to member names the setting without binding to an object, so the table can be
        // built before the file is read.
        std::optional<std::string> Settings::*field;
    };
    const Case cases[] = {
        {"A_CUT-S", &Settings::a_cut_s},
        {"ATH_E", &Settings::ath_e},
        {"JIHO_CLOCK_MSG", &Settings::jiho_clock_msg},
        {"JIHO_TIME_MSG", &Settings::jiho_time_msg},
        {"W_OTIME_FILE", &Settings::w_otime_file},
        {"AUTO_MODEM_INIT", &Settings::auto_modem_init},
        {"AUTO_ID", &Settings::auto_id},
        {"AUTO_PW", &Settings::auto_pw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        FakeMachine fresh;
        std::string key = c.key;
        // The shorter value comes first, so a reader that appended, or that kept the first copy,
        // would fail the comparison.
        ASSERT_EQ(read(key + "=first\n" + key + "=second one\n"), -1);
        EXPECT_EQ(settings.*c.field, "second one");
    }
}

// A copy of the texts of one of the lists of settings.
template <auto List>
std::vector<std::string> texts_of() {
    // List is a member pointer given as a template argument, so each instantiation is a plain
    // function that fits the table below. The result is a copy, independent of later changes to
    // settings.
    return {(settings.*List).begin(), (settings.*List).end()};
}

// Unlike the single text keys, a repeated list key appends until the list is full. Further entries
// are dropped without an error or any output, and the earlier ones stay.
TEST_F(ConfigReader, ListKeysFillTheirSlotsAndDropTheRest) {
    struct Case {
        const char* key;
        std::vector<std::string> (*texts)();
        std::size_t capacity;
    };
    const Case cases[] = {
        {"TEIKEI", texts_of<&Settings::teikei>, 100},
        {"AEG_STR_1", texts_of<&Settings::aeg_str_1>, 15},
        {"AEG_STR_2", texts_of<&Settings::aeg_str_2>, 15},
        {"AEG_STR_3", texts_of<&Settings::aeg_str_3>, 15},
        {"AEG_STR_BACK", texts_of<&Settings::aeg_str_back>, 15},
        {"AUTO_AP_TEL", texts_of<&Settings::auto_ap_tel>, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        FakeMachine fresh;
        std::string file;
        // Writes one entry more than fits: for a capacity of 15 the file holds t1 to t16, and the
        // last text stored must be t15.
        for (std::size_t i = 1; i <= c.capacity + 1; ++i)
            file += std::string(c.key) + "=t" + std::to_string(i) + "\n";
        ASSERT_EQ(read(file), -1);
        std::vector<std::string> got = c.texts();
        // This has to stop the test on failure, since front and back of an empty vector are
        // undefined.
        ASSERT_EQ(got.size(), c.capacity);
        EXPECT_EQ(got.front(), "t1");
        EXPECT_EQ(got.back(), "t" + std::to_string(c.capacity));
        EXPECT_EQ(fresh.console.both, "");
    }
}

TEST_F(ConfigReader, SbmLinesBecomeRulesInFileOrder) {
    // The first byte of the value is the match letter, the pattern starts at the third byte and
    // runs to the next comma, and the rest is kept as one text, so "hi!,hey there" is not split
    // here. Even the empty value adds a rule, with a match of '\0', so the count equals the number
    // of SBM lines.
    ASSERT_EQ(read("SBM=A,hello,hi!,hey there\nSBM=W,abc\nSBM=T,,x\nSBM=F\nSBM=\n"), -1);
    struct Rule {
        char match;
        const char* pattern;
        const char* replies;
    };
    const Rule expected[] = {
        {'A', "hello", "hi!,hey there"},
        {'W', "abc", ""},  // no second comma: no replies
        {'T', "", "x"},
        {'F', "", ""},  // shorter than two bytes
        {'\0', "", ""},
    };
    // Guards the indexing in the loop, which runs over the expected rules.
    ASSERT_EQ(settings.sbm.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(settings.sbm[i].match, expected[i].match);
        EXPECT_EQ(settings.sbm[i].pattern, expected[i].pattern);
        EXPECT_EQ(settings.sbm[i].replies, expected[i].replies);
    }
}

// A name without macros gets no date added, and the directory keeps its trailing slash.
TEST_F(ConfigReader, LogDirAndLogNameAreTakenAsTheyStand) {
    ASSERT_EQ(read("LOG_DIR=/var/log/lbn/\nLOG_NAME=chat.txt\n"), -1);
    EXPECT_EQ(settings.log_dir, "/var/log/lbn/");
    EXPECT_EQ(settings.log_name, "chat.txt");
}

TEST_F(ConfigReader, LogNameExpandsDateMacros) {
    struct Case {
        platform::DateTime today;
        const char* value;
        const char* expected;
    };
    // The year is cut to two digits and padded, so 2005 gives "05"; upper and lower case letters
    // mean the same. "$$" yields one "$" that is not scanned again, so "$$m" becomes "$m" and not
    // a month. A single "$" at the very end stands for itself.
    const Case cases[] = {
        {{1996, 12, 19}, "olt$m$d.log", "olt1219.log"},
        {{1996, 12, 19}, "$y$m$d.txt", "961219.txt"},
        {{1996, 12, 19}, "$Y$M$D", "961219"},
        {{2005, 3, 7}, "$y-$M-$D", "05-03-07"},
        {{1996, 12, 19}, "a$$b$", "a$b$"},
        {{1996, 12, 19}, "$$m", "$m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        FakeMachine fresh;
        // Must come before the read: the macros are expanded while the line is read, and
        // settings.log_name holds the finished name.
        fresh.clock.time = c.today;
        ASSERT_EQ(read(std::string("LOG_NAME=") + c.value + "\n"), -1);
        EXPECT_EQ(settings.log_name, c.expected);
    }
}

// ---- Menu items ----

struct ExpectedItem {
    const char* label;
    // For keyword items this is an index into the choices. For number items it is the number
    // itself: A_CUT-1=20 gives 20 although its item has three choices.
    int16_t value;
    std::vector<std::string> choices;
    MenuApply apply;
};

// Compares the registered item list with the expected items, in order.
void expect_menu(const std::vector<ExpectedItem>& expected) {
    MenuItem* item = menu_items;
    // Follows one item behind, so the walk checks the back links as well as the forward ones; the
    // first item must have a null prev.
    MenuItem* prev = nullptr;
    for (const ExpectedItem& e : expected) {
        // Stops before a null item is dereferenced when the list is too short. It leaves this
        // function but not the calling test, which goes on.
        ASSERT_NE(item, nullptr) << "missing " << e.label;
        EXPECT_EQ(item->label, e.label);
        EXPECT_EQ(item->value, e.value) << e.label;
        EXPECT_EQ(item->choices, e.choices) << e.label;
        // Holds the index of the last choice, not the count: two choices give 1.
        EXPECT_EQ(item->last_choice, static_cast<int16_t>(e.choices.size() - 1)) << e.label;
        EXPECT_EQ(item->apply, e.apply) << e.label;
        EXPECT_EQ(item->prev, prev);
        prev = item;
        item = item->next;
    }
    EXPECT_EQ(item, nullptr) << "more items than expected";
}

// The order matters, because the stored 0 and 1 are indexes into it: 0 selects "disabled" and 1
// "enabled".
const std::vector<std::string> OFF_ON = {"無効"_sj, "有効"_sj};

// An item is registered after its line has been applied, so it carries the new value. Turning a
// feature off registers an item too, as SBM_FLAG=OFF shows, and JIHO_KIND adds two: one for the
// kind and one for the minutes.
TEST_F(ConfigReader, EachRegisteringKeyAddsItsItems) {
    struct Case {
        const char* file;
        std::vector<ExpectedItem> items;
    };
    const Case cases[] = {
        {"AEG_MODE=ID\n",
         {{"自動挨拶機能"_sj, 2, {"無効"_sj, "Handle check mode", "ID check mode"}, apply_aeg_mode}}},
        {"A_CUT-1=20\n", {{"無入力回線切断"_sj, 20, {"\\0", "分"_sj, "1"}, apply_a_cut_1}}},
        {"A_CUT-2=90\n", {{"一定時間回線切断"_sj, 90, {"\\0", "分"_sj, "5"}, apply_a_cut_2}}},
        {"ACA_MODE=ON\n", {{"Auto-/CA 機能"_sj, 1, OFF_ON, apply_aca_mode}}},
        {"ACA_RES_MODE=on\n", {{"Auto-/CA res 機能"_sj, 1, OFF_ON, apply_aca_res_mode}}},
        {"JIHO_MODE=W_LOCAL\n",
         {{"時報告知機能"_sj,
           2,
           {"無効"_sj, "MSG として送信"_sj, "ログに直接書き込み"_sj},
           apply_jiho_mode}}},
        {"JIHO_KIND=CLOCK,15\n",
         {{"時報発信条件"_sj,
           1,
           {"停止"_sj, "時計の定時"_sj, "Ｌ☆ＢＮ起動開始からの時間"_sj},
           apply_jiho_kind},
          {"時報単位分"_sj, 15, {"\\0", "分間隔"_sj, "1", "60"}, apply_jiho_minutes}}},
        {"W_OTIME_MODE=ON\n", {{"利用時間記録機能"_sj, 1, OFF_ON, apply_w_otime_mode}}},
        {"SBM_FLAG=OFF\n", {{"SBM 機能"_sj, 0, OFF_ON, apply_sbm_flag}}},
        // An unrecognised keyword registers the value as it stands.
        {"ACA_MODE=ON\nACA_MODE=maybe\n",
         {{"Auto-/CA 機能"_sj, 1, OFF_ON, apply_aca_mode}, {"Auto-/CA 機能"_sj, 1, OFF_ON, apply_aca_mode}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FakeMachine fresh;
        platform::TextFile file(c.file);
        ASSERT_EQ(exit_code_of([&] { read_config(file); }), -1);
        expect_menu(c.items);
    }
}

// TEIKEI and RS_SPEED lie between the registering keys and must leave no gap or extra item. The
// two items of JIHO_KIND stay together, ahead of the SBM_FLAG item.
TEST_F(ConfigReader, MenuFollowsTheOrderOfTheFile) {
    ASSERT_EQ(read("TEIKEI=a\nJIHO_KIND=B_TIME,30\nRS_SPEED=9600\nSBM_FLAG=ON\n"), -1);
    expect_menu({
        {"時報発信条件"_sj, 2, {"停止"_sj, "時計の定時"_sj, "Ｌ☆ＢＮ起動開始からの時間"_sj}, apply_jiho_kind},
        {"時報単位分"_sj, 30, {"\\0", "分間隔"_sj, "1", "60"}, apply_jiho_minutes},
        {"SBM 機能"_sj, 1, OFF_ON, apply_sbm_flag},
    });
}

TEST_F(ConfigReader, RepeatedKeyGivesOneItemEach) {
    ASSERT_EQ(read("SBM_FLAG=ON\nSBM_FLAG=OFF\n"), -1);
    // Items are not merged by key, and the first one keeps the value of its own line: it still
    // says 1 although the setting has ended at 0.
    expect_menu({
        {"SBM 機能"_sj, 1, OFF_ON, apply_sbm_flag},
        {"SBM 機能"_sj, 0, OFF_ON, apply_sbm_flag},
    });
    EXPECT_EQ(settings.sbm_flag, 0);
}

TEST_F(ConfigReader, FileWithoutRegisteringKeysGivesNoMenu) {
    // Looking like a switch is not enough to register: BACK_MEM_DA takes ON but adds no item. SBM
    // adds none either, unlike SBM_FLAG.
    ASSERT_EQ(read("TEIKEI=a\nBACK_MEM_DA=ON\nRS_SPEED=9600\nNOW_CLOCK=11\nSBM=A,x,y\n"), -1);
    EXPECT_EQ(menu_items, nullptr);
}

// ---- Reports ----

// The reports of reading the text with a report list: "line: reason" each.
std::vector<std::string> reports_of(std::string_view file_bytes) {
    // Built here because the ConfigReports tests use no fixture. It also gives every call an empty
    // console and its own starting state.
    FakeMachine fresh;
    platform::TextFile file(platform::decode_text_file(file_bytes));
    std::vector<ConfigReport> reports;
    // With a report list, a line that would otherwise be fatal is recorded and the read goes on to
    // the end, so the exit code must be -1 for refused lines as well.
    EXPECT_EQ(exit_code_of([&] { read_config(file, "lbn.cfg", &reports); }), -1)
        << "a report list never ends";
    // Reports go to the list alone; nothing may be printed in addition.
    EXPECT_EQ(fresh.console.both, "");
    std::vector<std::string> texts;
    for (const ConfigReport& r : reports) texts.push_back(std::to_string(r.line) + ": " + r.reason);
    return texts;
}

struct ReportCase {
    std::string file;
    // In the order they are made. One line can give several, and an empty list means the file must
    // be taken without remark.
    std::vector<std::string> reports;
};

// Each line the reader does not take as written is reported with its line
// and what the reader did; lines it would refuse are reported and skipped.
TEST(ConfigReports, EachLineNotTakenAsWrittenSaysWhatTheReaderDid) {
    // Follows the reason in each report of a refused line. The exit code and the message in
    // brackets are those the same line gives when it is read without a list.
    const std::string refused = "; refused: lbn ends here with exit code ";
    const ReportCase cases[] = {
        {"AEG_MODE=YES\n", {"1: AEG_MODE: \"YES\" is not one of HANDLE, ID, OFF; kept at OFF"}},
        {"AEG_MODE=ID\nAEG_MODE=id\n", {"2: AEG_MODE: \"id\" is not one of HANDLE, ID, OFF; kept at ID"}},
        {"ACA_MODE=ON \n", {"1: ACA_MODE: \"ON \" ends in a blank, so it is not ON; kept at OFF"}},
        {"W_OTIME_MODE=on\n", {"1: W_OTIME_MODE: \"on\" is not one of ON, OFF; kept at OFF"}},
        {"BACK_MEMORY=XMS\nBACK_MEMORY=UMB\n",
         {"2: BACK_MEMORY: \"UMB\" is not one of MAIN, EMS, XMS; kept at XMS"}},
        {"A_CUT-1=abc\n", {"1: A_CUT-1: \"abc\" is not a number; read as 0"}},
        {"A_CUT-2=12min\n", {"1: A_CUT-2: \"12min\" is not a number; read as 12"}},
        {"BACK_LINES=70000\n", {"1: BACK_LINES: 70000 does not fit in 16 bits; read as 4464"}},
        {"JIHO_KIND=CLOCK\n", {"1: JIHO_KIND: no \",minutes\"; the minutes are 0"}},
        {"JIHO_KIND=HOURLY,x\n",
         {"1: JIHO_KIND: \"HOURLY\" is not one of CLOCK, B_TIME, OFF; kept at OFF",
          "1: JIHO_KIND: \"x\" is not a number; read as 0"}},
        {"aeg_mode=ID\n", {"1: unknown key \"aeg_mode\" (keys are upper case: AEG_MODE); unused"}},
        {"ACA_MODE =ON\n", {"1: unknown key \"ACA_MODE \" (a blank before \"=\"); unused"}},
        {"XYZ=1\n=ON\n", {"1: unknown key \"XYZ\"; unused", "2: no key before \"=\"; unused"}},
        {" TEIKEI=abc\n; TEIKEI=abc\n\tno key\n",
         {"1: TEIKEI: begins with a blank, so it is read as a comment; unused"}},
        {"ATH_E=kun\nTEIKEI=a\nATH_E=san\n", {"3: ATH_E: set again; the value of line 1 is unused"}},
        {"SBM=X,hi,hello\nSBM=W,hi\n",
         {"1: SBM: \"X\" is not one of F, T, A, W; the rule never matches",
          "2: SBM: no \",\" before the replies; the rule has none"}},
        {"NOW_CLOCK=110\n", {"1: NOW_CLOCK: only the first two digits count; \"0\" is unused"}},
        {"232C_IRQ=16\nACA_MODE=ON\n",
         {"1: 232C_IRQ: 16 is outside -1..15" + refused + "9 (" + "232C_IRQ : IRQ 番号指定が異常です"_sj +
          ")"}},
        {"232C_CHANNEL=\n",
         {"1: 232C_CHANNEL: \"\" is not a number; read as 0",
          "1: 232C_CHANNEL: 0 is outside 1..4" + refused + "9 (" + "232C_CHANNEL : 番号指定が異常です"_sj +
              ")"}},
        {"NOW_CLOCK=31\n",
         {"1: NOW_CLOCK: the place \"3\" is not 0, 1 or 2" + refused + "9 (" +
          "NOW_CLOCK : 位置指定が異常です"_sj + ")"}},
        {"RS_SPEED=14400\n",
         {"1: RS_SPEED: 14400 is not one of 75, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400" +
          refused + "3 (" + "CFG - \"RS_SPEED\" の要素異常です(--;)"_sj + ")"}},
        {"LOG_NAME=$x.log\n",
         {"1: LOG_NAME: \"$x\" is not one of the macros $Y $M $D $$" + refused + "251 (" +
          "CFG - \"LOG_NAME\" : 未定義マクロが存在します"_sj + ")"}},
        {"TEIKEI=a\nXYZ\nACA_MODE=YES\n",
         {"2: no \"=\" in a line that is not a comment" + refused + "10 (" + "CFG : 異常項目が存在します"_sj +
              ")",
          "3: ACA_MODE: \"YES\" is not one of ON, on, OFF, off; kept at OFF"}},
        {"TEIKEI=" + repeat('a', 248) + " more\n",
         {"1: longer than 254 bytes; the rest is read as a line of its own"}},
        {"TEIKEI=" + repeat('a', 247) + "\n", {}},
        {repeat('\n', 2) + repeat_lines("AEG_STR_1=hi\n", 16),
         {"18: AEG_STR_1: all 15 places are taken; dropped"}},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.file);
        // Compares whole vectors, so a missing, extra or reordered report fails as surely as a
        // wrong text.
        EXPECT_EQ(reports_of(c.file), c.reports);
    }
}

// A report list changes nothing the file sets, nor the menu it builds; the
// line after a refused one is read.
TEST(ConfigReports, ReadingWithReportsSetsWhatTheFileSets) {
    FakeMachine machine;
    platform::TextFile file("AEG_MODE=ID\n232C_IRQ=16\nA_CUT-1=abc\nSBM_FLAG=ON\n");
    std::vector<ConfigReport> reports;
    ASSERT_EQ(read_config(file, "lbn.cfg", &reports), 1);
    EXPECT_EQ(settings.aeg_mode, 2);
    // The refused 16 is not stored, so the default stays.
    EXPECT_EQ(settings.rs232c_irq, -1);
    EXPECT_EQ(settings.sbm_flag, 1);
    int items = 0;
    for (const MenuItem* item = menu_items; item; item = item->next) ++items;
    // AEG_MODE, A_CUT-1 and SBM_FLAG add one item each. A_CUT-1=abc is reported, but it is still
    // applied as 0 and still registers.
    EXPECT_EQ(items, 3);
    EXPECT_EQ(reports.size(), 2u);
    // Without the list the same file ends at the refused line, as before.
    platform::TextFile again("232C_IRQ=16\n");
    EXPECT_EQ(exit_code_of([&] { read_config(again); }), 9);
}

// A file every line of which is taken as written gives no report: the
// example configuration, and the edge of every range.
TEST(ConfigReports, ACleanFileGivesNone) {
    // LBN_SOURCE_DIR has to be a string literal set by the build, since it is joined to the path
    // at compile time. Binary mode hands the bytes over unchanged, line ends included.
    std::ifstream example(LBN_SOURCE_DIR "/examples/lbn.cfg", std::ios::binary);
    // Without this stop, a file that cannot be opened would read as empty, give no reports and let
    // the test pass.
    ASSERT_TRUE(example);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
    EXPECT_EQ(reports_of(bytes), std::vector<std::string>{});
    // Covers values at the limits: -1 is the lowest IRQ, 4 the highest channel and 32767 the
    // largest number that fits in signed 16 bits. A blank before a number and a tab comment after
    // it are taken as written, as are a blank at the end of a text and a final "$".
    EXPECT_EQ(reports_of("232C_IRQ=-1\n232C_CHANNEL=4\nA_CUT-1= 30\tminutes\nBACK_LINES=32767\nTEIKEI=a b \n"
                         "ACA_MODE=on\nJIHO_KIND=B_TIME,30\nNOW_CLOCK=10\nLOG_NAME=a$$b$\nRS_SPEED=38400\n"),
              std::vector<std::string>{});
}

}  // namespace
