// Tests of the simulated OLT host: every form byte for byte at its columns,
// the channel entry dialogue as the client's start command drives it, echo,
// the /CA dialogues, the user list read back as the client reads it, users
// seeing each other, the scripted members' determinism and manners, and the
// bounds on what a user can send. Time is passed by hand; nothing sleeps.
#include "host/olt_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/olt_forms.h"
#include "host/olt_members.h"
#include "text/sjis_literal.h"

namespace {

using olt::EventKind;
using olt::Host;
using olt::HostOptions;

// _sjv literals are string views, and a std::string cannot be joined to a view with +, so expected
// texts pass through here first. The bytes are copied unchanged.
std::string sj(std::string_view s) { return std::string(s); }

// The complete lines of an output (without CR LF), and the open rest.
struct Lines {
    // A prompt waits on its line without a CR LF, so it is found in open and not here.
    std::vector<std::string> done;
    std::string open;
};

// Splits at the pair CR LF; a CR or LF standing alone stays inside its line. "ab\r\n>" gives done
// = {"ab"} and open = ">", and an empty output gives no lines and an empty open.
Lines split_lines(const std::string& out) {
    Lines l;
    std::size_t start = 0;
    for (std::size_t p; (p = out.find("\r\n", start)) != std::string::npos; start = p + 2)
        l.done.push_back(out.substr(start, p - start));
    // When the output ends in CR LF, start equals out.size(); substr allows that and gives an
    // empty string.
    l.open = out.substr(start);
    return l;
}

// Compares whole lines, not parts of them, and does not look at the open rest, so a prompt has to
// be checked through split_lines(out).open.
bool has_line(const std::string& out, const std::string& line) {
    for (const std::string& l : split_lines(out).done)
        if (l == line) return true;
    return false;
}

// Bytes expected at a position of a form.
struct At {
    std::size_t pos;
    std::string bytes;
};

// Bytes between the listed positions are not compared, but the exact size is, so a form with a
// field too long or too short fails even where no position is listed.
void expect_at(const std::string& form, const std::vector<At>& expected, std::size_t size) {
    EXPECT_EQ(form.size(), size) << form;
    for (const At& a : expected)
        EXPECT_EQ(form.substr(a.pos, a.bytes.size()), a.bytes) << "at byte " << a.pos;
}

// The positions of a speaker line.
std::vector<At> speaker_at(const std::string& ch, const std::string& num, const std::string& handle12,
                           const std::string& message) {
    // The columns hold only if ch has 2 bytes, num 3 and handle12 exactly 12, counted in Shift-JIS
    // bytes: 8 + 12 puts the closing bracket at 20 and the message at 22.
    return {{0, "["}, {1, ch},       {3, ":"},   {4, num},
            {7, ":"}, {8, handle12}, {20, "] "}, {22, message + "\r\n"}};
}

std::vector<At> event_at(const std::string& ch, const std::string& num, const std::string& handle12,
                         const std::string& text) {
    // The 9 bytes of the lead shift the bracketed part of a speaker line by 9: the handle moves
    // from 8 to 17 and "]" from 20 to 29. The text follows at 30 with no separator, because the
    // event texts carry their own leading blank.
    return {{0, "-------- "}, {9, "["},       {10, ch},  {12, ":"},          {13, num},
            {16, ":"},        {17, handle12}, {29, "]"}, {30, text + "\r\n"}};
}

// An output that is exactly one event line.
void expect_event(const std::string& out, const std::string& ch, const std::string& num,
                  const std::string& handle12, std::string_view text) {
    // The size of 30 + text + CR LF is what proves that nothing else was sent; a second event in
    // the same output would make it longer.
    expect_at(out, event_at(ch, num, handle12, std::string(text)), 30 + text.size() + 2);
}

// The user list as the client reads it: the users of the lines between the
// header and the two empty lines (ID, channel, number, handle fields).
struct Listed {
    // The fields keep their padding, so expected values need it too: 8 bytes of ID, 2 of channel,
    // 3 of number and 12 of handle, as in "Bob         ".
    std::string id, channel, number, handle;
    bool operator==(const Listed&) const = default;
};

// Whatever comes before the title, such as an echo or a greeting, is skipped. The checks are
// EXPECT_ ones because ASSERT_ returns without a value, which a function returning a vector cannot
// do; the missing list is therefore handled by an early return.
std::vector<Listed> read_user_list(const std::string& out) {
    std::vector<Listed> users;
    std::vector<std::string> lines = split_lines(out).done;
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != sj(olt::LIST_TITLE)) ++i;
    EXPECT_LT(i + 1, lines.size()) << "no user list";
    if (i + 1 >= lines.size()) return users;
    // The five double-byte characters of the word take 10 bytes.
    EXPECT_EQ(lines[i + 1].substr(0, 10), sj("チャンネル"_sjv));
    // Steps over the title and the header, then takes lines up to the first empty one, which ends
    // the list.
    for (i += 2; i < lines.size() && !lines[i].empty(); ++i) {
        const std::string& l = lines[i];
        // One entry is 38 bytes; two entries with two blanks between them are 38 + 2 + 38 = 78.
        EXPECT_TRUE(l.size() == 38 || l.size() == 78) << l;
        // The guard b + 38 <= size keeps the column reads below inside the line. In a line of 78
        // bytes b takes 0 and 40; in one of 38 it stops after 0.
        for (std::size_t b = 0; b + 38 <= l.size(); b += 40) {
            EXPECT_EQ(l.substr(b + 8, 2), " [");
            EXPECT_EQ(l[b + 12], ':');
            EXPECT_EQ(l[b + 16], ':');
            EXPECT_EQ(l[b + 29], ']');
            users.push_back({l.substr(b, 8), l.substr(b + 10, 2), l.substr(b + 13, 3), l.substr(b + 17, 12)});
        }
    }
    // i stands on the first empty line here, and a second one has to follow it.
    EXPECT_LT(i + 1, lines.size());
    if (i + 1 < lines.size()) {
        EXPECT_TRUE(lines[i].empty() && lines[i + 1].empty());
    }
    return users;
}

// With lively off, the scripted members do nothing by themselves, so a test can compare a user's
// whole output exactly.
HostOptions quiet() {
    HostOptions o;
    o.lively = false;
    return o;
}

// A user connected and, after "Y", in the offered channel; its output taken.
int enter(Host& host, std::string_view id, std::string_view handle, olt::Millis now = 0) {
    // "Y" answers the confirm prompt and /ECOF turns the echo off, so later output holds no copy
    // of what the user types. Users already in the channel still get the access event, which a
    // test has to take from them before an exact comparison.
    int u = host.connect(id, handle, now);
    host.receive(u, "Y\r/ECOF\r", now);
    host.take_output(u);
    return u;
}

