// End to end against the simulated OLT host: lbn in a pseudo-terminal,
// connected over TCP to the host served in the test process, its screen read
// back through libvterm. After the title the host greets and asks; Y enters
// the channel and the user list comes; members' lines scroll; the user's own
// line comes back as its speaker line; members come and go while the user
// types without touching the input line; a personal message shows its
// announcement and its text; and the log holds exactly the bytes the host
// sent. The host's clock is the test's: members act on their own only while
// a test moves it, and with a fixed seed every run sees the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "charset/encoding.h"
#include "tests/e2e_harness.h"
#include "text/sjis_literal.h"

namespace {

constexpr const char* LOG_NAME = "host.log";

// What the terminal shows for Shift-JIS text.
std::string shown(std::string_view sjis) { return platform::sjis_to_utf8(sjis); }

// A conversation row that shows the received line: on DOS/V the end of each
// line is marked where the CR was (the ESC cell, drawn as an arrow).
bool shows_line(const std::string& row, const std::string& line) { return row == line || row == line + "←"; }

// The user's own speaker line as the host forms it, on the screen.
std::string own_line(std::string_view text_utf8) {
    return "[01:201:" + shown(HostPeer::USER_HANDLE) + "      ] " + std::string(text_utf8);
}

class HostEndToEnd : public ::testing::TestWithParam<const char*> {
protected:
    // Starts lbn on the host's line (members may be entered into the host first).
    void start() {
        SessionOptions options;
        options.machine = GetParam();
        options.args = {std::string("/l") + LOG_NAME, host_->line_argument()};
        session_ = std::make_unique<LbnSession>(options);
    }

    // The screen as text, for failure messages.
    std::string screen_dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }

    int input_row() const { return session_->last_row() - 2; }

    // The first conversation row (1-based, as on the screen) that contains text; -1 for none.
    int row_with(std::string_view text) const {
        std::vector<std::string> rows = session_->conversation();
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r].find(text) != std::string::npos) return static_cast<int>(r) + 1;
        return -1;
    }

    bool wait_shown(std::string_view text) {
        return session_->wait_for([&](const VtermScreen&) { return row_with(text) > 0; });
    }

    bool wait_input(std::string_view text) {
        return session_->wait_for(
            [&](const VtermScreen&) { return session_->row_text(input_row()) == text; });
    }

    // Passes the title, answers the host's question with Y and Enter and
    // waits for the user list.
    void enter_chat() {
        ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
        ASSERT_TRUE(host_->wait_connected());
        ASSERT_TRUE(wait_shown("よろしいですか (Y/N) ?")) << screen_dump();
        session_->type("Y");
        ASSERT_TRUE(wait_input("Y")) << screen_dump();
        session_->type(xterm::ENTER);
        ASSERT_TRUE(host_->wait_in_channel()) << host_->received();
        ASSERT_TRUE(wait_shown("現在のご利用者一覧")) << screen_dump();
        ASSERT_TRUE(wait_input("")) << screen_dump();
    }

    // Types a line and sends it; waits until the host has it.
    void say(std::string_view utf8) {
        session_->type(utf8);
        ASSERT_TRUE(wait_input(utf8)) << screen_dump();
        session_->type(xterm::ENTER);
        ASSERT_TRUE(host_->wait_received(platform::utf8_to_sjis(utf8) + "\r")) << host_->received();
        ASSERT_TRUE(wait_input("")) << screen_dump();
    }

    // Quiet unless a test puts a lively one in its place before start().
    std::unique_ptr<HostPeer> host_ = std::make_unique<HostPeer>();
    std::unique_ptr<LbnSession> session_;
};

