// Sending a text file and the fixed phrases, on a line in memory whose far
// end echoes as the host does: the lines of a file as they go out (line ends,
// an over-long line, a UTF-8 file), each only after the echo of the one
// before, the echo shown and logged; ESC at the prompt, while sending and
// while the line takes nothing; a file that cannot be opened. Which phrases
// are macros and what the others paste, by characters; a phrase pasted at
// the cursor and held to the input line's room, or run as a send macro
// under its notice; the window left with ESC or on an empty list, and the
// help pager closed when the window opens over it.
#include "core/text_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "charset/encoding.h"
#include "config/settings.h"
#include "console/machine.h"
#include "core/main_loop.h"
#include "machine/host_machine.h"
#include "receive/key_input.h"
#include "receive/timers.h"
#include "tests/command_bench.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"
#include "views/dialogs.h"
#include "views/line_editor.h"
#include "views/pager.h"

namespace {

constexpr int ESC = 0x1B;
const std::string PROMPT = "SEND-TXT : 送信するファイル名を入力して下さい"_sj;
const std::string SENDING = "SEND-TXT : send.txt を送信中です"_sj;

class SendTextFile : public ::testing::Test {
protected:
    // F7 answered with the name and Enter; what reached the far end.
    std::string send(const std::string& name = "send.txt") {
        bench.run({keys_of(name, {KEY_ENTER})}, send_text_file);
        return bench.sent();
    }

    FakeMachine machine;
    CommandBench bench{machine};
};

TEST_F(SendTextFile, EachLineGoesOutWithCrAfterTheEchoOfTheLastLineEnd) {
    struct Case {
        std::string file;
        std::string sent;
    };
    const std::string a300(300, 'a');
    const Case cases[] = {
        // CR LF and LF end a line; an empty line is a lone CR; the last line has CR added.
        {"one\ntwo\r\n\nlast", "one\rtwo\r\rlast\r"},
        // A read takes 255 bytes: a longer line goes in two, a line of 255
        // and its line end too.
        {a300 + "\nz\n", a300.substr(0, 255) + "\r" + a300.substr(255) + "\rz\r"},
        {std::string(255, 'b') + "\n", std::string(255, 'b') + "\r\r"},
        {std::string(254, 'c') + "\n", std::string(254, 'c') + "\r"},
        // A UTF-8 file goes out in Shift-JIS.
        {"こんばんは\nみなさん\n", "こんばんは\rみなさん\r"_sj},
        {"", ""},
    };
    bench.echo_delay = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.substr(0, 16));
        machine.files.files["send.txt"] = c.file;
        std::string before = bench.sent();
        std::size_t logged = bench.log().size();
        bench.sent_before_echo = false;
        EXPECT_EQ(send().substr(before.size()), c.sent);
        EXPECT_FALSE(bench.sent_before_echo);
        EXPECT_EQ(bench.boxes, std::vector<std::string>{PROMPT});
        EXPECT_EQ(view_state.box_lines, 0);
        // The echo is shown and logged as it came.
        std::string echo = c.sent;
        for (std::size_t at = 0; (at = echo.find('\r', at)) != std::string::npos; at += 2)
            echo.insert(at + 1, "\n");
        EXPECT_EQ(bench.log().substr(logged), echo);
    }
}

TEST_F(SendTextFile, TheNoticeStaysWhileTheFileGoesOut) {
    machine.files.files["send.txt"] = "one\ntwo\n";
    std::vector<std::string> notices;
    bench.on_line_end = [&](int) { notices.emplace_back(view_state.box_lines ? view_state.box_text : ""); };
    EXPECT_EQ(send(), "one\rtwo\r");
    EXPECT_EQ(notices, (std::vector<std::string>{SENDING, SENDING}));
}

TEST_F(SendTextFile, WithoutAnEchoEachLineWaitsTheTimeLimit) {
    machine.files.files["send.txt"] = "one\ntwo\n";
    bench.echo = false;
    platform::DateTime start = machine.clock.time;
    EXPECT_EQ(send(), "one\rtwo\r");
    int seconds = (machine.clock.time.minute - start.minute) * 60 + machine.clock.time.second - start.second;
    EXPECT_NEAR(seconds, 2 * (timer_state.wait_timeout + 1), 3);
}

// A far end that echoes at once: the echo of a line's end is in the receive
// ring before the wait for it is called, and is still seen.
TEST_F(SendTextFile, AnEchoThatComesWhileTheLineGoesOutIsSeen) {
    std::string file, lines;
    for (int i = 0; i < 50; ++i) {
        file += "line " + std::to_string(i) + "\n";
        lines += "line " + std::to_string(i) + "\r";
    }
    machine.files.files["send.txt"] = file;
    bench.echo = false;
    std::size_t heard = 0;
    machine.input.on_poll = [&] {  // after every byte put
        bench.line.pump();
        std::string echo;
        for (; heard < bench.line.sent.size(); ++heard)
            echo += bench.line.sent[heard] == '\r'
                        ? std::string("\r\n")
                        : std::string(1, static_cast<char>(bench.line.sent[heard]));
        bench.line.receive(echo);
        bench.line.pump();
    };
    platform::DateTime start = machine.clock.time;
    std::string sent = send();
    machine.input.on_poll = nullptr;
    int seconds = (machine.clock.time.minute - start.minute) * 60 + machine.clock.time.second - start.second;
    EXPECT_EQ(sent, lines);
    EXPECT_LT(seconds, timer_state.wait_timeout);  // not one line waited for its time limit
}

