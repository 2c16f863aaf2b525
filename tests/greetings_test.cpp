// Templates and greetings: every $ code with blank-padded fields and the
// weekday texts, the handle with and without its honorific, codes that
// insert nothing, the 256-byte limit at a character boundary; the greeting
// list of each hour (5 o'clock with the night), the returning list, the
// rotation of each list on its own, an empty list, greetings switched off.
#include "receive/greetings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "tests/chat_line.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

namespace {

struct ExpandCase {
    const char* templ;
    const char* handle;  // null: no member
    int number;
    platform::DateTime time;
    std::string expected;
};

class ExpandTemplate : public ::testing::Test {
protected:
    std::string expand(const char* templ, const char* handle = nullptr, int number = 0) {
        expand_template(out.text, templ, handle, number);
        EXPECT_EQ(std::string(out.guard, sizeof out.guard), std::string(sizeof out.guard, '#'));
        return out.text;
    }
    FakeMachine machine;
    // The expansion with a guard right behind it that a write past the limit would change.
    struct {
        Expansion text;
        char guard[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    } out;
};

TEST_F(ExpandTemplate, EveryCode) {
    const platform::DateTime thursday{1996, 12, 19, 9, 5, 42};
    const std::vector<ExpandCase> cases = {
        {"$Tじ$Fふん"_sj, nullptr, 0, thursday, " 9じ 5ふん"_sj},
        {"$Y/$M/$D", nullptr, 0, {1997, 1, 5, 0, 0, 0}, "1997/ 1/ 5"},
        {"$Y-$M-$D $T:$F", nullptr, 0, {1996, 12, 19, 23, 59, 0}, "1996-12-19 23:59"},
        {"$w $W", nullptr, 0, thursday, "Thr 木"_sj},
        {"$w $W", nullptr, 0, {1996, 12, 17, 9, 5, 0}, "Tus 火"_sj},
        {"$w $W", nullptr, 0, {1996, 12, 22, 9, 5, 0}, "Sun 日"_sj},
        {"$w $W", nullptr, 0, {2000, 2, 29, 9, 5, 0}, "Tus 火"_sj},
        {"$w $W", nullptr, 0, {2024, 3, 2, 9, 5, 0}, "Sat 土"_sj},
        {"[$S]", nullptr, 0, thursday, "[ 0]"},
        {"$$ and $", nullptr, 0, thursday, "$ and $"},
        {"a$xb$", nullptr, 0, thursday, "ab$"},
        {"$あい"_sj, nullptr, 0, thursday, "い"_sj},
        {"$Hこんばんは"_sj, "たろう"_sj, 12, thursday, "たろうさんこんばんは"_sj},
        {"$H!", "ひろくん"_sj, 45, thursday, "ひろくん!"_sj},
        {"$H!", "みかんさん"_sj, 31, thursday, "みかんさん!"_sj},
        {"$H!", "さくらちゃん"_sj, 23, thursday, "さくらちゃん!"_sj},
        {"$h!", "たろう"_sj, 12, thursday, "たろう!"_sj},
        {"No.$N/$n", "Taka", 8, thursday, "No.  8/  8"},
        {"No.$N", "Taka", 134, thursday, "No.134"},
        // The bytes of くん across two characters (a kanji, a half-width ｭ, ん) are no honorific.
        {"$H", "\x88\x82\xAD\x82\xF1", 1, thursday, std::string("\x88\x82\xAD\x82\xF1") + "さん"_sj},
        // Without a member the member codes insert nothing.
        {"[$H$h$N$n]", nullptr, 0, thursday, "[]"},
        {"", nullptr, 0, thursday, ""},
    };
    for (const ExpandCase& c : cases) {
        machine.clock.time = c.time;
        EXPECT_EQ(expand(c.templ, c.handle, c.number), c.expected) << c.templ;
    }
}

TEST_F(ExpandTemplate, NeverLongerThan256BytesNorEndingInsideACharacter) {
    std::string a300(300, 'a');
    EXPECT_EQ(expand(a300.c_str()), std::string(256, 'a'));
    // A double-byte character that would take bytes 256 and 257 is left out.
    std::string a255 = std::string(255, 'a') + "あ"_sj;
    EXPECT_EQ(expand(a255.c_str()), std::string(255, 'a'));
    // An insertion is cut like the template: the handle fits, its honorific does not.
    std::string a253 = std::string(253, 'a') + "$H";
    EXPECT_EQ(expand(a253.c_str(), "ab", 1), std::string(253, 'a') + "ab");
    // Nothing after the first character that did not fit, not even a shorter one.
    std::string tail = std::string(255, 'a') + "$Hb";
    EXPECT_EQ(expand(tail.c_str(), "あ"_sj, 1), std::string(255, 'a'));
    std::string years;
    for (int i = 0; i < 70; ++i) years += "$Y";
    EXPECT_EQ(expand(years.c_str()).size(), 256u);
}

class GreetMember : public ::testing::Test {
protected:
    GreetMember() { settings.aeg_mode = 1; }