TEST_P(HostEndToEnd, TitleGreetingQuestionAndYesEntersTheChannel) {
    ASSERT_TRUE(host_->enter("はなこ"_sj));
    ASSERT_TRUE(host_->enter("Dr. Jekyll"));
    start();
    LbnSession& s = *session_;
    ASSERT_TRUE(s.wait_for_row(s.last_row() / 2 - 1, "Hit Any Key")) << screen_dump();
    // The line is opened once the title has gone: no connection while it waits for its key.
    EXPECT_EQ(host_->user(), -1);
    ASSERT_TRUE(s.reach_main_loop()) << screen_dump();
    ASSERT_TRUE(host_->wait_connected());

    ASSERT_TRUE(wait_shown("よろしいですか (Y/N) ?")) << screen_dump();
    int top = row_with("＊＊＊　ＯＬＴ　ｌｂｎ　練習用ホスト　＊＊＊");
    ASSERT_GT(top, 0) << screen_dump();
    const std::vector<std::string> greeting = {
        "＊＊＊　ＯＬＴ　ｌｂｎ　練習用ホスト　＊＊＊",
        "ゆうきさん、こんばんは。　ただいま 21:00 です。",
        "ご利用中の方は 2 名です。",
        "",
        "　1 チャンネル（2 名）に入ります。",
    };
    for (size_t k = 0; k < greeting.size(); ++k) {
        std::string row = s.row_text(top + static_cast<int>(k));
        EXPECT_TRUE(greeting[k].empty() ? row == "" || row == "←" : shows_line(row, greeting[k]))
            << row << "\n"
            << screen_dump();
    }
    // The question is left open under the greeting: no line end after it,
    // nothing below it; the cursor is back in the input line.
    int question = top + static_cast<int>(greeting.size());
    EXPECT_EQ(s.row_text(question), "よろしいですか (Y/N) ?") << screen_dump();
    for (int row = question + 1; row <= s.last_row() - 4; ++row) EXPECT_EQ(s.row_text(row), "") << row;
    EXPECT_EQ(s.screen().cursor_row(), input_row());
    EXPECT_EQ(host_->channel(), 0);

    s.type("Y");
    ASSERT_TRUE(wait_input("Y")) << screen_dump();
    EXPECT_EQ(host_->received(), "");
    s.type(xterm::ENTER);
    ASSERT_TRUE(host_->wait_in_channel()) << host_->received();
    EXPECT_EQ(host_->channel(), 1);
    EXPECT_EQ(host_->received(), "Y\r");
    // The list: its title, the header, the users two to a row, two empty rows.
    ASSERT_TRUE(wait_shown("LBNUSER1 [01:201:")) << screen_dump();
    int list = row_with("-------- 現在のご利用者一覧");
    ASSERT_GT(list, 0) << screen_dump();
    EXPECT_TRUE(shows_line(s.row_text(list - 1), "よろしいですか (Y/N) ? Y")) << screen_dump();
    EXPECT_TRUE(shows_line(s.row_text(list + 1), "チャンネル数 1  ご利用者数 3 名  (21:00 現在)"))
        << screen_dump();
    EXPECT_TRUE(shows_line(s.row_text(list + 2),
                           "HNK10077 [01:007:はなこ      ] (21:00)  JKL66071 [01:071:Dr. Jekyll  ] (21:00)"))
        << screen_dump();
    EXPECT_TRUE(shows_line(s.row_text(list + 3), "LBNUSER1 [01:201:ゆうき      ] (21:00)")) << screen_dump();
    ASSERT_TRUE(wait_input("")) << screen_dump();
    EXPECT_EQ(s.screen().cursor_row(), input_row());
    EXPECT_EQ(s.screen().cursor_column(), 0);
}

