// Automatic answers: the four kinds of match at character boundaries, the
// replies split into choices (backslash pairs, leading commas, the 21 and
// 59-byte limits, 0x5C as a second byte), the choice by the clock, the
// speaker's handle and number in the answer, the host's echo of the answer
// (also one too long for a line) not answered, several rules answering one
// line (overlapping patterns, one a suffix of another, a match from a second
// byte, every kind on one pattern), and the settings menu switching the
// watcher.
#include "receive/auto_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/menu_items.h"
#include "config/settings.h"
#include "receive/line_ring.h"
#include "receive/watchers.h"
#include "tests/chat_line.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

namespace {

// A speaker line as the host sends it: channel 01, the number, the handle blank-padded to 12 bytes.
std::string speaker(const std::string& number, std::string handle, const std::string& message) {
    handle.resize(12, ' ');
    return "[01:" + number + ":" + handle + "] " + message + "\r\n";
}

SbmRule rule(char match, const std::string& pattern, const std::string& replies) {
    return SbmRule{match, pattern, replies};
}

class AutoAnswer : public ::testing::Test {
protected:
    AutoAnswer() {
        settings.sbm_flag = 1;
        switch_auto_answer(0, 1);
    }
    // What the program sends when the line arrives.
    std::string answer_to(const std::string& received) {
        line.receive(received);
        return line.take_sent();
    }
    FakeMachine machine;
    ChatLine line{machine};
};

struct MatchCase {
    char match;
    std::string pattern;
    std::string message;
    bool answered;
};

TEST_F(AutoAnswer, FourKindsOfMatchAtCharacterBoundaries) {
    // A kanji whose second byte is 0x82, a half-width ｭ, then ん: the bytes of くん from byte 1.
    const std::string tricky = "\x88\x82\xAD\x82\xF1";
    const std::vector<MatchCase> cases = {
        {'F', "こん"_sj, "こんにちは"_sj, true},
        {'f', "こん"_sj, "こんにちは"_sj, true},
        {'F', "こん"_sj, "やあこんにちは"_sj, false},
        {'T', "です"_sj, "そうです"_sj, true},
        {'t', "です"_sj, "そうです"_sj, true},
        {'T', "です"_sj, "です!"_sj, false},
        {'T', "ながいですよね"_sj, "です"_sj, false},
        {'T', "くん"_sj, tricky, false},
        {'A', "hello", "hello", true},
        {'a', "hello", "hello", true},
        {'A', "hello", "hello!", false},
        {'W', "lbn", "I use lbn daily", true},
        {'w', "lbn", "lbn", true},
        {'W', "lbn", "LBN", false},
        {'W', "くん"_sj, tricky, false},
        {'X', "hello", "hello", false},
        {'F', "", "hello", false},
        {'W', "", "hello", false},
    };
    for (const MatchCase& c : cases) {
        settings.sbm = {rule(c.match, c.pattern, "ok")};
        reset_auto_answer();
        EXPECT_EQ(answer_to(speaker("012", "Taka", c.message)), c.answered ? "ok\r" : "")
            << c.match << " " << c.pattern << " / " << c.message;
    }
}

struct SplitCase {
    std::string replies;
    std::vector<std::string> choices;
};

TEST(SplitReplies, CommasBackslashPairsAndLimits) {
    std::string many;
    for (int i = 1; i <= 25; ++i) many += (i > 1 ? "," : "") + std::to_string(i);
    std::vector<std::string> first21;
    for (int i = 1; i <= 21; ++i) first21.push_back(std::to_string(i));
    const std::vector<SplitCase> cases = {
        {"a,b,c", {"a", "b", "c"}},
        {"a\\,b", {"ab"}},
        {"ab\\xy,z", {"aby", "z"}},
        {",a,b", {",a", "b"}},
        {"a\\,,b", {"a,b"}},
        {"a,", {"a"}},
        {"", {}},
        {"\\x", {}},
        {"a\\", {"a"}},
        {"ソ,表\\,x"_sj, {"ソ"_sj, "表x"_sj}},  // 0x5C as a second byte is no backslash
        {many, first21},
        {std::string(70, 'a') + ",b", {std::string(59, 'a'), "b"}},
        {std::string(58, 'a') + "あいう,b"_sj, {std::string(58, 'a'), "b"}},
        {std::string(57, 'a') + "あい,b"_sj, {std::string(57, 'a') + "あ"_sj, "b"}},
    };
    for (const SplitCase& c : cases) {
        AnswerChoices out;
        split_replies(c.replies.c_str(), out);
        std::vector<std::string> got(out.text, out.text + out.count);
        EXPECT_EQ(got, c.choices) << c.replies;
    }
}

TEST_F(AutoAnswer, ChoiceByTheClockExpandedWithTheSpeaker) {
    settings.sbm = {rule('W', "こん"_sj, "a $H$N,b $h,c $n")};
    // 21 + 30 + 0 + 1996 + 12 + 19 = 2078, 2078 mod 3 = 2: the third choice.
    machine.clock.time = {1996, 12, 19, 21, 30, 0};
    EXPECT_EQ(answer_to(speaker("045", "ひろ　くん"_sj, "こんばんは"_sj)), "c  45\r");
    machine.clock.time.second = 1;
    EXPECT_EQ(answer_to(speaker("007", "はな  こ"_sj, "こんにちは"_sj)), "a はなこさん  7\r"_sj);
    machine.clock.time.second = 2;
    EXPECT_EQ(answer_to(speaker("007", "はな  こ"_sj, "こんにちは"_sj)), "b はなこ\r"_sj);
}

TEST_F(AutoAnswer, TheEchoOfTheAnswerIsNotAnsweredTheSameTextLaterIs) {
    settings.sbm = {rule('W', "lbn", "$hさん lbn です"_sj)};
    EXPECT_EQ(answer_to(speaker("012", "たろう"_sj, "lbn?")), "たろうさん lbn です\r"_sj);
    EXPECT_STREQ(chat_state.last_answer, "たろうさん lbn です"_sj);
    // The host's echo: the user's own speaker line with the answer.
    EXPECT_EQ(answer_to(speaker("201", "ゆうき"_sj, "たろうさん lbn です"_sj)), "");
    EXPECT_STREQ(chat_state.last_answer, "");
    EXPECT_EQ(answer_to(speaker("023", "さくら"_sj, "たろうさん lbn です"_sj)), "さくらさん lbn です\r"_sj);
}

TEST_F(AutoAnswer, TheEchoOfAnAnswerLongerThanALineIsNotAnswered) {
    const std::string tail(50, '-');
    settings.sbm = {rule('W', "lbn", "$h: lbn " + tail)};
    std::string answer = "ねこまんま: lbn "_sj + tail;  // 66 bytes: its echo is longer than a line
    EXPECT_EQ(answer_to(speaker("134", "ねこまんま"_sj, "lbn!")), answer + "\r");
    EXPECT_EQ(answer_to(speaker("201", "ゆうき"_sj, answer)), "");
    EXPECT_EQ(answer_to(speaker("134", "ねこまんま"_sj, "lbn?")), answer + "\r");
}

TEST_F(AutoAnswer, EveryMatchingRuleAnswersInRuleOrder) {
    settings.sbm = {rule('F', "お"_sj, "one"), rule('W', "zzz", "never"), rule('T', "よ"_sj, "two,two"),
                    rule('A', "おはよ"_sj, "")};
    EXPECT_EQ(answer_to(speaker("012", "Taka", "おはよ"_sj)), "one\rtwo\r");
    EXPECT_STREQ(chat_state.last_answer, "two");
}

struct RuleSetCase {
    const char* what;
    std::vector<std::pair<char, std::string>> rules;  // replied "r<index>"
    std::string message;
    std::vector<int> answered;  // in the order sent
};

TEST_F(AutoAnswer, ManyRulesAnswerOncePerRuleInRuleOrderAtCharacterBoundaries) {
    // A kanji whose second byte is 0x82, ｭ, ん; then く at a boundary.
    const std::string tricky = "\x88\x82\xAD\x82\xF1";
    const std::vector<RuleSetCase> cases = {
        {"overlapping", {{'W', "abc"}, {'W', "bcd"}, {'W', "cd"}, {'W', "abd"}}, "xabcd", {0, 1, 2}},
        {"a suffix of another",
         {{'W', "こんにちは"_sj}, {'W', "にちは"_sj}, {'T', "ちは"_sj}, {'W', "んにちわ"_sj}},
         "やあこんにちは"_sj,
         {0, 1, 2}},
        {"from a second byte",
         {{'W', "\x82\xAD\x82\xF1"}, {'T', "\x82\xF1"}, {'W', "\xAD\x82"}},
         tricky,
         {1, 2}},
        {"a second byte, then a boundary", {{'W', "\x82\xAD"}}, "\x88\x82\xAD\x82\xAD", {0}},
        {"only on a second byte", {{'W', "\x82\xAD"}, {'F', "\x82"}}, "\x88\x82\xAD", {}},
        {"one answer for two matches", {{'W', "lbn"}, {'w', "n"}}, "lbn and lbn", {0, 1}},
        {"the same pattern in every kind",
         {{'W', "よ"_sj},
          {'F', "お"_sj},
          {'W', "zzz"},
          {'T', "よ"_sj},
          {'A', "おはよ"_sj},
          {'W', "よ"_sj},
          {'a', "お"_sj}},
         "おはよ"_sj,
         {0, 1, 3, 4, 5}},
        {"begins, ends, equals elsewhere",
         {{'F', "はよ"_sj}, {'T', "おは"_sj}, {'A', "おは"_sj}, {'f', "おは"_sj}, {'t', "はよ"_sj}},
         "おはよ"_sj,
         {3, 4}},
        {"longer than the message", {{'F', "abcd"}, {'T', "xabc"}, {'A', "abcd"}, {'W', "abcd"}}, "abc", {}},
        {"empty and unknown", {{'W', ""}, {'F', ""}, {'X', "a"}, {'W', "a"}}, "a", {3}},
    };
    for (const RuleSetCase& c : cases) {
        settings.sbm.clear();
        for (const auto& [match, pattern] : c.rules)
            settings.sbm.push_back(rule(match, pattern, "r" + std::to_string(settings.sbm.size())));
        reset_auto_answer();
        std::string expected;
        for (int i : c.answered) expected += "r" + std::to_string(i) + "\r";
        EXPECT_EQ(answer_to(speaker("012", "Taka", c.message)), expected) << c.what;
    }
}

TEST_F(AutoAnswer, RulesAddedAfterALineAreTested) {
    settings.sbm = {rule('W', "a", "one")};
    EXPECT_EQ(answer_to(speaker("012", "Taka", "ab")), "one\r");
    settings.sbm.push_back(rule('W', "b", "two"));
    EXPECT_EQ(answer_to(speaker("012", "Taka", "ab")), "one\rtwo\r");
}

// The lines the watcher after it saw.
std::vector<std::string> seen_after;
void record_line(char* line) {
    if (line_store.line_ready) seen_after.emplace_back(line);
}

TEST_F(AutoAnswer, OnlySpeakerLinesJustReceivedAndTheLineIsLeftAsItWas) {
    seen_after.clear();
    register_watcher(WATCH_LINE, record_line);
    settings.sbm = {rule('W', "アクセス"_sj, "ok")};
    const std::string event = "-------- [01:012:たろうくん  ] がアクセスしました。\r\n"_sj;
    EXPECT_EQ(answer_to(event), "");
    const std::string said = speaker("012", "たろうくん"_sj, "アクセス"_sj);
    EXPECT_EQ(answer_to(said), "ok\r");  // once, though the watchers see the line again
    EXPECT_EQ(answer_to("[01:012]\r\n"), "");
    EXPECT_EQ(seen_after, (std::vector<std::string>{event, said, "[01:012]\r\n"}));
    remove_watcher(WATCH_LINE, record_line);
}

// The handlers of a list, in order.
std::vector<WatchHandler> handlers(int kind) {
    std::vector<WatchHandler> out;
    for (LineWatcher* w = watcher_lists[kind]; w; w = w->next) out.push_back(w->handler);
    return out;
}

TEST_F(AutoAnswer, TheSettingsMenuSwitchesTheWatcherToTheEndOfItsList) {
    MenuItem item;
    register_watcher(WATCH_LINE, record_line);
    item.value = 1;
    apply_sbm_flag(item);  // 1 to 1: moved behind the watcher registered since
    EXPECT_EQ(handlers(WATCH_LINE), (std::vector<WatchHandler>{record_line, watch_auto_answer}));
    item.value = 0;
    apply_sbm_flag(item);
    EXPECT_EQ(settings.sbm_flag, 0);
    EXPECT_EQ(handlers(WATCH_LINE), (std::vector<WatchHandler>{record_line}));
    settings.sbm = {rule('A', "hi", "hello")};
    EXPECT_EQ(answer_to(speaker("012", "Taka", "hi")), "");
    apply_sbm_flag(item);  // 0 to 0: nothing
    EXPECT_EQ(handlers(WATCH_LINE).size(), 1u);
    item.value = 1;
    apply_sbm_flag(item);
    EXPECT_EQ(settings.sbm_flag, 1);
    EXPECT_EQ(answer_to(speaker("012", "Taka", "hi")), "hello\r");
    remove_watcher(WATCH_LINE, record_line);
}

}  // namespace
