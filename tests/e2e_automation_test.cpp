// End to end against the simulated OLT host, on the settings of the test's
// own lbn.cfg: an automatic answer sent once for a member's line, its echo
// from the host not answered; the time signal given at once as an
// utterance (the elapsed-time clock stands at 0:00, a multiple of any
// interval) and written into the log right after the first received line
// (the wall clock with an interval of one minute); the usage-time record
// written when the program ends as a child, and not otherwise. The
// program's own clock is the host machine's, so the minutes these tests
// see are the real ones; the signal's interval arithmetic on a moved clock
// is tested with the fakes.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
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
    const std::regex signal("--時報-- ([ 12][0-9]):([ 1-5][0-9])\n"_sj);
    std::smatch first;
    ASSERT_TRUE(std::regex_search(log, first, signal)) << shown(log);
    std::size_t first_line_end = sent.find("\r\n") + 2;
    EXPECT_EQ(static_cast<std::size_t>(first.position(0)), first_line_end) << shown(log);
    EXPECT_EQ(std::regex_replace(log, signal, ""), sent);
    // The first signal tells the minute the program ran in at its start.
    int minute = std::stoi(first[1].str()) * 60 + std::stoi(first[2].str());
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
    const std::regex line(
        "(\\d{4})-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d) 00:00:(\\d\\d)     0 "
        "円 PC-VAN OLT by Ｌ☆ＢＮ\\(\\^\\^\\*\\)\r\n"_sj);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(record, m, line)) << shown(record);
    std::tm started{};
    started.tm_year = std::stoi(m[1].str()) - 1900;
    started.tm_mon = std::stoi(m[2].str()) - 1;
    started.tm_mday = std::stoi(m[3].str());
    started.tm_hour = std::stoi(m[4].str());
    started.tm_min = std::stoi(m[5].str());
    started.tm_sec = std::stoi(m[6].str());
    started.tm_isdst = -1;
    std::time_t at = std::mktime(&started);
    EXPECT_GE(at, before);
    EXPECT_LE(at + std::stoi(m[7].str()), after);

    // Not a child: no record.
    start(config, {"/r"});
    ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
    ASSERT_EQ(quit(), 0) << screen_dump();
    EXPECT_FALSE(std::filesystem::exists(session_->work_dir() / "rec.log"));
}

}  // namespace