// ---- the forms ----------------------------------------------------------

struct FormCase {
    const char* name;
    std::string form;
    std::vector<At> at;
    std::size_t size;
};

// The expected bytes are written out by hand rather than built with the functions under test, so a
// changed text or column shows up as a failure.
std::vector<FormCase> form_cases() {
    std::string taro = sj("たろうくん"_sjv), msg = sj("こんばんは"_sjv);
    // Five double-byte characters are 10 bytes, so two blanks fill the field of 12.
    std::string taro12 = taro + "  ";
    // Channels above 100 print as S and the rest (103 is "S3"), and blanks inside a handle are
    // kept. In the last case the 12th byte would be the first half of a double-byte character, so
    // the handle is cut to 11 bytes and padded with one blank: 22 + 1 + 2 = 25 bytes in all.
    std::vector<FormCase> cases = {
        {"speaker", olt::speaker_line(1, 12, taro, msg), speaker_at("01", "012", taro12, msg),
         22 + msg.size() + 2},
        {"speaker, scramble channel", olt::speaker_line(103, 7, "abc  def", "hi"),
         speaker_at("S3", "007", "abc  def    ", "hi"), 26},
        {"speaker, empty message", olt::speaker_line(50, 999, "", ""),
         speaker_at("50", "999", std::string(12, ' '), ""), 24},
        {"speaker, 13-byte handle cut before a double-byte character",
         olt::speaker_line(2, 3, "abcdefghijk"_sj + taro, "x"), speaker_at("02", "003", "abcdefghijk ", "x"),
         25},
    };
    // The texts include their leading blank, and the quit text also its trailing full-width
    // blanks.
    struct {
        EventKind kind;
        std::string_view text;
    } events[] = {
        {EventKind::access, " がアクセスしました。"_sjv},
        {EventKind::scramble_join, " がスクランブルモードに加わりました。"_sjv},
        {EventKind::quit, " が終了しました。　　"_sjv},
        {EventKind::move, " がチャンネルを移動しました。"_sjv},
        {EventKind::scramble_end, " がスクランブルモードを終了しました。"_sjv},
    };
    // Six double-byte characters, one of them a full-width blank, fill the 12 bytes exactly, so
    // this handle shows the form without padding.
    std::string yuki = sj("ゆき　だるま"_sjv);
    for (const auto& e : events)
        cases.push_back({"event", olt::event_line(5, 56, yuki, e.kind),
                         event_at("05", "056", yuki, sj(e.text)), 30 + e.text.size() + 2});
    // The ID adds a field of 8 bytes and a colon to the bracket: ID at 18, colon at 26, handle at
    // 27, "]" at 39. The message stands on a line of its own after the tail.
    std::string announcement = olt::personal_message(3, 45, "HRO51145", sj("ひろ　くん"_sjv), msg);
    cases.push_back({"personal message",
                     announcement,
                     {{0, sj(olt::ANNOUNCE_LEAD)},
                      {10, "[03:045:HRO51145:"},
                      {27, sj("ひろ　くん"_sjv) + "  "},
                      {39, "]" + sj(" からのメッセージです。\r\n"_sjv) + msg + "\r\n"}},
                     40 + olt::ANNOUNCE_TAIL.size() + 2 + msg.size() + 2});
    // The bracketed part has the same 30 bytes whatever it holds, so the tail starts at 40 here as
    // well. The final 3 counts "m" and CR LF.
    cases.push_back({"personal message, short ID padded",
                     olt::personal_message(101, 3, "AB", "x", "m"),
                     {{10, "[S1:003:AB      :x           ]"}},
                     40 + olt::ANNOUNCE_TAIL.size() + 2 + 3});
    // The entry time is a minute of the day: 21 * 60 + 5 = 1265 prints as 21:05. The form has no
    // CR LF, since two entries can share a line.
    cases.push_back({"list entry",
                     olt::list_entry({"TRK30512", 1, 12, taro, 21 * 60 + 5}),
                     {{0, "TRK30512 [01:012:"}, {17, taro12}, {29, "] (21:05)"}},
                     38});
    return cases;
}

TEST(OltForms, EveryFormHasItsBytesAtTheirColumns) {
    for (const FormCase& c : form_cases()) {
        SCOPED_TRACE(c.name);
        expect_at(c.form, c.at, c.size);
    }
    // The positions of the personal message above count from a lead of exactly 10 bytes.
    EXPECT_EQ(olt::ANNOUNCE_LEAD.size(), 10u);
    // The two full-width blanks at the end belong to the text; trimming it would break comparisons
    // with whole lines.
    EXPECT_EQ(olt::event_text(EventKind::quit).substr(olt::event_text(EventKind::quit).size() - 4),
              "　　"_sjv);
}

TEST(OltForms, UserListHasTitleHeaderPairsAndTwoEmptyLines) {
    // Three entries, so that one line holds a pair and the next a single entry.
    std::vector<olt::ListEntry> entries = {{"AAA00001", 1, 1, "a", 0},
                                           {"BBB00002", 1, 2, sj("はなこ"_sjv), 60},
                                           {"CCC00003", 102, 203, "c", 120}};
    std::string list = olt::user_list(entries, 21 * 60);
    Lines l = split_lines(list);
    // Title, header, the pair, the single entry and two empty lines. The assertion has to be fatal
    // because the lines are indexed below.
    ASSERT_EQ(l.done.size(), 6u);
    EXPECT_EQ(l.open, "");
    EXPECT_EQ(l.done[0], sj("-------- 現在のご利用者一覧"_sjv));
    EXPECT_EQ(l.done[1].substr(0, 10), sj("チャンネル"_sjv));
    EXPECT_EQ(l.done[2], "AAA00001 [01:001:a           ] (00:00)  BBB00002 [01:002:" + sj("はなこ"_sjv) +
                             "      ] (01:00)");
    EXPECT_EQ(l.done[3], "CCC00003 [S2:203:c           ] (02:00)");
    EXPECT_EQ(l.done[4], "");
    EXPECT_EQ(l.done[5], "");
    EXPECT_EQ(read_user_list(list).size(), 3u);
}