    // What greeting a member at the hour gets.
    std::string greet_at(int hour, const char* handle, bool returning = false) {
        machine.clock.time.hour = hour;
        greet_member(handle, 12, returning);
        return line.take_sent();
    }

    FakeMachine machine;
    ChatLine line{machine};
};

TEST_F(GreetMember, EachHourHasItsListAndFiveOClockIsNight) {
    settings.aeg_str_1.add("おはよう$h"_sj);
    settings.aeg_str_2.add("こんにちは$h"_sj);
    settings.aeg_str_3.add("こんばんは$h"_sj);
    const std::string morning = "おはようたろう\r"_sj, day = "こんにちはたろう\r"_sj,
                      night = "こんばんはたろう\r"_sj;
    const std::vector<std::pair<int, std::string>> hours = {
        {0, night}, {4, night}, {5, night},  {6, morning}, {11, morning},
        {12, day},  {17, day},  {18, night}, {23, night},
    };
    for (const auto& [hour, expected] : hours) EXPECT_EQ(greet_at(hour, "たろう"_sj), expected) << hour;
}

TEST_F(GreetMember, EachListGoesRoundOnItsOwn) {
    for (const char* t : {"m1 $H", "m2 $H", "m3 $H"}) settings.aeg_str_1.add(t);
    for (const char* t : {"n1 $H", "n2 $H"}) settings.aeg_str_3.add(t);
    for (const char* t : {"b1 $H", "b2 $H"}) settings.aeg_str_back.add(t);
    std::string got;
    got += greet_at(8, "Taka");
    got += greet_at(9, "Taka");
    got += greet_at(5, "Taka");  // night: the morning list keeps its place
    got += greet_at(10, "Taka");
    got += greet_at(11, "Taka");
    got += greet_at(8, "Taka", true);  // returning, in the morning
    got += greet_at(22, "Taka", true);
    got += greet_at(3, "Taka", true);
    got += greet_at(23, "Taka");
    EXPECT_EQ(got,
              "m1 Takaさん\rm2 Takaさん\rn1 Takaさん\rm3 Takaさん\rm1 Takaさん\r"
              "b1 Takaさん\rb2 Takaさん\rb1 Takaさん\rn2 Takaさん\r"_sj);
    EXPECT_EQ(chat_state.greet_pos_1, 1);
    EXPECT_EQ(chat_state.greet_pos_2, 0);
    EXPECT_EQ(chat_state.greet_pos_3, 0);
    EXPECT_EQ(chat_state.greet_pos_back, 1);
}

TEST_F(GreetMember, AFullListOfFifteenStartsAgainAfterItsLast) {
    for (int i = 1; i <= 15; ++i) settings.aeg_str_2.add("t" + std::to_string(i));
    std::string got;
    for (int i = 0; i < 16; ++i) got += greet_at(14, "x");
    EXPECT_TRUE(got.starts_with("t1\rt2\r")) << got;
    EXPECT_TRUE(got.ends_with("t14\rt15\rt1\r")) << got;
}

TEST_F(GreetMember, NothingWhenOffOrTheListIsEmptyOrTheTextExpandsToNothing) {
    settings.aeg_str_1.add("おはよう"_sj);
    settings.aeg_str_3.add("$x");
    settings.aeg_mode = 0;
    EXPECT_EQ(greet_at(8, "Taka"), "");
    EXPECT_EQ(chat_state.greet_pos_1, 0);
    settings.aeg_mode = 2;
    EXPECT_EQ(greet_at(13, "Taka"), "");  // no daytime texts
    EXPECT_EQ(chat_state.greet_pos_2, 0);
    EXPECT_EQ(greet_at(8, "Taka", true), "");  // no returning texts
    EXPECT_EQ(greet_at(20, "Taka"), "");       // a text that expands to nothing
    EXPECT_EQ(greet_at(8, "Taka"), "おはよう\r"_sj);
}

}  // namespace
