// The chat's watchers through the receive pump: speaker and event lines by
// their columns, the two handle forms, the member table (most recent first,
// 50 at most), the fixed-handle answer, lines skipped after a personal
// message, the debug lines, and the order the watchers are registered in.
#include "receive/olt_watchers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "automation/chat_watchers.h"
#include "automation/message_bell.h"
#include "charset/encoding.h"
#include "config/settings.h"
#include "receive/greetings.h"
#include "receive/member_table.h"
#include "receive/watchers.h"
#include "tests/chat_line.h"
#include "text/sjis_literal.h"

namespace {

// Drives the chat's watchers with whole received lines and checks what they leave behind:
// member_table, the bytes sent back, or the debug row on the screen. speaker() and event() build
// the lines in their fixed columns, receive() puts them through the pump, and table() copies the
// members out for comparison. The member table, settings, skip_lines and line_ready are globals,
// so the steps inside one test build on each other; where cases must not, the loop calls
// reset_member_table() first.
const std::string ACCESS = " がアクセスしました。"_sj;
const std::string SCRAMBLE_JOIN = " がスクランブルモードに加わりました。"_sj;
// The two ideographic spaces at the end belong to the text: with one of them, or with ASCII blanks
// instead, the line is no event.
const std::string QUIT = " が終了しました。　　"_sj;
const std::string MOVE = " がチャンネルを移動しました。"_sj;
const std::string SCRAMBLE_END = " がスクランブルモードを終了しました。"_sj;

// A handle padded with blanks to its 12-byte field.
std::string field(const std::string& handle) { return handle + std::string(12 - handle.size(), ' '); }

// A copy of one member's fields, so that a whole table can be compared with a literal list and a
// mismatch printed by value.
struct Row {
    std::string name;
    int number;
    int present;
};

// The member table from index 0.
std::vector<Row> table() {
    std::vector<Row> rows;
    for (int i = 0; i < member_count(); ++i)
        rows.push_back({chat_state.member_table[i]->name, chat_state.member_table[i]->number,
                        chat_state.member_table[i]->present});
    return rows;
}

// Comparing two vectors of Row needs this operator; it must stay in the namespace of Row to be
// found.
bool operator==(const Row& a, const Row& b) {
    return a.name == b.name && a.number == b.number && a.present == b.present;
}
void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.name << ", " << r.number << ", " << r.present << "}";
}

// "[", channel, ":", number, ":", handle field, "] ", message, CR LF. The
// fields are given as they stand in the line (the handle field 12 bytes).
std::string speaker(const std::string& number, const std::string& handle12, const std::string& message) {
    // Counted from 0, the number stands at 4 to 6, a colon at 7, the handle at 8 to 19 and the
    // closing bracket at 20. A handle12 of another length moves the bracket, and the line is no
    // longer a speaker line.
    return "[01:" + number + ":" + handle12 + "] " + message + "\r\n";
}

// "-------- [", channel, ":", number, ":", handle field, "]", event text, CR LF.
std::string event(const std::string& number, const std::string& handle12, const std::string& text) {
    // The nine bytes in front of the bracket shift the speaker columns: number at 13 to 15, handle
    // at 17 to 28, closing bracket at 29, and the event text from 30 on.
    return "-------- [01:" + number + ":" + handle12 + "]" + text + "\r\n";
}

class OltWatchersTest : public ::testing::Test {
protected:
    // The members are constructed before this body runs, so the fake machine and the chat line
    // stand when the watchers are registered.
    OltWatchersTest() { register_olt_watchers(); }

    void receive(const std::string& bytes) { chat.receive(bytes); }

    // Columns [from, from + n) of a screen row, as UTF-8.
    std::string screen_text(int row, int from, int n) {
        platform::DisplayFrame f;
        machine.screen_machine.frame(f);
        std::string out;
        // Cells without a character of their own add nothing, so the string can hold fewer
        // characters than n: 24 columns with はなこ in them give 21 characters.
        for (int x = from; x < from + n && x < f.columns; ++x)
            if (f.at(x, row).ch) platform::append_utf8(out, f.at(x, row).ch);
        return out;
    }

    // Must be declared before chat, which is constructed with a reference to it and destroyed
    // first.
    FakeMachine machine;
    ChatLine chat{machine};
};

TEST_F(OltWatchersTest, RegisteredInOrderAsLineWatchers) {
    std::vector<WatchHandler> line;
    // Follows the list from its head, so the vector holds the handlers in list order and a swapped
    // registration fails the comparison.
    for (LineWatcher* w = watcher_lists[WATCH_LINE]; w; w = w->next) line.push_back(w->handler);
    EXPECT_EQ(line, (std::vector<WatchHandler>{watch_speaker, watch_enter, watch_leave, watch_fixed_handles,
                                               watch_message_bell}));
    EXPECT_EQ(watcher_lists[WATCH_TICK], nullptr);
    EXPECT_EQ(watcher_lists[WATCH_CHAR], nullptr);
}