TEST(OltForms, FieldsNeverSplitADoubleByteCharacter) {
    // "a" then double-byte characters: every cut lands on a character boundary.
    std::string s = "a" + sj("あいうえおかきくけこ"_sjv);
    // s has 1 + 20 = 21 bytes; the widths run from 0 to 23 to cover the empty field and fields
    // wider than the text.
    for (std::size_t w = 0; w <= s.size() + 2; ++w) {
        std::string cut = olt::cut_text(s, w);
        EXPECT_LE(cut.size(), w);
        if (!cut.empty()) {
            // Character boundaries lie after 1, 3, 5 and so on bytes, so an even length would mean
            // a split pair. Width 4 gives 3 bytes, width 0 none.
            EXPECT_EQ(cut.size() % 2, 1u) << "width " << w;
        }
        EXPECT_EQ(s.substr(0, cut.size()), cut);
        // No more than one byte may be given up to reach a boundary: at width 4 the cut of 3 bytes
        // passes, one of 1 byte would not.
        EXPECT_GE(cut.size() + 1, std::min(w, s.size()));
        EXPECT_EQ(olt::fit_field(s, w).size(), w);
    }
    // The cast's handles have to pass cutting and cleaning unchanged, because tests and callers
    // look members up by the full handle and expect the same bytes in the forms.
    for (const olt::CastMember& m : olt::cast_members()) {
        EXPECT_LE(m.handle.size(), 12u) << m.handle;
        EXPECT_EQ(olt::clean_text(m.handle), m.handle);
        EXPECT_EQ(m.id.size(), 8u);
    }
}

// ---- the host's session ------------------------------------------------

TEST(OltHost, ConnectGreetsAndAsksToConfirmTheOfferedChannel) {
    Host host(quiet());
    int u = host.connect("USR00001", "Bob", 0);
    std::string out = host.take_output(u);
    Lines l = split_lines(out);
    // The prompt has no line end, so it is the open rest of the greeting.
    EXPECT_EQ(l.open, sj(olt::CONFIRM_PROMPT));
    EXPECT_EQ(l.open.substr(0, 14), sj("よろしいですか"_sjv));
    // Channel 0 means not yet in a channel; the offered one is taken only after the answer.
    EXPECT_EQ(host.channel_of(u), 0);

    // Y, as the client's start command sends it, enters and brings the list.
    host.receive(u, "Y\r", 10);
    out = host.take_output(u);
    EXPECT_EQ(out.substr(0, 3), "Y\r\n");  // echo is on
    EXPECT_EQ(host.channel_of(u), 1);
    // The number is compared without padding, which holds because the host gives its users numbers
    // of three digits. Many expected lines below rely on the same.
    EXPECT_EQ(read_user_list(out),
              (std::vector<Listed>{{"USR00001", "01", std::to_string(u), "Bob         "}}));
}

TEST(OltHost, ChannelPromptTakesANumberAndRefusesOthers) {
    Host host(quiet());
    int watcher = enter(host, "WAT00001", "watcher");
    // The watcher waits in the channel Ann will choose, so that her arrival can be seen from
    // inside.
    host.receive(watcher, "/CH12\r", 0);
    // Emptied here so that the exact check at the end also shows that Ann's refused answers sent
    // nothing into the room.
    host.take_output(watcher);

    int u = host.connect("USR00002", "Ann", 0);
    host.receive(u, "N\r", 0);
    Lines l = split_lines(host.take_output(u));
    EXPECT_EQ(l.open, sj(olt::CHANNEL_PROMPT));
    EXPECT_EQ(l.open.substr(0, 28), sj("チャンネル番号またはコマンド"_sjv));

    // A number too high, zero, no number at all, and a scramble channel zero. Each has to leave
    // the user outside and bring the same prompt back.
    for (const char* bad : {"51\r", "0\r", "abc\r", "S0\r"}) {
        host.receive(u, bad, 0);
        std::string out = host.take_output(u);
        EXPECT_TRUE(has_line(out, sj(olt::BAD_CHANNEL_LINE))) << bad;
        EXPECT_EQ(split_lines(out).open, sj(olt::CHANNEL_PROMPT)) << bad;
        EXPECT_EQ(host.channel_of(u), 0);
    }
    host.receive(u, "\r", 0);  // an empty answer asks again
    EXPECT_EQ(split_lines(host.take_output(u)).open, sj(olt::CHANNEL_PROMPT));

    host.receive(u, "12\r", 0);
    std::string out = host.take_output(u);
    EXPECT_EQ(host.channel_of(u), 12);
    // The watcher and Ann herself: the list is made after she has entered.
    EXPECT_EQ(read_user_list(out).size(), 2u);
    // The one already in the channel sees the newcomer come in.
    expect_event(host.take_output(watcher), "12", std::to_string(u), "Ann         ",
                 " がアクセスしました。"_sjv);
}

// The host tells the time of its clock to the second it is read, not the
// minutes counted from its start: the greeting's "ただいま", the user list's
// time and the user's own entry time in it.
TEST(OltHost, ToldTimesFollowTheClockWithinTheMinute) {
    // The told time is the start minute plus the milliseconds into it plus now, cut to the minute
    // and wrapped at midnight.
    struct Case {
        int start_minute;
        olt::Millis start_ms;  // into that minute at time 0
        olt::Millis now;
        const char* told;
    };
    // 17:59:45 plus 14.999 s is still 17:59, one millisecond more is 18:00. 18:09:54 plus 12 s is
    // 18:10:06; counting whole minutes since the start would still say 18:09. The last case
    // reaches midnight and has to wrap to 00:00.
    const Case cases[] = {
        {17 * 60 + 59, 45000, 0, "17:59"},
        {17 * 60 + 59, 45000, 14999, "17:59"},
        {17 * 60 + 59, 45000, 15000, "18:00"},
        {18 * 60 + 9, 54000, 12000, "18:10"},
        {18 * 60 + 9, 54000, 12000 + 61 * 60000, "19:11"},
        {23 * 60 + 59, 50000, 10000, "00:00"},
    };
    for (const Case& c : cases) {
        HostOptions options = quiet();
        options.start_minute_of_day = c.start_minute;
        options.start_ms_into_minute = c.start_ms;
        Host host(options);
        int u = host.connect("USR00001", "Bob", c.now);
        std::string told = c.told;
        EXPECT_NE(host.take_output(u).find(sj("ただいま "_sjv) + told + sj(" です。"_sjv)), std::string::npos)
            << told;
        host.receive(u, "Y\r", c.now);
        std::vector<std::string> lines = split_lines(host.take_output(u)).done;
        // The title is searched for because the echo of "Y" comes before it.
        auto title = std::find(lines.begin(), lines.end(), sj(olt::LIST_TITLE));
        // Guards title[1] and title[2] below: the header and at least one entry have to follow the
        // title.
        ASSERT_TRUE(title != lines.end() && title + 2 < lines.end()) << told;
        EXPECT_TRUE(title[1].ends_with("(" + told + sj(" 現在)"_sjv))) << title[1];
        // The user is alone on a quiet host, so the first entry of the list is their own.
        EXPECT_TRUE(title[2].ends_with("(" + told + ")")) << title[2];  // the user's own entry
    }
}

