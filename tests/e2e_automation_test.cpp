// End to end against the simulated OLT host, on the settings of the test's
// own lbn.cfg: an automatic answer sent once for a member's line, its echo
// from the host not answered; the time signal given at once as an
// utterance (the elapsed-time clock stands at 0:00, a multiple of any
// interval), but not while the host's question waits for its answer, and
// written into the log right after the first received line
// (the wall clock with an interval of one minute); the usage-time record
// written when the program ends as a child, and not otherwise. The
// program's own clock is the host machine's, so the minutes these tests
// see are the real ones; the signal's interval arithmetic on a moved clock
// is tested with the fakes.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "charset/encoding.h"
#include "tests/e2e_harness.h"
#include "text/sjis_literal.h"

namespace {

constexpr const char* LOG_NAME = "auto.log";

std::string shown(std::string_view sjis) { return platform::sjis_to_utf8(sjis); }

// The user's own speaker line as the host forms it, on the screen.
std::string own_line(std::string_view text_utf8) {
    return "[01:201:" + shown(HostPeer::USER_HANDLE) + "      ] " + std::string(text_utf8);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::tm local_now() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

class AutomationEndToEnd : public ::testing::Test {
protected:
    void start(const std::string& config, std::vector<std::string> args = {}) {
        SessionOptions options;
        options.config = config;
        args.insert(args.begin(), std::string("/l") + LOG_NAME);
        if (args.back() != "/r") args.push_back(host_.line_argument());
        options.args = args;
        session_ = std::make_unique<LbnSession>(options);
    }

    std::string screen_dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }

    int row_with(std::string_view text) const {
        std::vector<std::string> rows = session_->conversation();
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r].find(text) != std::string::npos) return static_cast<int>(r) + 1;
        return -1;
    }
    bool wait_shown(std::string_view text) {
        return session_->wait_for([&](const VtermScreen&) { return row_with(text) > 0; });
    }

    // Passes the title, answers the host's question with Y and Enter and
    // waits for the user list.
    void enter_chat() {
        ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
        ASSERT_TRUE(host_.wait_connected());
        ASSERT_TRUE(wait_shown("よろしいですか (Y/N) ?")) << screen_dump();
        session_->type("Y");
        session_->type(xterm::ENTER);
        ASSERT_TRUE(host_.wait_in_channel()) << host_.received();
        ASSERT_TRUE(wait_shown("現在のご利用者一覧")) << screen_dump();
    }

    // Ends the program with F10 and y; its exit code.
    int quit() {
        session_->type(xterm::F10);
        EXPECT_TRUE(session_->wait_for_row(session_->last_row() - 4, "(Y/N)")) << screen_dump();
        session_->type("y");
        return session_->finish();
    }

    HostPeer host_;
    std::unique_ptr<LbnSession> session_;
};

TEST_F(AutomationEndToEnd, ARuleAnswersOnceAndNotItsOwnEcho) {
    ASSERT_TRUE(host_.enter("たろうくん"_sj));
    ASSERT_TRUE(host_.enter("はなこ"_sj));
    // The answer holds "lbn" itself: its echo would match the rule again.
    start("SBM_FLAG=ON\nSBM=W,lbn,$H、lbnはここです\n");
    enter_chat();
    if (HasFatalFailure()) return;

    ASSERT_TRUE(host_.speak("たろうくん"_sj, "lbnって何ですか？"_sj));
    const std::string answer = "たろうくん、lbnはここです";
    ASSERT_TRUE(host_.wait_received(platform::utf8_to_sjis(answer) + "\r")) << host_.received();
    // The echo has come back and been read once a line sent after it is on the screen.
    ASSERT_TRUE(wait_shown(own_line(answer))) << screen_dump();
    ASSERT_TRUE(host_.speak("はなこ"_sj, "おやすみなさい"_sj));
    ASSERT_TRUE(wait_shown("おやすみなさい")) << screen_dump();
    EXPECT_EQ(host_.received(), "Y\r" + platform::utf8_to_sjis(answer) + "\r");

    // The same rule answers the next line that matches, and only once.
    ASSERT_TRUE(host_.speak("はなこ"_sj, "lbnかあ"_sj));
    ASSERT_TRUE(host_.wait_received("はなこさん、lbnはここです\r"_sj)) << host_.received();
    ASSERT_TRUE(wait_shown(own_line("はなこさん、lbnはここです"))) << screen_dump();
    ASSERT_TRUE(host_.speak("はなこ"_sj, "またね"_sj));
    ASSERT_TRUE(wait_shown("] またね")) << screen_dump();
    EXPECT_EQ(host_.received(), "Y\r" + platform::utf8_to_sjis(answer) + "\rはなこさん、lbnはここです\r"_sj);
}