TEST_P(HostEndToEnd, MembersSpeakingScrollTheChat) {
    ASSERT_TRUE(host_->enter("ﾏﾘﾝ"_sj));
    ASSERT_TRUE(host_->enter("ひろ　くん"_sj));
    ASSERT_TRUE(host_->enter("mike  j"));
    start();
    enter_chat();
    if (HasFatalFailure()) return;
    LbnSession& s = *session_;

    // Three members by turns, 30 lines: the line's own number in its text.
    const std::vector<std::pair<std::string, std::string>> speakers = {
        {"ﾏﾘﾝ"_sj, "[01:090:ﾏﾘﾝ         ] "},
        {"ひろ　くん"_sj, "[01:045:ひろ　くん  ] "},
        {"mike  j", "[01:088:mike  j     ] "},
    };
    auto text_of = [](int n) { return "お茶いれてきました その"_sj + std::to_string(n); };
    auto row_of = [&](int n) {
        return speakers[static_cast<size_t>(n) % speakers.size()].second + shown(text_of(n));
    };
    for (int n = 1; n <= 30; ++n) {
        const std::string& handle = speakers[static_cast<size_t>(n) % speakers.size()].first;
        ASSERT_TRUE(host_->speak(handle, text_of(n)));
    }
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) { return row_with(row_of(30)) > 0; })) << screen_dump();

    // The newest line stands just above the area's last row; the older ones
    // fill the area upwards in order; the oldest have scrolled away.
    std::vector<std::string> rows = s.conversation();
    ASSERT_TRUE(shows_line(rows[rows.size() - 2], row_of(30))) << screen_dump();
    EXPECT_EQ(rows.back(), "");
    for (size_t k = 1; k < rows.size() - 1; ++k) {
        int n = 30 - static_cast<int>(k) + 1;
        EXPECT_TRUE(shows_line(rows[rows.size() - 1 - k], row_of(n))) << "line " << n << "\n"
                                                                      << screen_dump();
    }
    EXPECT_EQ(row_with("ご利用者一覧"), -1) << screen_dump();
    EXPECT_EQ(host_->received(), "Y\r");
    EXPECT_EQ(s.row_text(input_row()), "");
}

TEST_P(HostEndToEnd, OwnLineComesBackAsTheUsersSpeakerLine) {
    start();
    enter_chat();
    if (HasFatalFailure()) return;
    LbnSession& s = *session_;

    say("こんばんは");
    EXPECT_EQ(host_->received(), "Y\rこんばんは\r"_sj);
    ASSERT_TRUE(wait_shown(own_line("こんばんは"))) << screen_dump();
    // The host's echo of what was typed, then the speaker line under it.
    int line = row_with(own_line("こんばんは"));
    EXPECT_TRUE(shows_line(s.row_text(line), own_line("こんばんは"))) << screen_dump();
    EXPECT_TRUE(shows_line(s.row_text(line - 1), "こんばんは")) << screen_dump();
    EXPECT_EQ(s.row_text(line + 1), "") << screen_dump();
    EXPECT_EQ(s.screen().cursor_row(), input_row());
}

TEST_P(HostEndToEnd, MembersComeAndGoWhileTheUserTypes) {
    start();
    enter_chat();
    if (HasFatalFailure()) return;
    LbnSession& s = *session_;

    s.type("たろうくん、");
    ASSERT_TRUE(wait_input("たろうくん、")) << screen_dump();
    ASSERT_TRUE(host_->enter("たろうくん"_sj));
    const std::string came = "-------- [01:012:たろうくん  ] がアクセスしました。";
    ASSERT_TRUE(wait_shown(came)) << screen_dump();
    EXPECT_TRUE(shows_line(s.row_text(row_with(came)), came)) << screen_dump();
    EXPECT_EQ(s.row_text(input_row()), "たろうくん、");
    EXPECT_EQ(s.screen().cursor_row(), input_row());
    EXPECT_EQ(s.screen().cursor_column(), 12);

    s.type("またね");
    ASSERT_TRUE(wait_input("たろうくん、またね")) << screen_dump();
    ASSERT_TRUE(host_->leave("たろうくん"_sj));
    const std::string went = "-------- [01:012:たろうくん  ] が終了しました。　　";
    ASSERT_TRUE(wait_shown(went)) << screen_dump();
    EXPECT_TRUE(shows_line(s.row_text(row_with(went)), went)) << screen_dump();
    EXPECT_EQ(row_with(went), row_with(came) + 1) << screen_dump();
    EXPECT_EQ(s.row_text(input_row()), "たろうくん、またね");
    EXPECT_EQ(s.screen().cursor_column(), 18);
    EXPECT_EQ(host_->received(), "Y\r");  // nothing went out meanwhile

    s.type(xterm::ENTER);
    ASSERT_TRUE(host_->wait_received("\rたろうくん、またね\r"_sj)) << host_->received();
    EXPECT_EQ(host_->received(), "Y\rたろうくん、またね\r"_sj);
    ASSERT_TRUE(wait_shown(own_line("たろうくん、またね"))) << screen_dump();
    ASSERT_TRUE(wait_input("")) << screen_dump();
}