TEST_F(SendTextFile, EscAtThePromptStillSendsTheNameTyped) {
    machine.files.files["send.txt"] = "one\n";
    bench.run({keys_of("send.txt", {ESC})}, send_text_file);
    EXPECT_EQ(bench.sent(), "one\r");
    // With nothing typed the command ends at once.
    for (int end : {ESC, KEY_ENTER}) {
        bench.run({{end}}, send_text_file);
        EXPECT_EQ(bench.sent(), "one\r");
        EXPECT_EQ(bench.steps_left(), 0u);
    }
}

TEST_F(SendTextFile, EscStopsAfterTheLineItCameWith) {
    machine.files.files["send.txt"] = "one\ntwo\nthree\n";
    bench.on_line_end = [&](int n) {
        if (n == 2) machine.input.keys.push_back(ESC);
    };
    EXPECT_EQ(send(), "one\rtwo\r");
    EXPECT_EQ(view_state.box_lines, 0);
}

TEST_F(SendTextFile, EscStopsItWhileTheLineTakesNothing) {
    // Four lines of 255 bytes and their CR fill the send ring of 1024 bytes.
    std::string file;
    for (int i = 0; i < 6; ++i) file += std::string(255, static_cast<char>('a' + i)) + "\n";
    machine.files.files["send.txt"] = file;
    bench.line.tx_ready = false;
    bench.on_pause = [&](int n) {
        if (n == 5) machine.input.keys.push_back(ESC);
    };
    EXPECT_EQ(send(), "");
    EXPECT_EQ(bench.pauses, 5);
    EXPECT_EQ(view_state.box_lines, 0);
}

TEST_F(SendTextFile, AFileThatCannotBeOpenedIsAnErrorAndNothingGoesOut) {
    machine.files.unreadable["adir"] = "Is a directory";
    // Why, when the opener tells.
    for (const auto& [name, shown] : {std::pair<std::string, std::string>{"adir", "adir (Is a directory)"},
                                      {"missing.txt", "missing.txt"}}) {
        bench.run({keys_of(name, {KEY_ENTER}), {' '}}, send_text_file);
        EXPECT_EQ(bench.boxes.back(), "ERROR : SEND-TXT : " + shown + " をオープン出来ません(;_;)"_sj);
        EXPECT_EQ(bench.steps_left(), 0u);
        EXPECT_EQ(bench.sent(), "");
        EXPECT_EQ(view_state.box_lines, 0);
    }
}

TEST(FixedPhraseText, WhichPhrasesAreMacros) {
    struct Case {
        std::string phrase;
        bool macro;
    };
    const Case cases[] = {
        {"a*b", true},
        {"a!b", true},
        {"a\\*b\\!c\\\\d\\re\\;f\\[g\\]", false},
        {"a\\Rb", true},  // only lower-case r is a pasted pair
        {"a\\xb", true},
        {"ab\\", true},
        {"[OK]", false},  // a wait alone does not make a macro
        {"", false},
        // The second byte of 表 and ソ is 0x5C, no backslash.
        {"表示ソフト"_sj, false},
        {"表\\*"_sj, false},
        {"表*"_sj, true},
    };
    for (const Case& c : cases) EXPECT_EQ(phrase_is_macro(c.phrase.c_str()), c.macro) << c.phrase;
}