TEST(OltHost, StartCommandBytesEndEchoAndGreetTheRoom) {
    // The client's start command: "Y\r", then "/ECOF/r", then a greeting
    // ending in "/r", with no CR.
    Host host(quiet());
    int u = host.connect("USR00001", "Bob", 0);
    host.take_output(u);
    host.receive(u, "Y\r", 0);
    host.take_output(u);
    host.receive(u, "/ECOF/r", 0);
    std::string out = host.take_output(u);
    // The echo was still on while the command came in, so its bytes come back as typed, with CR LF
    // for the line end, before the host confirms.
    EXPECT_EQ(out, "/ECOF/r\r\n" + sj(olt::ECHO_OFF_LINE) + "\r\n");
    EXPECT_EQ(sj(olt::ECHO_OFF_LINE), sj("-------- エコーを停止します。　"_sjv));

    // The greeting holds a slash that is not followed by "r"; it has to stay in the text and not
    // end the line.
    std::string hello = sj("こんこんです(^^)/＞ＡＬＬ"_sjv);
    host.receive(u, hello + "/r", 0);
    std::string mine = "[01:" + std::to_string(u) + ":Bob         ] " + hello + "\r\n";
    EXPECT_EQ(host.take_output(u), mine);  // no echo, the own speaker line
}

TEST(OltHost, EchoOnEchoesEveryByteAndOffOnlyTheSpeakerLine) {
    Host host(quiet());
    int u = host.connect("USR00001", "Bob", 0);
    host.receive(u, "Y\r", 0);
    host.take_output(u);
    std::string line = "[01:" + std::to_string(u) + ":Bob         ] ab\r\n";
    // The line arrives in two pieces. The host has to keep the first until the line end comes, and
    // the echo of both must join to "ab" with a single CR LF.
    host.receive(u, "a", 0);
    host.receive(u, "b\r\n", 0);  // LF after CR is part of the line end
    EXPECT_EQ(host.take_output(u), "ab\r\n" + line);
    // Commands are taken in lower case too.
    host.receive(u, "/ecof\r", 0);
    host.take_output(u);
    host.receive(u, "ab\r", 0);
    EXPECT_EQ(host.take_output(u), line);
    host.receive(u, "/ECON\r", 0);
    // The echo was off while /ECON was typed, so the answer comes without a copy of the command.
    EXPECT_EQ(host.take_output(u), sj(olt::ECHO_ON_LINE) + "\r\n");
    // The echo does not wait for the line end.
    host.receive(u, "x", 0);
    EXPECT_EQ(host.take_output(u), "x");
}

// Two users in channel 1 with echo off, their output taken.
struct OltTwoUsers : ::testing::Test {
    // Members are initialised in the order they are declared, so host has to stay before a and b,
    // whose initialisers use it.
    Host host{quiet()};
    int a = enter(host, "AAA00001", "Alice");
    int b = enter(host, "BBB00002", sj("はなこ"_sjv));
    void SetUp() override {
        // Alice has received the access event of the second user since her own output was taken in
        // enter.
        host.take_output(a);
        host.take_output(b);
    }
};

TEST_F(OltTwoUsers, SeeEachOthersUtterancesAndLeaving) {
    host.receive(a, "hello\r", 0);
    std::string line = "[01:" + std::to_string(a) + ":Alice       ] hello\r\n";
    // Speakers get their own line back in the same form as the others in the channel.
    EXPECT_EQ(host.take_output(a), line);
    EXPECT_EQ(host.take_output(b), line);
    // Another channel hears nothing.
    int c = enter(host, "CCC00003", "Carl");
    host.receive(c, "/CH 7\r", 0);
    // Both saw Carl arrive and move away; without emptying their output, the exact checks that
    // follow would meet those events.
    host.take_output(a);
    host.take_output(b);
    host.take_output(c);
    host.receive(a, "again\r", 0);
    EXPECT_EQ(host.take_output(c), "");
    host.take_output(b);
    // A dropped connection shows the room the same quit text as a member leaving.
    host.disconnect(a, 0);
    expect_event(host.take_output(b), "01", std::to_string(a), "Alice       ", " が終了しました。　　"_sjv);
}

TEST_F(OltTwoUsers, PersonalMessageToANumber) {
    // With the number in the command, the ID prompt is skipped and the message prompt comes at
    // once. The echo is off, so "\r\n>" is the whole output.
    host.receive(a, "/CA" + std::to_string(b) + "\r", 0);
    EXPECT_EQ(host.take_output(a), "\r\n>");
    host.receive(a, "psst\r", 0);
    EXPECT_TRUE(has_line(host.take_output(a), sj(olt::SENT_LINE)));
    std::string got = host.take_output(b);
    // The receiver gets two lines: the announcement with the sender's number, ID and handle, then
    // the message alone. The last 6 bytes are "psst" and CR LF.
    expect_at(got,
              {{0, sj(olt::ANNOUNCE_LEAD)},
               {10, "[01:" + std::to_string(a) + ":AAA00001:Alice       ]"},
               {40, sj(olt::ANNOUNCE_TAIL) + "\r\npsst\r\n"}},
              40 + olt::ANNOUNCE_TAIL.size() + 2 + 6);
}