TEST_P(HostEndToEnd, PersonalMessageShowsTheAnnouncementAndTheText) {
    ASSERT_TRUE(host_->enter("さくらちゃん"_sj));
    start();
    enter_chat();
    if (HasFatalFailure()) return;
    LbnSession& s = *session_;

    ASSERT_TRUE(host_->message("さくらちゃん"_sj, "こっそり失礼します(^^)"_sj));
    const std::string announcement = "【ＣＡ】　[01:023:SKR22310:さくらちゃん] からのメッセージです。";
    ASSERT_TRUE(wait_shown("こっそり失礼します(^^)")) << screen_dump();
    int row = row_with("からのメッセージです。");
    ASSERT_GT(row, 0) << screen_dump();
    EXPECT_TRUE(shows_line(s.row_text(row), announcement)) << screen_dump();
    EXPECT_TRUE(shows_line(s.row_text(row + 1), "こっそり失礼します(^^)")) << screen_dump();
    EXPECT_EQ(s.row_text(row + 2), "") << screen_dump();
    EXPECT_EQ(s.screen().cell(10, row).ch, U'[') << screen_dump();  // after the 10-byte lead-in
    EXPECT_EQ(host_->received(), "Y\r");
}

TEST_P(HostEndToEnd, LogHoldsExactlyTheBytesTheHostSent) {
    olt::HostOptions lively = HostPeer::quiet();
    lively.lively = true;
    lively.seed = 7;
    lively.mean_pause_ms = 10000;
    host_ = std::make_unique<HostPeer>(lively);
    start();
    enter_chat();
    if (HasFatalFailure()) return;
    LbnSession& s = *session_;

    say("こんばんは");
    // Three minutes of the room on its own: greetings back, chat, comings and goings.
    std::string before = host_->sent();
    for (int second = 0; second < 180; ++second) host_->advance_ms(1000);
    ASSERT_TRUE(host_->wait_all_sent());
    EXPECT_GT(host_->sent().size(), before.size() + 200);
    // Two members fetched into the channel for lines of other shapes.
    for (const char* handle : {"ﾏﾘﾝ"_sj, "山田　花子"_sj}) {
        host_->leave(handle);
        ASSERT_TRUE(host_->enter(handle));
    }
    ASSERT_TRUE(host_->speak("ﾏﾘﾝ"_sj, "ﾊﾝｶｸ ｶﾀｶﾅ と　全角の空白"_sj));
    // Longer than the 80 bytes of a received line.
    std::string long_text;
    for (int k = 0; k < 8; ++k) long_text += "長い話です。"_sj;
    ASSERT_TRUE(host_->speak("山田　花子"_sj, long_text));
    ASSERT_TRUE(host_->message("ﾏﾘﾝ"_sj, "さっきの話、おもしろかったです"_sj));
    say("おやすみなさい");
    // The user's own line is the last thing the host says.
    ASSERT_TRUE(host_->wait_all_sent());
    ASSERT_TRUE(wait_shown(own_line("おやすみなさい"))) << screen_dump();

    // Ending the program closes the log.
    s.type(xterm::F10);
    ASSERT_TRUE(s.wait_for_row(s.last_row() - 4, "(Y/N)")) << screen_dump();
    s.type("y");
    ASSERT_EQ(s.finish(), 0) << screen_dump();

    std::ifstream in(s.work_dir() / LOG_NAME, std::ios::binary);
    ASSERT_TRUE(in) << "no log in " << s.work_dir();
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string sent = host_->sent();
    ASSERT_NE(sent.find("長い話です。"_sj), std::string::npos);
    EXPECT_EQ(log.size(), sent.size());
    EXPECT_TRUE(log == sent) << "first difference at byte "
                             << std::distance(
                                    log.begin(),
                                    std::mismatch(log.begin(), log.end(), sent.begin(), sent.end()).first);
}