TEST_F(OltWatchersTest, HandleFormsOfSpeakerAndEventLines) {
    struct Case {
        std::string field;
        std::string speaker_form;
        std::string event_form;
    };
    // The speaker form drops blanks of both widths wherever they stand. The event form drops them
    // only at the two ends and turns an inner ideographic space into two ASCII blanks. A field of
    // blanks alone gives an empty handle in both.
    const Case cases[] = {
        {"abc  def    ", "abcdef", "abc  def"},
        {"ひろ　くん  "_sj, "ひろくん"_sj, "ひろ  くん"_sj},
        {"　ゆき　　　"_sj, "ゆき"_sj, "ゆき"_sj},
        {"starlight_99", "starlight_99", "starlight_99"},
        {"            ", "", ""},
    };
    for (const Case& c : cases) {
        char handle[HANDLE_BUF];
        speaker_handle(speaker("001", c.field, "x").c_str(), handle);
        EXPECT_EQ(std::string(handle), c.speaker_form) << c.field;
        event_handle(event("001", c.field, ACCESS).c_str(), handle);
        EXPECT_EQ(std::string(handle), c.event_form) << c.field;
    }
}

TEST_F(OltWatchersTest, SpeakerAndEventFormsMakeTwoMembersOfOneField) {
    receive(speaker("023", "abc  def    ", "こんばんは"_sj));
    EXPECT_EQ(table(), (std::vector<Row>{{"abcdef", 23, 1}}));
    // The event form "abc  def" is not equal to the stored "abcdef", so the same field adds a
    // second member in front of the first.
    receive(event("023", "abc  def    ", ACCESS));
    EXPECT_EQ(table(), (std::vector<Row>{{"abc  def", 23, 1}, {"abcdef", 23, 1}}));
}

TEST_F(OltWatchersTest, KnownSpeakersAddNothingAndLeaveTheirPresence) {
    receive(speaker("012", field("たろうくん"_sj), "やあ"_sj));
    receive(speaker("012", field("たろうくん"_sj), "また"_sj));
    EXPECT_EQ(table(), (std::vector<Row>{{"たろうくん"_sj, 12, 1}}));
    receive(event("012", field("たろうくん"_sj), QUIT));
    // Speaking does not mark a member present again: after QUIT the presence stays 0 until an
    // enter event.
    receive(speaker("012", field("たろうくん"_sj), "まだいます"_sj));
    EXPECT_EQ(table(), (std::vector<Row>{{"たろうくん"_sj, 12, 0}}));
}

TEST_F(OltWatchersTest, UnknownLeaverIsAddedAbsentAndFoundOnEntering) {
    receive(event("  7", field("はなこ"_sj), MOVE));
    EXPECT_EQ(table(), (std::vector<Row>{{"はなこ"_sj, 7, 0}}));
    // The name is found, so only the presence changes; 999 does not replace the stored 7.
    receive(event("999", field("はなこ"_sj), ACCESS));
    EXPECT_EQ(table(), (std::vector<Row>{{"はなこ"_sj, 7, 1}})) << "the number is the first one seen";
}

// A new member is greeted with the handle and number of the line; one found
// in the table (seen speaking, or leaving, before) as returning, with the
// name and number the table holds.
TEST_F(OltWatchersTest, EnteringMembersAreGreetedNewOrReturning) {
    settings.aeg_mode = 1;
    // The three lists get the same text, so the expected answer does not depend on which of them
    // is used.
    for (TextList<15>* list : {&settings.aeg_str_1, &settings.aeg_str_2, &settings.aeg_str_3})
        list->add("new $h$N");
    settings.aeg_str_back.add("back $h$N");
    struct Step {
        std::string line;
        std::string sent;
    };
    // The number is sent three columns wide, so 7 after はなこ gives "はなこ  7". The speaker line
    // stores "abc  def" as "abcdef" with 23, which is why the later event numbered 099 is greeted
    // as returning with 23. " Taka  2    " becomes "Taka  2", a different name from "Taka", and is
    // therefore new.
    const Step steps[] = {
        {event("  7", field("はなこ"_sj), ACCESS), "new はなこ  7\r"_sj},
        {event("  7", field("はなこ"_sj), QUIT), ""},
        {event("999", field("はなこ"_sj), SCRAMBLE_JOIN), "back はなこ  7\r"_sj},
        {speaker("023", "abc  def    ", "x"), ""},
        {event("099", field("abcdef"), ACCESS), "back abcdef 23\r"},
        {event("045", field("Taka"), SCRAMBLE_END), ""},
        {event("045", field("Taka"), ACCESS), "back Taka 45\r"},
        {event("046", " Taka  2    ", ACCESS), "new Taka  2 46\r"},
    };
    for (const Step& step : steps) {
        receive(step.line);
        EXPECT_EQ(chat.take_sent(), step.sent) << step.line;
    }
    // With the mode off nothing is sent, but the member is still added, at index 0.
    settings.aeg_mode = 0;
    receive(event("050", field("ぽんた"_sj), ACCESS));
    EXPECT_EQ(chat.take_sent(), "");
    EXPECT_EQ(find_member("ぽんた"_sj), 0);
}