TEST_F(OltTwoUsers, PersonalMessageToAnIdKnownAndUnknown) {
    host.receive(a, "/CA\r", 0);
    EXPECT_EQ(split_lines(host.take_output(a)).open, sj(olt::ID_PROMPT));
    host.receive(a, "bbb00002\r", 0);  // IDs compare without regard to case
    EXPECT_EQ(host.take_output(a), "\r\n>");
    host.receive(a, "hi\r", 0);
    EXPECT_TRUE(has_line(host.take_output(b), "hi"));

    host.receive(a, "/CA\r", 0);
    host.take_output(a);
    // An ID nobody has ends the dialogue with a refusal instead of asking again.
    host.receive(a, "ZZZ99999\r", 0);
    Lines l = split_lines(host.take_output(a));
    ASSERT_FALSE(l.done.empty());
    EXPECT_TRUE(l.done.back().starts_with("-------- 送信先は"_sjv));
    // Back in the chat: the next line is an utterance again.
    host.receive(a, "x\r", 0);
    // Equality shows as well that nothing of the failed call reached the other user.
    EXPECT_EQ(host.take_output(b), "[01:" + std::to_string(a) + ":Alice       ] x\r\n");

    // An unknown number is refused the same way; an empty message is not sent.
    host.receive(a, "/CA 555\r", 0);
    EXPECT_TRUE(split_lines(host.take_output(a)).done.back().starts_with("-------- 送信先は"_sjv));
    // The second line answers the message prompt with blanks, which count as empty, so the
    // dialogue is cancelled.
    host.receive(a, "/CA" + std::to_string(b) + "\r  \r", 0);
    EXPECT_TRUE(has_line(host.take_output(a), sj(olt::CANCELLED_LINE)));
    EXPECT_EQ(host.take_output(b), "");

    // Scripted members are members of the chat like the users.
    ASSERT_TRUE(host.member_enter("たろうくん"_sjv, 5, 0));
    host.receive(a, "/CA\rtrk30512\r", 0);
    // The scripted member's ID is found in lower case like a user's, and the message prompt waits.
    EXPECT_EQ(split_lines(host.take_output(a)).open, ">");
    // "hey" finishes the first dialogue and /CA012 opens another within the same input, this time
    // by the member's number. The output has to show both: the sent line, and a new prompt at its
    // end.
    host.receive(a, "hey\r/CA012\r", 0);
    std::string out = host.take_output(a);
    EXPECT_TRUE(has_line(out, sj(olt::SENT_LINE)));
    EXPECT_TRUE(out.ends_with("\r\n>"));
}

TEST_F(OltTwoUsers, ChatIsHeldWhileInADialogue) {
    host.receive(b, "/CA\r", 0);
    host.take_output(b);
    host.receive(a, "while you type\r", 0);
    EXPECT_EQ(host.take_output(b), "");  // the ID prompt stays alone on its line
    // An unknown ID closes the dialogue, and the held utterance is then delivered; it is delayed,
    // not lost.
    host.receive(b, "nobody\r", 0);
    std::string out = host.take_output(b);
    EXPECT_TRUE(has_line(out, "[01:" + std::to_string(a) + ":Alice       ] while you type"));
}

TEST_F(OltTwoUsers, UserListShowsUsersAndMembersByChannel) {
    ASSERT_TRUE(host.member_enter("たろうくん"_sjv, 0));
    ASSERT_TRUE(host.member_enter("ﾏﾘﾝ"_sjv, 104, 0));
    host.receive(a, "/U\r", 0);
    std::vector<Listed> got = read_user_list(host.take_output(a));
    // The order is part of the check. Channel 1 comes before the scramble channel, and inside
    // channel 1 number 012 stands first although he entered last.
    std::vector<Listed> want = {{"TRK30512", "01", "012", sj("たろうくん"_sjv) + "  "},
                                {"AAA00001", "01", std::to_string(a), "Alice       "},
                                {"BBB00002", "01", std::to_string(b), sj("はなこ"_sjv) + "      "},
                                {"MRN34090", "S4", "090", sj("ﾏﾘﾝ"_sjv) + "         "}};
    EXPECT_EQ(got, want);
}

TEST_F(OltTwoUsers, ChannelChangesShowTheMoveAndScrambleTexts) {
    std::string num = std::to_string(a);
    // S2 is channel 102 inside the host.
    host.receive(a, "/CH S2\r", 0);
    EXPECT_EQ(host.channel_of(a), 102);
    host.take_output(a);
    // Those left behind see the move with the old channel in the form, not the new one.
    expect_event(host.take_output(b), "01", num, "Alice       ", " がチャンネルを移動しました。"_sjv);
    host.receive(b, "/CH S2\r", 0);
    host.take_output(b);
    // Those already in a scramble channel see the join text with the channel that was entered.
    expect_event(host.take_output(a), "S2", std::to_string(b), sj("はなこ"_sjv) + "      ",
                 " がスクランブルモードに加わりました。"_sjv);
    host.receive(a, "/CH 3\r", 0);
    host.take_output(a);
    // Leaving a scramble channel has a text of its own, even when the user only goes on to an
    // ordinary channel.
    expect_event(host.take_output(b), "S2", num, "Alice       ", " がスクランブルモードを終了しました。"_sjv);
    // Members move the same way.
    ASSERT_TRUE(host.member_enter("はなこ"_sjv, 3, 0));
    // The member has the same handle as user b; the number 007 tells them apart in the lines
    // below. Alice is in channel 3 and sees the member go, b is in S2 and sees the member come.
    ASSERT_TRUE(host.member_move("はなこ"_sjv, 102, 0));
    // A move to the channel the member is already in is refused.
    EXPECT_FALSE(host.member_move("はなこ"_sjv, 102, 0));
    // Alice's output also holds the member's arrival in channel 3, so single lines are looked for
    // instead of comparing the whole.
    std::string seen_a = host.take_output(a), seen_b = host.take_output(b);
    EXPECT_TRUE(has_line(seen_a, "-------- [03:007:" + sj("はなこ"_sjv) + "      ]" +
                                     sj(" がチャンネルを移動しました。"_sjv)));
    EXPECT_TRUE(has_line(seen_b, "-------- [S2:007:" + sj("はなこ"_sjv) + "      ]" +
                                     sj(" がスクランブルモードに加わりました。"_sjv)));
}

TEST_F(OltTwoUsers, EndLeavesAndMarksTheSessionFinished) {
    // Input after /E in the same call is dropped, which the last check confirms from the other
    // user's side.
    host.receive(a, "/E\rignored\r", 0);
    EXPECT_TRUE(host.finished(a));
    EXPECT_FALSE(host.finished(b));
    // The output of a finished session can still be taken, so the goodbye reaches the user.
    EXPECT_TRUE(has_line(host.take_output(a), sj(olt::GOODBYE_LINE)));
    std::string seen = host.take_output(b);
    EXPECT_TRUE(has_line(
        seen, "-------- [01:" + std::to_string(a) + ":Alice       ]" + sj(" が終了しました。　　"_sjv)));
    EXPECT_EQ(seen.find("ignored"), std::string::npos);
}

// ---- the scripted members ---------------------------------------------

