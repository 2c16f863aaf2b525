// End to end against the simulated OLT host: F4 starts the chat from either
// of the host's prompts. At the question it answers Y; at the channel prompt
// it asks for the channel, asks again for one the host has not, and sends the
// one typed. Either way it waits for the user list the host sends on
// entering, switches the echo off and greets the room, and the host takes
// both "/r" line ends: the greeting comes back as the user's own utterance.
// Without a prompt showing, F4 warns and sends nothing. The bytes that reach
// the host are checked exactly.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "charset/encoding.h"
#include "tests/e2e_harness.h"
#include "text/sjis_literal.h"

namespace {

constexpr std::string_view F4 = "\x1bOS";
const std::string ECHO_OFF_AND_GREETING = "/ECOF/rこんこんです(^^)/＞ＡＬＬ/r"_sj;

class OltStartEndToEnd : public ::testing::Test {
protected:
    void start() {
        SessionOptions options;
        options.args = {host_.line_argument()};
        session_ = std::make_unique<LbnSession>(options);
        ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
        ASSERT_TRUE(host_.wait_connected());
        ASSERT_TRUE(wait_shown("よろしいですか (Y/N) ?")) << screen_dump();
    }

    std::string screen_dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }

    bool wait_shown(std::string_view text) {
        return session_->wait_for([&](const VtermScreen& s) {
            for (int row = 1; row <= session_->last_row() - 4; ++row)
                if (s.row_text(row).find(text) != std::string::npos) return true;
            return false;
        });
    }
    bool wait_input(std::string_view text) {
        return session_->wait_for(
            [&](const VtermScreen& s) { return s.row_text(session_->last_row() - 2).starts_with(text); });
    }

    // The greeting has reached the host and come back on the screen.
    void expect_greeted(const std::string& before) {
        ASSERT_TRUE(host_.wait_received(before + ECHO_OFF_AND_GREETING)) << host_.received();
        EXPECT_TRUE(wait_shown("-------- エコーを停止します。")) << screen_dump();
        EXPECT_TRUE(wait_shown("[" + std::string(host_.channel() < 10 ? "0" : "") +
                               std::to_string(host_.channel()) +
                               ":201:ゆうき      ] こんこんです(^^)/＞ＡＬＬ"))
            << screen_dump();
        EXPECT_EQ(host_.received(), before + ECHO_OFF_AND_GREETING);
    }

    HostPeer host_;
    std::unique_ptr<LbnSession> session_;
};

TEST_F(OltStartEndToEnd, AtTheQuestionF4AnswersYWaitsForTheListAndGreets) {
    ASSERT_TRUE(host_.enter("はなこ"_sj));
    start();
    if (HasFatalFailure()) return;
    session_->type(F4);
    ASSERT_TRUE(host_.wait_in_channel()) << host_.received();
    EXPECT_EQ(host_.channel(), 1);
    EXPECT_TRUE(wait_shown("現在のご利用者一覧")) << screen_dump();
    expect_greeted("Y\r");
    if (HasFatalFailure()) return;

    // In the chat the line being received is no prompt: F4 warns, sends nothing.
    session_->type(F4);
    EXPECT_TRUE(wait_shown("Warning : ＯＬＴ－ＳＴＡＲＴ出来る状態ではありません")) << screen_dump();
    session_->type("x");
    EXPECT_TRUE(session_->wait_for([&](const VtermScreen& s) {
        for (int row = 1; row <= session_->last_row() - 4; ++row)
            if (s.row_text(row).find("Warning") != std::string::npos) return false;
        return true;
    })) << screen_dump();
    session_->type("z");
    EXPECT_TRUE(wait_input("z")) << "the key that closed the warning did not reach the line";
    EXPECT_EQ(host_.received(), "Y\r" + ECHO_OFF_AND_GREETING);
}

TEST_F(OltStartEndToEnd, AtTheChannelPromptF4AsksUntilTheChannelIsOneTheHostHas) {
    start();
    if (HasFatalFailure()) return;
    session_->type("N");
    ASSERT_TRUE(wait_input("N")) << screen_dump();
    session_->type(xterm::ENTER);
    ASSERT_TRUE(wait_shown("チャンネル番号またはコマンド")) << screen_dump();
    session_->type(F4);
    ASSERT_TRUE(wait_shown("OLT_START : 入るチャンネルの番号を入力して下さい")) << screen_dump();
    session_->type("51");
    ASSERT_TRUE(wait_input("51")) << screen_dump();
    session_->type(xterm::ENTER);
    // Asked again, the input area empty: 51 never reached the host.
    ASSERT_TRUE(session_->wait_for([&](const VtermScreen& s) {
        return s.row_text(session_->last_row() - 2).find_first_not_of(' ') == std::string::npos;
    })) << screen_dump();
    ASSERT_TRUE(wait_shown("OLT_START : 入るチャンネルの番号を入力して下さい")) << screen_dump();
    EXPECT_EQ(host_.received(), "N\r");
    session_->type("7");
    ASSERT_TRUE(wait_input("7")) << screen_dump();
    session_->type(xterm::ENTER);
    ASSERT_TRUE(host_.wait_in_channel()) << host_.received();
    EXPECT_EQ(host_.channel(), 7);
    expect_greeted("N\r7\r");
}

}  // namespace
