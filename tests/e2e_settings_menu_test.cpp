// End to end: F1's settings menu changes what lbn does while it runs. The
// automatic answers go off and on again with "SBM 機能", each change taking
// effect as the menu is left (by ESC as by Enter), and the conversation
// covered by the menu comes back. An idle cut switched on from 0 starts its
// countdown at once: with no key pressed afterwards, its warning comes after
// the minute chosen. The program's clock is the host machine's, so that test
// takes that minute; the countdown arithmetic on a moved clock is tested with
// the fakes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "charset/encoding.h"
#include "tests/e2e_harness.h"
#include "text/sjis_literal.h"

namespace {

constexpr std::string_view F1 = "\x1bOP";
constexpr std::string_view ESC = "\x1b";

class SettingsMenuEndToEnd : public ::testing::Test {
protected:
    void start(const std::string& config) {
        SessionOptions options;
        options.config = config;
        options.args = {host_.line_argument()};
        session_ = std::make_unique<LbnSession>(options);
        ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
    }

    std::string screen_dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }

    int row_with(const VtermScreen& s, std::string_view text) const {
        for (int row = 1; row <= session_->last_row() - 4; ++row)
            if (s.row_text(row).find(text) != std::string::npos) return row;
        return -1;
    }
    bool wait_shown(std::string_view text, milliseconds timeout = milliseconds(10000)) {
        return session_->wait_for([&](const VtermScreen& s) { return row_with(s, text) > 0; }, timeout);
    }
    bool wait_input(std::string_view text) {
        return session_->wait_for(
            [&](const VtermScreen& s) { return s.row_text(session_->last_row() - 2) == text; });
    }
    bool wait_row(int row, std::string_view text) {
        return session_->wait_for(
            [&](const VtermScreen& s) { return s.row_text(row).find(text) != std::string::npos; });
    }

    // Answers the host's question and waits for the user list.
    void enter_chat() {
        ASSERT_TRUE(host_.wait_connected());
        ASSERT_TRUE(wait_shown("よろしいですか (Y/N) ?")) << screen_dump();
        session_->type("Y");
        ASSERT_TRUE(wait_input("Y")) << screen_dump();
        session_->type(xterm::ENTER);
        ASSERT_TRUE(host_.wait_in_channel()) << host_.received();
        ASSERT_TRUE(wait_shown("現在のご利用者一覧")) << screen_dump();
    }

    // Whether the cell of the first item's row shows the cursor: a
    // background other than that of the plain rule at column 22.
    static bool under_cursor(const VtermScreen& s, int column) {
        auto background = [&](int x) {
            VtermScreen::Cell c = s.cell(x, 1);
            return c.reverse ? c.fg : c.bg;
        };
        return background(column) != background(22);
    }

    // F1, the keys on the menu's first item until the cursor stands at the
    // column, then the key that leaves it; waits until the title bar is back.
    void change_first_item(std::string_view keys, int column, std::string_view leave) {
        session_->type(F1);
        ASSERT_TRUE(wait_row(0, "環境設定メニュー")) << screen_dump();
        session_->type(keys);
        ASSERT_TRUE(session_->wait_for([&](const VtermScreen& s) { return under_cursor(s, column); }))
            << screen_dump();
        session_->type(leave);
        ASSERT_TRUE(session_->wait_for([](const VtermScreen& s) {
            return s.cell(0, 0).ch == U'☆' && s.row_text(0).find("環境設定メニュー") == std::string::npos;
        })) << screen_dump();
    }

    // Sends a line of the user's own and waits until the host has it after
    // everything expected before it: nothing else was sent meanwhile.
    void expect_sent_only(std::string& expected, std::string_view marker) {
        session_->type(marker);
        ASSERT_TRUE(wait_input(marker)) << screen_dump();
        session_->type(xterm::ENTER);
        expected += std::string(marker) + "\r";
        ASSERT_TRUE(host_.wait_received(std::string(marker) + "\r")) << host_.received();
        EXPECT_EQ(host_.received(), expected);
    }

    HostPeer host_;
    std::unique_ptr<LbnSession> session_;
};

TEST_F(SettingsMenuEndToEnd, TheAutomaticAnswersGoOffAndOnAgain) {
    ASSERT_TRUE(host_.enter("たろうくん"_sj));
    // A ring of received lines, from which the rows the menu covered are repainted.
    start("BACK_LINES=200\nSBM_FLAG=ON\nSBM=W,lbn,$H、lbnはここです\n");
    if (HasFatalFailure()) return;
    enter_chat();
    if (HasFatalFailure()) return;
    const std::string answer = "たろうくん、lbnはここです\r"_sj;
    std::string expected = "Y\r";

    ASSERT_TRUE(host_.speak("たろうくん"_sj, "lbnって何ですか？"_sj));
    expected += answer;
    ASSERT_TRUE(host_.wait_received(expected)) << host_.received();
    int list_row = -1;
    ASSERT_TRUE(session_->wait_for(
        [&](const VtermScreen& s) { return (list_row = row_with(s, "現在のご利用者一覧")) > 0; }));
    ASSERT_LE(list_row, 11) << "the menu is to cover the list";

    // Off, left with ESC: the next matching line is not answered.
    change_first_item(xterm::LEFT, 24, ESC);  // 無効
    if (HasFatalFailure()) return;
    EXPECT_TRUE(wait_row(list_row, "現在のご利用者一覧")) << "the covered rows repainted\n" << screen_dump();
    ASSERT_TRUE(host_.speak("たろうくん"_sj, "lbnかあ"_sj));
    ASSERT_TRUE(wait_shown("] lbnかあ")) << screen_dump();
    expect_sent_only(expected, "a");
    if (HasFatalFailure()) return;

    // On again, left with Enter: answered.
    change_first_item(xterm::RIGHT, 30, xterm::ENTER);  // 有効
    if (HasFatalFailure()) return;
    ASSERT_TRUE(host_.speak("たろうくん"_sj, "lbnだよ"_sj));
    expected += answer;
    ASSERT_TRUE(host_.wait_received(expected)) << host_.received();
    expect_sent_only(expected, "b");
}

TEST_F(SettingsMenuEndToEnd, AnIdleCutSwitchedOnWarnsAfterItsMinute) {
    start("A_CUT-1=0\n");
    if (HasFatalFailure()) return;
    session_->type(F1);
    ASSERT_TRUE(wait_row(1, "|     0 分")) << screen_dump();
    session_->type(xterm::RIGHT);
    ASSERT_TRUE(wait_row(1, "|     1 分")) << screen_dump();
    session_->type(ESC);
    ASSERT_TRUE(session_->wait_for([](const VtermScreen& s) { return s.cell(0, 0).ch == U'☆'; }))
        << screen_dump();
    auto left = std::chrono::steady_clock::now();
    const std::string warning = "Warning : AUTO-CUT  1 : あと 1 分で回線が自動切断されます。";
    ASSERT_TRUE(wait_shown(warning, milliseconds(75000))) << screen_dump();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - left);
    // A countdown of one minute runs out one second after it reaches 0:00.
    EXPECT_GE(seconds.count(), 59);
    EXPECT_LE(seconds.count(), 63);
}

}  // namespace