TEST_F(OltTwoUsers, ScriptedMembersActOnlyWhenTold) {
    // -1 means that nothing is scheduled.
    EXPECT_EQ(host.next_event(), -1);
    host.advance(3600000);
    EXPECT_EQ(host.take_output(a), "");
    std::string yuki = sj("ゆき　だるま"_sjv);
    EXPECT_FALSE(host.member_speak(yuki, "x", 0));  // not present
    EXPECT_FALSE(host.member_leave(yuki, 0));
    EXPECT_FALSE(host.member_enter("nobody", 0));
    ASSERT_TRUE(host.member_enter(yuki, 0));
    EXPECT_FALSE(host.member_enter(yuki, 0));
    // ESC and BEL are removed and the printable rest stays, so the room reads "[2Jhi".
    ASSERT_TRUE(host.member_speak(yuki, "\x1b[2Jhi\a", 0));
    ASSERT_TRUE(host.member_message(yuki, b, sj("ないしょ"_sjv), 0));
    // Nobody has number 999, so there is no one to deliver to.
    EXPECT_FALSE(host.member_message(yuki, 999, "x", 0));
    ASSERT_TRUE(host.member_leave(yuki, 0));
    std::vector<std::string> lines = split_lines(host.take_output(b)).done;
    // Arrival, utterance, two lines of the personal message and departure. The refused calls must
    // not have added a line.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "-------- [01:056:" + yuki + "]" + sj(" がアクセスしました。"_sjv));
    EXPECT_EQ(lines[1], "[01:056:" + yuki + "] [2Jhi");
    EXPECT_EQ(lines[2], sj(olt::ANNOUNCE_LEAD) + "[01:056:YKD00356:" + yuki + "]" + sj(olt::ANNOUNCE_TAIL));
    EXPECT_EQ(lines[3], sj("ないしょ"_sjv));
    EXPECT_EQ(lines[4], "-------- [01:056:" + yuki + "]" + sj(" が終了しました。　　"_sjv));
    EXPECT_EQ(host.member_handles().size(), olt::cast_members().size());
}

// A personal message to a scripted member: lively members answer most of
// them a few seconds later with a reply line of their own (messages they
// send on their own come from another pool); quiet ones never answer.
TEST(OltPersonalReplies, LivelyMembersAnswerMostQuietOnesNone) {
    for (bool lively : {true, false}) {
        SCOPED_TRACE(lively);
        HostOptions o;
        o.seed = 3;
        o.lively = lively;
        Host host(o);
        int u = enter(host, "AAA00001", "Alice");
        host.member_enter(sj("たろうくん"_sjv), 1, 0);  // may be here already
        int replies = 0;
        for (int i = 0; i < 10; ++i) {
            olt::Millis t = i * 10000;
            // The number is given without its leading zero and still finds 012. Command and
            // message arrive in one input.
            host.receive(u, "/CA12\rhello " + std::to_string(i) + "\r", t);
            // Time moves in steps of a second up to t + 10000, which is the t of the next round,
            // so it never runs backwards.
            for (int s = 1; s <= 10; ++s) host.advance(t + s * 1000);
            std::vector<std::string> lines = split_lines(host.take_output(u)).done;
            for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
                if (lines[k].find(":TRK30512:") == std::string::npos ||
                    !lines[k].ends_with(olt::ANNOUNCE_TAIL))
                    continue;
                auto pool = olt::reply_lines();
                // The message follows its announcement, hence lines[k + 1]. Counting only texts
                // from the reply pool leaves out messages the member sends unasked.
                if (std::find(pool.begin(), pool.end(), lines[k + 1]) != pool.end()) ++replies;
            }
        }
        if (lively) {
            // Not every message need be answered, so the lower bound is loose; the upper one is
            // one reply for each message sent.
            EXPECT_GE(replies, 4);
            EXPECT_LE(replies, 10);
        } else {
            EXPECT_EQ(replies, 0);
        }
    }
}

// Every line of a lively run, with the times: a user enters, greets, talks to
// a member, and the room goes on for an hour.
std::string lively_run(uint32_t seed) {
    HostOptions o;
    o.seed = seed;
    o.mean_pause_ms = 8000;
    Host host(o);
    std::string all;
    int u = host.connect("USR00001", "Bob", 0);
    host.receive(u, "Y\r/ECOF/r", 500);
    olt::Millis now = 500;
    int said = 0;
    // Jumps from one scheduled event to the next. Time comes from the host's own schedule and no
    // real clock is read, which is what lets two runs with one seed be compared byte for byte.
    while (now < 3600000) {
        olt::Millis next = host.next_event();
        // next may equal now, as two events can fall on the same time, but may not lie before it.
        // A -1 fails here and ends the loop, which would otherwise not finish.
        EXPECT_GT(next, now - 1);
        if (next < 0) break;
        now = next;
        host.advance(now);
        // The user speaks at most once for each minute passed: the first line comes after 60 s,
        // the second after 120 s. Even turns greet the room and odd ones ask Taka.
        if (now > 60000 * (said + 1)) {
            host.receive(u, said % 2 ? "Taka, how are you?\r" : "こんばんは～\r"_sj, now);
            ++said;
        }
        all += host.take_output(u);
    }
    return all;
}

// Whether a line that looks like a chat form has every column right.
void expect_well_formed(const std::string& line) {
    static const std::set<std::string> events = {
        sj(" がアクセスしました。"_sjv), sj(" がスクランブルモードに加わりました。"_sjv),
        sj(" が終了しました。　　"_sjv), sj(" がチャンネルを移動しました。"_sjv),
        sj(" がスクランブルモードを終了しました。"_sjv)};
    if (line.starts_with("-------- [")) {
        // 30 bytes of columns and at least one byte of text. The fatal check leaves the function
        // before the columns are indexed.
        ASSERT_GE(line.size(), 31u) << line;
        EXPECT_TRUE(line[12] == ':' && line[16] == ':' && line[29] == ']') << line;
        EXPECT_EQ(events.count(line.substr(30)), 1u) << line;
    } else if (line.starts_with("[")) {
        // 22 bytes is a speaker line with an empty message.
        ASSERT_GE(line.size(), 22u) << line;
        EXPECT_TRUE(line[3] == ':' && line[7] == ':' && line[20] == ']' && line[21] == ' ') << line;
    } else if (line.starts_with(olt::ANNOUNCE_LEAD)) {
        // The line ends with the tail, because the message comes on the next one. Lines of other
        // kinds, such as prompts, the user list or message texts, match none of the branches and
        // pass unchecked.
        ASSERT_EQ(line.size(), 40 + olt::ANNOUNCE_TAIL.size()) << line;
        EXPECT_TRUE(line[10] == '[' && line[13] == ':' && line[17] == ':' && line[26] == ':' &&
                    line[39] == ']');
    }
}