std::string machine_name(const ::testing::TestParamInfo<const char*>& param) { return param.param; }

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, HostEndToEnd, ::testing::Values("dosv", "pc98"), machine_name);
#pragma GCC diagnostic pop

// The screen of a short session, for the README: run by hand with
// --gtest_also_run_disabled_tests --gtest_filter=*ScreenCapture*.
TEST(HostCaptureEndToEnd, DISABLED_ScreenCapture) {
    // The host's clock at the local time, so that its times agree with the title bar's.
    olt::HostOptions quiet = HostPeer::quiet();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    quiet.start_minute_of_day = local.tm_hour * 60 + local.tm_min;
    HostPeer host(quiet);
    for (const char* handle : {"たろうくん"_sj, "さくらちゃん"_sj, "ﾏﾘﾝ"_sj, "Dr. Jekyll"})
        ASSERT_TRUE(host.enter(handle));
    SessionOptions options;
    options.args = {std::string("/l") + LOG_NAME, host.line_argument()};
    options.config = "OLT_CLOCK=2\nNOW_CLOCK=11\n";  // the wall clock in the title bar, as in the example
    LbnSession s(options);
    auto shows = [&](std::string_view text) {
        return s.wait_for([&](const VtermScreen& t) {
            for (int row = 0; row < t.rows(); ++row)
                if (t.row_text(row).find(text) != std::string::npos) return true;
            return false;
        });
    };
    int input = s.last_row() - 2;

    ASSERT_TRUE(s.reach_main_loop());
    ASSERT_TRUE(shows("よろしいですか (Y/N) ?"));
    s.type("Y");
    ASSERT_TRUE(s.wait_for_row(input, "Y"));
    s.type(xterm::ENTER);
    ASSERT_TRUE(shows("LBNUSER1 [01:201:"));
    ASSERT_TRUE(host.speak("たろうくん"_sj, "今日は寒いですね"_sj));
    ASSERT_TRUE(host.speak("ﾏﾘﾝ"_sj, "お茶いれてきました(^^)"_sj));
    ASSERT_TRUE(host.speak("Dr. Jekyll", "Good evening, everyone."));
    ASSERT_TRUE(host.enter("ひろ　くん"_sj));
    ASSERT_TRUE(shows("がアクセスしました。"));
    s.type("こんばんは");
    ASSERT_TRUE(s.wait_for_row(input, "こんばんは"));
    s.type(xterm::ENTER);
    ASSERT_TRUE(host.wait_received("こんばんは\r"_sj));
    ASSERT_TRUE(shows(own_line("こんばんは")));
    ASSERT_TRUE(host.speak("さくらちゃん"_sj, "こんばんは(^^)/＞ゆうきさん"_sj));
    ASSERT_TRUE(shows("＞ゆうきさん"));
    ASSERT_TRUE(s.wait_for([&](const VtermScreen& t) { return t.row_text(input).empty(); }));
    // The clocks of the title bar, shown from the first second on.
    ASSERT_TRUE(s.wait_for([](const VtermScreen& t) { return t.row_text(0).ends_with(" ]"); }));

    std::cout << "----8<----\n";
    for (int row = 0; row < s.screen().rows(); ++row) std::cout << s.row_text(row) << "\n";
    std::cout << "----8<----\n";
}

}  // namespace