TEST_F(AutomationEndToEnd, TheTimeSignalComesAtOnceAsAnUtterance) {
    start("JIHO_MODE=TELL_MSG\nJIHO_KIND=B_TIME,30\nJIHO_TIME_MSG=Ｌ☆ＢＮ時報 $$$$\n");
    ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
    // The elapsed-time clock reads 0:00 at the start: the signal goes out at
    // once, before the user has answered the host's question (so the host asks again).
    ASSERT_TRUE(host_.wait_received("\r")) << host_.received();
    EXPECT_EQ(host_.received(), "Ｌ☆ＢＮ時報 $$\r"_sj);
    ASSERT_TRUE(wait_shown("ＢＮ時報 $$")) << screen_dump();  // the host's echo
    session_->type("Y");
    session_->type(xterm::ENTER);
    ASSERT_TRUE(host_.wait_in_channel()) << host_.received();
    ASSERT_TRUE(wait_shown("現在のご利用者一覧")) << screen_dump();
    // The next signal is due at 0:30 of the elapsed-time clock.
    EXPECT_EQ(host_.received(), "Ｌ☆ＢＮ時報 $$\rY\r"_sj);
    EXPECT_EQ(quit(), 0) << screen_dump();
}

TEST_F(AutomationEndToEnd, TheTimeSignalWaitsWhileTheHostsQuestionIsOpen) {
    // The signal off until the host's question is on the screen, then put on
    // in the settings menu: the elapsed-time clock still stands at 0:00.
    start("JIHO_KIND=OFF,30\nJIHO_MODE=TELL_MSG\nJIHO_TIME_MSG=Ｌ☆ＢＮ時報 $$$$\n");
    ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
    ASSERT_TRUE(wait_shown("よろしいですか (Y/N) ?")) << screen_dump();
    session_->type("\x1bOP");  // F1
    ASSERT_TRUE(session_->wait_for_row(1, "ＢＮ起動開始からの時間")) << screen_dump();
    session_->type(xterm::RIGHT);
    session_->type(xterm::RIGHT);
    // The third choice under the cursor: its background differs from the rule's.
    ASSERT_TRUE(session_->wait_for([](const VtermScreen& s) {
        auto background = [&](int x) {
            VtermScreen::Cell c = s.cell(x, 1);
            return c.reverse ? c.fg : c.bg;
        };
        for (int x = 0; x < s.columns(); ++x)
            if (s.cell(x, 1).ch == U'Ｌ') return background(x) != background(22);
        return false;
    })) << screen_dump();
    session_->type(xterm::ENTER);
    ASSERT_TRUE(session_->wait_for([](const VtermScreen& s) { return s.cell(0, 0).ch == U'☆'; }))
        << screen_dump();
    // Nothing goes out while the question waits; the echo of the answer ends
    // the line, and the signal follows it.
    EXPECT_FALSE(host_.wait_received("\r", milliseconds(1500))) << host_.received();
    session_->type("Y");
    session_->type(xterm::ENTER);
    ASSERT_TRUE(host_.wait_received("Ｌ☆ＢＮ時報 $$\r"_sj)) << host_.received();
    ASSERT_TRUE(wait_shown(own_line("Ｌ☆"))) << screen_dump();  // an utterance in the channel
    EXPECT_EQ(host_.received(), "Y\rＬ☆ＢＮ時報 $$\r"_sj);
    EXPECT_EQ(host_.channel(), 1);
    EXPECT_EQ(quit(), 0) << screen_dump();
}