TEST(OltHostMembers, SameSeedSameRoomOtherSeedOtherRoom) {
    std::string first = lively_run(7);
    EXPECT_EQ(first, lively_run(7));
    EXPECT_NE(first, lively_run(8));
    std::size_t speakers = 0, events = 0, messages = 0, questions = 0;
    for (const std::string& line : split_lines(first).done) {
        expect_well_formed(line);
        // Lines with number 201 are left out of the count. Each comparison adds 0 or 1.
        speakers += line.starts_with("[") && line.substr(4, 3) != "201";
        for (std::string_view q : olt::question_lines())
            questions += line.starts_with("[") && line.size() > 22 && line.substr(22) == q;
        events += line.starts_with("-------- [");
        messages += line.starts_with(olt::ANNOUNCE_LEAD);
    }
    // An hour with a pause of 8 s on average: the room is alive.
    EXPECT_GT(speakers, 50u);
    EXPECT_GT(events, 10u);
    EXPECT_GT(messages, 0u);
    // Now and then a question of the room, asked as it stands, for the example's automatic answers.
    EXPECT_GT(questions, 3u);
    // Questions have to stay a minor part of the talk.
    EXPECT_LT(questions, speakers / 2);
}

// Over two hours a lively room shows a user in an ordinary channel and one
// in a scramble channel every enter and leave text, and members who left
// coming back.
TEST(OltHostMembers, LivelyMembersComeGoAndReturnWithEveryText) {
    HostOptions o;
    o.seed = 11;
    o.mean_pause_ms = 8000;
    Host host(o);
    int plain = enter(host, "USR00001", "Bob");
    int scramble = enter(host, "USR00002", "Ann");
    // The two users watch different kinds of channel, because no single one shows all five texts.
    host.receive(scramble, "/CH S1\r", 0);
    ASSERT_EQ(host.channel_of(scramble), 101);
    std::set<std::string> texts;
    std::set<std::string> left, returned;  // the handle fields of the event lines
    // Both outputs are emptied each second, so neither comes near the size at which the host drops
    // lines.
    for (olt::Millis now = 0; now < 2 * 3600000; now += 1000) {
        host.advance(now);
        for (int u : {plain, scramble}) {
            for (const std::string& line : split_lines(host.take_output(u)).done) {
                if (!line.starts_with("-------- [") || line.size() < 30) continue;
                std::string handle = line.substr(17, 12), text = line.substr(30);
                texts.insert(text);
                // The other three texts, quit, move and scramble_end, all count as leaving.
                bool enters = text == olt::event_text(EventKind::access) ||
                              text == olt::event_text(EventKind::scramble_join);
                // A return needs an earlier departure: a handle seen entering for the first time
                // is not yet in left.
                if (enters && left.count(handle)) returned.insert(handle);
                if (!enters) left.insert(handle);
            }
        }
    }
    for (EventKind kind : {EventKind::access, EventKind::scramble_join, EventKind::quit, EventKind::move,
                           EventKind::scramble_end})
        EXPECT_TRUE(texts.count(std::string(olt::event_text(kind)))) << olt::event_text(kind);
    EXPECT_GE(returned.size(), 3u);
}

// A lively room with たろうくん next to the user and the members' own doings
// far apart, so only the answers to the user happen.
struct Addressed {
    // host has to be declared before u and built in the initialiser list, since the constructor
    // body already enters a user; the lambda prepares the options for that.
    Host host;
    int u;
    explicit Addressed(uint32_t seed)
        : host([seed] {
              HostOptions o;
              o.seed = seed;
              // A lively host plans its first event no earlier than a quarter of the mean pause.
              // With 10 hours that is 2.5 hours, far beyond the minute these tests use.
              o.mean_pause_ms = 3600000 * 10;
              return o;
          }()) {
        u = enter(host, "USR00001", "Bob");
        // A lively host may offer another channel than 1, and the user has to share one with the
        // member.
        if (host.channel_of(u) != 1) host.receive(u, "/CH1\r", 0);
        std::string taro = sj("たろうくん"_sjv);
        // Entering fails if the member is already in the room, and then he is moved instead.
        if (!host.member_enter(taro, 1, 0)) host.member_move(taro, 1, 0);
        host.advance(10000);  // past any welcome
        host.take_output(u);
    }
    // What たろうくん says within 10 s of the user's line.
    std::vector<std::string> taro_says(const std::string& line, olt::Millis now) {
        // now has to grow from call to call by at least the 10 s waited here: the test uses 11000,
        // 30000 and 50000.
        host.receive(u, line, now);
        host.advance(now + 10000);
        std::vector<std::string> said;
        for (const std::string& l : split_lines(host.take_output(u)).done)
            if (l.starts_with("[01:012:")) said.push_back(l.substr(22));
        return said;
    }
};

TEST(OltHostMembers, GreetBackAndAnswerWhenAddressedNowAndThen) {
    int greeted = 0, answered = 0;
    // Answers depend on chance, but each seed fixes its outcome, so the totals over 20 rooms do
    // not vary between runs.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        Addressed room(seed);
        std::vector<std::string> said = room.taro_says("こんばんは＞たろうくん\r"_sj, 11000);
        if (!said.empty()) {
            // Addressed sets no start time, so this relies on the host's default start falling in
            // an hour with the same greeting as 21:00.
            EXPECT_TRUE(said[0].starts_with(olt::hour_greeting(21 * 60))) << said[0];
            EXPECT_TRUE(said[0].ends_with("＞Bobさん"_sjv)) << said[0];
            ++greeted;
        }
        // Greeted once, not again soon.
        EXPECT_TRUE(room.taro_says("こんばんは＞たろうくん\r"_sj, 30000).empty());
        // The name is written with a full-width blank inside it and still has to be recognised as
        // the member's.
        answered += !room.taro_says("ねえ、たろう　くん\r"_sj, 50000).empty();
    }
    EXPECT_GE(greeted, 14);
    EXPECT_GE(answered, 6);
    // The upper bound matters too: a member who answered in all 20 rooms would fail.
    EXPECT_LE(answered, 19);
}