TEST_F(OltWatchersTest, EveryEnterAndLeaveTextAndNothingElse) {
    struct Case {
        std::string text;
        int present;  // after the line; -1: not an event (nobody added)
    };
    const Case cases[] = {
        {ACCESS, 1},
        {SCRAMBLE_JOIN, 1},
        {QUIT, 0},
        {MOVE, 0},
        {SCRAMBLE_END, 0},
        {" が終了しました。　"_sj, -1},    // one ideographic space
        {" が終了しました。    "_sj, -1},  // ASCII blanks
        {" がアクセスしました。 "_sj, -1},
        {"がアクセスしました。"_sj, -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        // Without the reset, Taka from the case before would still be in the table and the count
        // for a text that is no event could not be 0.
        reset_member_table();
        receive(event("045", field("Taka"), c.text));
        if (c.present < 0) {
            EXPECT_EQ(member_count(), 0) << c.text;
        } else {
            EXPECT_EQ(table(), (std::vector<Row>{{"Taka", 45, c.present}})) << c.text;
        }
    }
}

TEST_F(OltWatchersTest, LinesOutOfShapeAreIgnored) {
    // Each line breaks the shape in one place or is another kind of line; the one before the last
    // starts with the dashes of an event but has no bracket after them.
    const std::string lines[] = {
        "[01:023 abc         ] x\r\n",                       // no colon at 7
        "[01:023:abc          x\r\n",                        // no bracket at 20
        " [01:023:abc         ] x\r\n",                      // shifted
        "------- [01:023:abc         ]" + ACCESS + "\r\n",   // eight dashes
        "-------- [01:023:abc          " + ACCESS + "\r\n",  // no bracket at 29
        "-------- エコーを停止します。　\r\n"_sj,
        "\r\n",
    };
    for (const std::string& line : lines) receive(line);
    EXPECT_EQ(member_count(), 0);
}

TEST_F(OltWatchersTest, ShortLineNeverMatchesOnWhatALongerOneLeft) {
    // line_buf still holds the bytes of the longer line behind the short one's end.
    receive(speaker("023", field("abc"), "hello"));
    reset_member_table();
    for (const char* shorter : {"[01:0\r\n", "[01:023:abc\r\n", "-------- [\r\n"}) receive(shorter);
    char buf[LINE_BUF_SIZE] = {};
    std::string long_line = event("031", field("みかんさん"_sj), ACCESS);
    std::memcpy(buf, long_line.c_str(), long_line.size());
    buf[20] = '\0';  // a line of 20 bytes in front of an event line's leftovers
    line_store.line_ready = 1;
    watch_enter(buf);
    watch_leave(buf);
    watch_speaker(buf);
    line_store.line_ready = 0;
    EXPECT_EQ(member_count(), 0);
}

TEST_F(OltWatchersTest, NumberFieldsConvertAsDecimal) {
    const std::pair<std::string, int> cases[] = {
        {"023", 23}, {"  7", 7}, {"1 2", 1}, {"abc", 0}, {"999", 999}};
    for (const auto& [digits, number] : cases) {
        reset_member_table();
        receive(speaker(digits, field("x"), "y"));
        ASSERT_EQ(member_count(), 1);
        EXPECT_EQ(chat_state.member_table[0]->number, number) << digits;
    }
}

TEST_F(OltWatchersTest, FullTableDropsItsOldest) {
    for (int n = 1; n <= 50; ++n) receive(speaker("001", field("m" + std::to_string(n)), "x"));
    ASSERT_EQ(member_count(), 50);
    EXPECT_STREQ(chat_state.member_table[0]->name, "m50");
    EXPECT_STREQ(chat_state.member_table[49]->name, "m1");
    receive(speaker("051", field("m51"), "x"));
    EXPECT_EQ(member_count(), 50);
    EXPECT_STREQ(chat_state.member_table[0]->name, "m51");
    EXPECT_STREQ(chat_state.member_table[49]->name, "m2");
    EXPECT_EQ(find_member("m1"), -1);
    // The dropped member is new again.
    receive(event("001", field("m1"), ACCESS));
    EXPECT_STREQ(chat_state.member_table[0]->name, "m1");
    EXPECT_STREQ(chat_state.member_table[49]->name, "m3");
}

// Bytes after the twelfth do not count, so the 14-byte name finds the 12-byte one. Shorter names
// must be equal in full: neither "xy" nor "xyz " finds "xyz".
TEST_F(OltWatchersTest, HandlesCompareInTheirFirstTwelveBytes) {
    add_member("abcdefghijkl", 1, 1, "@@");
    add_member("xyz", 2, 1, "@@");
    EXPECT_EQ(find_member("abcdefghijkl"), 1);
    EXPECT_EQ(find_member("abcdefghijklmn"), 1);
    EXPECT_EQ(find_member("abcdefghijk"), -1);
    EXPECT_EQ(find_member("xyz"), 0);
    EXPECT_EQ(find_member("xy"), -1);
    EXPECT_EQ(find_member("xyz "), -1);
}

TEST_F(OltWatchersTest, FixedHandlesAreAnsweredOnTheExactCall) {
    const std::string call = "Ｌ☆ＢＮ"_sj;
    const std::string to_author = "Lantern ☆ Birds Net companion Ver 0.60β1 駆動中です＞作者\r"_sj;
    const std::string to_kaede = "Lantern ☆ Birds Net companion Ver 0.60β1 でございます＞☆かえで様\r"_sj;
    struct Case {
        std::string handle12;
        std::string message;
        std::string answer;
    };
    // The message must be the call and nothing more, in full-width letters; even one blank behind
    // it prevents the answer. Handles are compared with case, and 星野☆かえで fills all 12 bytes, so
    // one character fewer does not match.
    const Case cases[] = {
        {field("Kumo-tan"), call, to_author},
        {"Kumo-tan2   ", call, to_author},  // only eight bytes are compared
        {"星野☆かえで"_sj, call, to_kaede},
        {field("Kumo-tan"), call + "！"_sj, ""},
        {field("Kumo-tan"), call + " ", ""},
        {field("Kumo-tan"), "L☆BN"_sj, ""},
        {field("kumo-tan"), call, ""},
        {field("星野☆かえ"_sj), call, ""},
        {field("たろうくん"_sj), call, ""},
    };
    for (const Case& c : cases) {
        receive(speaker("100", c.handle12, c.message));
        EXPECT_EQ(chat.take_sent(), c.answer) << c.handle12 << c.message;
    }
}

TEST_F(OltWatchersTest, SkippedLinesAreIgnoredByEveryWatcher) {
    // Set when a personal message is announced: the pump lowers it after
    // that line and after the next, the message itself.
    line_store.skip_lines = 2;
    receive("【ＣＡ】　[01:023:SKR22310:さくらちゃん] からのメッセージです。\r\n"_sj);
    receive(speaker("100", field("Kumo-tan"), "Ｌ☆ＢＮ"_sj));
    EXPECT_EQ(line_store.skip_lines, 0);
    EXPECT_EQ(member_count(), 0);
    EXPECT_EQ(chat.take_sent(), "");
    receive(event("023", field("さくらちゃん"_sj), ACCESS));
    EXPECT_EQ(table(), (std::vector<Row>{{"さくらちゃん"_sj, 23, 1}}));
    line_store.skip_lines = 1;
    receive(event("023", field("さくらちゃん"_sj), QUIT));
    receive(event("045", field("Taka"), QUIT));
    EXPECT_EQ(table(), (std::vector<Row>{{"Taka", 45, 0}, {"さくらちゃん"_sj, 23, 1}}));
}

TEST_F(OltWatchersTest, DebugModeShowsEachAddition) {
    settings.debug_mode = 1;
    receive(speaker("023", "abc  def    ", "x"));
    // The marks at both ends tell the source: @ for a speaker, < > for entering, * for leaving.
    // The number in parentheses is the count of members before the addition, so the first one
    // shows 0.
    EXPECT_EQ(screen_text(0, 55, 24), "@  23( 0):abcdef       @");
    receive(event("  7", field("はなこ"_sj), ACCESS));
    EXPECT_EQ(screen_text(0, 55, 24), "<   7( 1):はなこ       >");
    receive(event("045", field("Taka"), QUIT));
    EXPECT_EQ(screen_text(0, 55, 24), "*  45( 2):Taka         *");
    receive(event("045", field("Taka"), ACCESS));  // found: nothing printed
    EXPECT_EQ(screen_text(0, 55, 24), "*  45( 2):Taka         *");
}

}  // namespace