TEST(FixedPhraseText, WhatAPhrasePastes) {
    struct Case {
        std::string phrase;
        std::string pasted;
    };
    const Case cases[] = {
        {"a\\*b", "a*b"},
        {"a*b", "a*b"},
        {"\\\\r", "r"},  // the backslashes become one first, which then goes with the r
        {"\\!\\R\\r\\x", "!Rr\\x"},
        // A backslash takes the byte after it: "\\\r" pastes as "\\r" ...
        {"\\\\\\r", "\\\\r"},
        // ... and a double-byte character is never split.
        {"表r\\表*"_sj, "表r\\表*"_sj},
        {"ソ\\!"_sj, "ソ!"_sj},
        {"ab\\", "ab\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(phrase_paste_text(c.phrase.c_str()), c.pasted) << c.phrase;
}

class FixedPhrase : public ::testing::Test {
protected:
    void phrases(const std::vector<std::string>& texts, int16_t macros) {
        for (const std::string& t : texts) settings.teikei.add(t);
        settings.teikei_macro = macros;
    }
    // The input line holds the text with the editor's cursor at `cursor`.
    void input(const std::string& text, int cursor) {
        std::snprintf(core_state.input_line, sizeof core_state.input_line, "%s", text.c_str());
        view_state.edit_cursor = static_cast<int16_t>(cursor);
    }

    FakeMachine machine;
    CommandBench bench{machine};
};

TEST_F(FixedPhrase, TheChosenPhraseIsPastedAtTheCursorOrRunAsAMacro) {
    struct Case {
        std::vector<std::string> phrases;
        int16_t macros;
        std::vector<int> keys;
        std::string line;
        std::string sent;
    };
    const Case cases[] = {
        {{"hello", "a\\*b"}, 1, {'1'}, "xa*by", ""},
        {{"a\\*b", "hello"}, 1, {KEY_ENTER}, "xa*by", ""},
        {{"a*b"}, 0, {'0'}, "xa*by", ""},
        {{"\\\\r"}, 1, {'0'}, "xry", ""},
        {{"a*b"}, 1, {'0'}, "xy", "ab"},
        {{"AT\\r"}, 1, {'0'}, "xATry", ""},  // a pair of the paste, not a macro
        {{"AT\\R"}, 1, {'0'}, "xy", "AT\r"},
        {{"hello"}, 1, {'1', ESC}, "xy", ""},  // no entry 1 on the page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phrases.front());
        settings.teikei = {};
        phrases(c.phrases, c.macros);
        input("xy", 1);
        std::string before = bench.sent();
        ASSERT_TRUE(bench.run({c.keys}, fixed_phrase));
        EXPECT_STREQ(core_state.input_line, c.line.c_str());
        EXPECT_EQ(bench.sent().substr(before.size()), c.sent);
        EXPECT_EQ(view_state.box_lines, 0);
    }
}

TEST_F(FixedPhrase, AMacroRunsUnderItsNoticeWithTheCursorHidden) {
    phrases({"a**b"}, 1);
    std::vector<std::string> notices;
    std::vector<bool> cursor;
    bench.on_pause = nullptr;
    machine.clock.on_idle = [&, idle = machine.clock.on_idle] {
        if (timer_state.timer_slots[0] || timer_state.timer_slots[1]) {  // the pause between a and b
            notices.emplace_back(view_state.box_lines ? view_state.box_text : "");
            cursor.push_back(cursor_is_on());
        }
        idle();
    };
    ASSERT_TRUE(bench.run({{'0'}}, fixed_phrase));
    EXPECT_EQ(bench.sent(), "ab");
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.front(), "             定型文簡易マクロ実行中です  中止は [ESC]"_sj);
    EXPECT_FALSE(cursor.front());
    EXPECT_EQ(view_state.box_lines, 0);
    EXPECT_TRUE(cursor_is_on());
}

TEST(FixedPhraseRoom, ThePasteIsHeldToTheRoomOfTheInputLine) {
    struct Case {
        int columns;
        std::size_t typed;  // bytes already on the line
        std::string pasted;
    };
    // The editor holds 3 x columns - 2 bytes, at most 256.
    const Case cases[] = {
        {80, 232, "あいう"_sj},  {80, 236, "あ"_sj},
        {80, 237, ""},  // the one byte left does not take half a character
        {100, 250, "あいう"_sj}, {100, 251, "あい"_sj},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " " + std::to_string(c.typed));
        FakeMachine machine;
        platform::HostMachine screen(platform::MachineKind::dosv, c.columns, 25);
        CommandBench bench(machine, &screen);
        settings.teikei.add("あいう"_sj);
        std::string typed(c.typed, 'x');
        std::snprintf(core_state.input_line, sizeof core_state.input_line, "%s", typed.c_str());
        view_state.edit_cursor = 0;
        ASSERT_TRUE(bench.run({{'0'}}, fixed_phrase));
        EXPECT_EQ(std::string(core_state.input_line), c.pasted + typed);
    }
}

TEST_F(FixedPhrase, TheWindowClosesTheHelpPagerItWouldCover) {
    phrases({"hello"}, 0);
    machine.files.files["LBN.HLP"] = "help 1\nhelp 2\n";
    ASSERT_EQ(pager_open("LBN.HLP", 8), 1);
    bool pager_open_in_window = true;
    bench.before_step = [&](std::size_t) { pager_open_in_window = pager_is_open() != 0; };
    ASSERT_TRUE(bench.run({{ESC}}, fixed_phrase));
    EXPECT_FALSE(pager_open_in_window);
    EXPECT_EQ(pager_is_open(), 0);
    EXPECT_EQ(conversation_window.top, 1);  // the area has all its rows back
}

TEST_F(FixedPhrase, AnEmptyListIsLeftOnlyWithEsc) {
    input("xy", 2);
    ASSERT_TRUE(bench.run({{'0'}, {KEY_ENTER}, {ESC}}, fixed_phrase));
    EXPECT_EQ(bench.steps_left(), 0u);
    EXPECT_STREQ(core_state.input_line, "xy");
    EXPECT_EQ(bench.sent(), "");
}

}  // namespace