TEST_F(AutomationEndToEnd, TheTimeSignalGoesIntoTheLogAfterTheFirstLine) {
    std::tm before = local_now();
    start("JIHO_MODE=W_LOCAL\nJIHO_KIND=CLOCK,1\nJIHO_CLOCK_MSG=--時報-- $T:$F\n");
    enter_chat();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(host_.wait_all_sent());
    ASSERT_EQ(quit(), 0) << screen_dump();
    std::tm after = local_now();

    std::string log = read_file(session_->work_dir() / LOG_NAME);
    std::string sent = host_.sent();
    EXPECT_EQ(host_.received(), "Y\r");
    // Every signal is a line of its own after a received line; without them
    // the log holds exactly what the host sent.
    const std::string mark = "--時報-- "_sj;
    std::vector<std::string> signals;
    std::string rest;
    std::size_t first = log.find(mark);
    for (std::size_t at = 0; at < log.size();) {
        std::size_t found = log.find(mark, at);
        if (found == std::string::npos || found + mark.size() + 6 > log.size()) {
            rest += log.substr(at);
            break;
        }
        rest += log.substr(at, found - at);
        signals.push_back(log.substr(found + mark.size(), 6));
        at = found + mark.size() + 6;
    }
    ASSERT_FALSE(signals.empty()) << shown(log);
    EXPECT_EQ(rest, sent);
    EXPECT_EQ(first, sent.find("\r\n") + 2) << shown(log);
    // "%2d:%2d" and LF: the first one tells the minute the program started in.
    const std::string& text = signals.front();
    ASSERT_EQ(text.substr(2, 1) + text.substr(5), ":\n") << text;
    int minute = std::stoi(text.substr(0, 2)) * 60 + std::stoi(text.substr(3, 2));
    char formatted[32];
    std::snprintf(formatted, sizeof formatted, "%2d:%2d\n", minute / 60, minute % 60);
    EXPECT_EQ(text, formatted);
    int from = before.tm_hour * 60 + before.tm_min, to = after.tm_hour * 60 + after.tm_min;
    EXPECT_TRUE(from <= to ? minute >= from && minute <= to : minute >= from || minute <= to) << minute;
}

TEST_F(AutomationEndToEnd, TheUsageRecordIsWrittenWhenAChildEnds) {
    const std::string config = "W_OTIME_MODE=ON\nW_OTIME_FILE=rec.log\n";
    std::time_t before = std::time(nullptr);
    start(config, {"/c", "/r"});
    ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
    ASSERT_EQ(quit(), 0) << screen_dump();
    std::time_t after = std::time(nullptr);

    std::string record = read_file(session_->work_dir() / "rec.log");
    std::tm started{};
    int used_seconds = -1;
    ASSERT_EQ(
        std::sscanf(record.c_str(), "%d-%d-%d %d:%d:%d 00:00:%d", &started.tm_year, &started.tm_mon,
                    &started.tm_mday, &started.tm_hour, &started.tm_min, &started.tm_sec, &used_seconds),
        7)
        << shown(record);
    // The whole line as its layout makes it of those values, charge 0.
    char fields[64];
    std::snprintf(fields, sizeof fields, "%4d-%02d-%02d %02d:%02d:%02d 00:00:%02d %5d ", started.tm_year,
                  started.tm_mon, started.tm_mday, started.tm_hour, started.tm_min, started.tm_sec,
                  used_seconds, 0);
    EXPECT_EQ(record, std::string(fields) + "円 PC-VAN OLT by Ｌ☆ＢＮ(^^*)\r\n"_sj) << shown(record);
    started.tm_year -= 1900;
    started.tm_mon -= 1;
    started.tm_isdst = -1;
    std::time_t at = std::mktime(&started);
    EXPECT_GE(at, before);
    EXPECT_LE(at + used_seconds, after);

    // Not a child: no record.
    start(config, {"/r"});
    ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
    ASSERT_EQ(quit(), 0) << screen_dump();
    EXPECT_FALSE(std::filesystem::exists(session_->work_dir() / "rec.log"));
}

}  // namespace