TEST(OltHostMembers, LivelyRoomIsTimedByNextEvent) {
    HostOptions o;
    o.seed = 3;
    Host host(o);
    olt::Millis first = host.next_event();
    // The first pause is drawn between a quarter and seven quarters of the mean; for a mean of
    // 8000 ms that is from 2000 up to, but not including, 14000.
    EXPECT_GE(first, o.mean_pause_ms / 4);
    EXPECT_LT(first, o.mean_pause_ms * 7 / 4);
    // Advancing to just before the event must neither run it nor draw a new time for it.
    host.advance(first - 1);
    EXPECT_EQ(host.next_event(), first);
    // An event runs when its exact time is reached, and the next one has to lie strictly later, or
    // a loop over next_event would stand still.
    host.advance(first);
    EXPECT_GT(host.next_event(), first);
}

// ---- bounds -------------------------------------------------------------

TEST_F(OltTwoUsers, LongLinesAreCutAtACharacterBoundary) {
    host.receive(a, std::string(10 * 1024, 'x') + "\r", 0);
    std::string line = host.take_output(b);
    EXPECT_EQ(line, "[01:" + std::to_string(a) + ":Alice       ] " + std::string(255, 'x') + "\r\n");
    // What is kept of a user's input is bounded as well, and it is the latest bytes that stay: the
    // last one is the CR just sent.
    EXPECT_LE(host.sent_by(a).size(), 4096u);
    EXPECT_EQ(host.sent_by(a).back(), '\r');

    std::string wide;
    for (int i = 0; i < 5000; ++i) wide += "あ"_sjv;
    host.receive(a, wide + "\r", 0);
    std::string got = host.take_output(b);
    // Takes off the 22 bytes of columns in front and the CR LF behind.
    std::string message = got.substr(22, got.size() - 24);
    // The limit is 255 bytes, but 127 characters of two bytes end at 254 and the next would be
    // split.
    EXPECT_EQ(message.size(), 254u);
    EXPECT_EQ(olt::clean_text(message), message);
}

TEST_F(OltTwoUsers, ControlBytesAndStrayLeadBytesNeverReachOthers) {
    // ESC sequences, BEL, a stray lead byte before a blank, a lone C1 byte,
    // and bytes that are not Shift-JIS; a valid character survives.
    std::string input = "a\x1b[31mb\x07\x81 c\x80\xfd\xff";
    input += "漢"_sjv;
    // The literal is broken after \x9b because a hex escape takes all hex digits that follow, and
    // "d" is one.
    input +=
        "\t\x9b"
        "d\r";
    host.receive(a, input, 0);
    std::string got = host.take_output(b);
    // The tab, ESC and BEL are gone. The stray 0x81 is dropped but the blank after it stays, which
    // gives "b c".
    std::string want = "a[31mb c" + sj("漢"_sjv) +
                       "\x9b"
                       "d";
    // 0x9B followed by "d" (0x64) is a lead and trail pair: a character.
    EXPECT_EQ(got, "[01:" + std::to_string(a) + ":Alice       ] " + want + "\r\n");
    // The closing CR LF is left out of the check. The cast is needed because char may be signed,
    // and double-byte characters would then compare as negative.
    for (char c : got.substr(0, got.size() - 2)) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    // A backspace takes back a whole double-byte character.
    host.receive(a, "x"_sj + sj("漢"_sjv) + "\b\r", 0);
    EXPECT_EQ(host.take_output(b), "[01:" + std::to_string(a) + ":Alice       ] x\r\n");
}

TEST_F(OltTwoUsers, OutputForAUserWhoDoesNotReadIsCappedInWholeLines) {
    std::string line(200, 'y');
    // Each utterance is 22 + 200 + 2 = 224 bytes, so 1000 of them come to 224000, well over the 64
    // KB that may wait for a user.
    for (int i = 0; i < 1000; ++i) host.receive(a, line + "\r", 0);
    std::string pending = host.take_output(b);
    EXPECT_LE(pending.size(), 64u * 1024);
    // The lower bound shows that the room up to the cap is used and the backlog is not simply
    // thrown away.
    EXPECT_GT(pending.size(), 60u * 1024);
    // No line may be cut at the cap: the client reads by columns and could not read half a line.
    for (const std::string& l : split_lines(pending).done) EXPECT_EQ(l.size(), 222u);
    EXPECT_EQ(split_lines(pending).open, "");
    // Taking the output makes room again.
    host.receive(a, "after\r", 0);
    EXPECT_TRUE(has_line(host.take_output(b), "[01:" + std::to_string(a) + ":Alice       ] after"));
}

TEST(OltHost, HandlesAndIdsFromConnectAreCleanedAndCut) {
    Host host(quiet());
    // The cases in turn: a handle cut before a double-byte character, a handle and an ID both too
    // long, control bytes in the handle with blanks around and inside the ID, and nothing usable
    // in either.
    struct {
        std::string handle, id, want_handle, want_id;
    } cases[] = {
        {"abcdefghijk"_sj + sj("あい"_sjv), "ID", "abcdefghijk ", "ID      "},
        {sj("あいうえおかき"_sjv), "LONGID123", sj("あいうえおか"_sjv), "LONGID12"},
        {"\x1b[1mEve\a", " E V E ", "[1mEve      ", "E V E   "},
        {"   ", "", sj("ゲスト"_sjv) + "      ", ""},
    };
    for (const auto& c : cases) {
        int u = host.connect(c.id, c.handle, 0);
        host.receive(u, "Y\r/ECOF\rhi\r", 0);
        std::vector<std::string> lines = split_lines(host.take_output(u)).done;
        ASSERT_FALSE(lines.empty());
        // The user's own utterance is the last line of the output, after the greeting, the list
        // and the echo answer.
        EXPECT_EQ(lines.back(), "[01:" + std::to_string(u) + ":" + c.want_handle + "] hi");
        host.receive(u, "/U\r", 0);
        bool found = false;
        // The users of earlier cases stay connected, so the list grows and the entry has to be
        // picked out by number.
        for (const Listed& l : read_user_list(host.take_output(u)))
            if (l.number == std::to_string(u)) {
                found = true;
                // Without an ID the host makes one from the number; GUEST and three digits fill
                // the 8 bytes exactly.
                EXPECT_EQ(l.id, c.want_id.empty() ? "GUEST" + std::to_string(u) : c.want_id);
            }
        EXPECT_TRUE(found);
    }
}

// An unknown number has no effect and reads as empty or channel 0, the same value as for a user
// not yet in a channel.
TEST(OltHost, UnknownUsersAreIgnored) {
    Host host(quiet());
    host.receive(42, "x\r", 0);
    host.disconnect(42, 0);
    EXPECT_EQ(host.take_output(42), "");
    EXPECT_EQ(host.sent_by(42), "");
    EXPECT_EQ(host.channel_of(42), 0);
}

}  // namespace
