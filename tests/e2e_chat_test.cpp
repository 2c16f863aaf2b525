// End to end: a chat through the real program. lbn runs in a pseudo-terminal
// connected over TCP to a scripted host; the screen is read back through
// libvterm. Received lines scroll in the conversation area while the user
// types, an edited line goes out exactly as edited with CR, Up brings it back,
// F10 asks before it ends the program and gives the terminal back, and a
// connection that ends is shown while the program goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/e2e_harness.h"
#include "text/sjis_literal.h"

namespace {

// "line 07": the n-th line the host sends.
std::string numbered(int n) { return std::string("line ") + (n < 10 ? "0" : "") + std::to_string(n); }

// A conversation row that shows the received line: on DOS/V the end of each
// line is marked where the CR was (the ESC cell, drawn as an arrow).
bool shows_line(const std::string& row, const std::string& line) { return row == line || row == line + "←"; }

class ChatEndToEnd : public ::testing::TestWithParam<const char*> {
protected:
    // Starts lbn on the peer's line and passes the title.
    void SetUp() override {
        SessionOptions options;
        options.machine = GetParam();
        options.args = {peer_.line_argument()};
        session_ = std::make_unique<LbnSession>(options);
        ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
        ASSERT_TRUE(peer_.wait_connected());
    }

    // The screen as text, for failure messages.
    std::string screen_dump() const {
        std::string text = "config: " + session_->config_in_use().string() + "\n";
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }

    int input_row() const { return session_->last_row() - 2; }

    ScriptedPeer peer_;
    std::unique_ptr<LbnSession> session_;
};

TEST_P(ChatEndToEnd, ReceivedLinesScrollWhileTheUserTypes) {
    LbnSession& s = *session_;
    s.type("abc");
    ASSERT_TRUE(s.wait_for_row(input_row(), "abc")) << screen_dump();

    for (int n = 1; n <= 30; ++n) ASSERT_TRUE(peer_.send(numbered(n) + "\r\n"));
    ASSERT_TRUE(peer_.send("[01:023:ﾗﾝﾀﾝ        ] こんばんは～☆\r\n"_sj));
    // Keys typed between received lines land in the input line.
    for (int n = 31; n <= 33; ++n) {
        s.type(std::string(1, static_cast<char>('d' + n - 31)));
        ASSERT_TRUE(peer_.send(numbered(n) + "\r\n"));
    }
    auto newest_row = [&] {
        std::vector<std::string> rows = s.conversation();
        for (size_t r = 0; r < rows.size(); ++r)
            if (shows_line(rows[r], numbered(33))) return static_cast<int>(r);
        return -1;
    };
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) {
        return s.row_text(input_row()) == "abcdef" && newest_row() >= 0;
    })) << screen_dump();

    // The newest line stands just above the area's last row, the blank one
    // where the next line begins; the older ones fill the area upwards in
    // order, and the oldest have scrolled away.
    std::vector<std::string> rows = s.conversation();
    size_t newest = static_cast<size_t>(newest_row());
    EXPECT_EQ(newest, rows.size() - 2) << screen_dump();
    EXPECT_EQ(rows.back(), "");
    EXPECT_TRUE(shows_line(rows[newest - 1], numbered(32))) << rows[newest - 1];
    EXPECT_TRUE(shows_line(rows[newest - 2], numbered(31))) << rows[newest - 2];
    EXPECT_NE(rows[newest - 3].find("ﾗﾝﾀﾝ"), std::string::npos) << rows[newest - 3];
    EXPECT_NE(rows[newest - 3].find("こんばんは～"), std::string::npos) << rows[newest - 3];
    for (size_t k = 4; k <= newest; ++k) {
        std::string line = numbered(34 - static_cast<int>(k));
        EXPECT_TRUE(shows_line(rows[newest - k], line)) << rows[newest - k] << " for " << line;
    }
    for (int row = 0; row < s.screen().rows(); ++row)
        EXPECT_EQ(s.row_text(row).find(numbered(1)), std::string::npos);

    // The bars stand; the cursor is back behind the typed text.
    EXPECT_NE(s.row_text(0).find("Lantern"), std::string::npos) << screen_dump();
    EXPECT_NE(s.row_text(s.last_row() - 3).find("Lantern"), std::string::npos) << screen_dump();
    EXPECT_EQ(s.screen().cursor_row(), input_row());
    EXPECT_EQ(s.screen().cursor_column(), 6);
    EXPECT_EQ(peer_.received(), "");  // nothing sent before Enter
}

TEST_P(ChatEndToEnd, EditedLineIsSentWithCrAndUpBringsItBack) {
    LbnSession& s = *session_;
    // "gooo", BS, "d nihgt", three times left, DEL, right, "h": "good night".
    s.type(std::string("gooo") + std::string(xterm::BACKSPACE) + "d nihgt" + std::string(xterm::LEFT) +
           std::string(xterm::LEFT) + std::string(xterm::LEFT) + std::string(xterm::DEL) +
           std::string(xterm::RIGHT) + "h");
    ASSERT_TRUE(s.wait_for([&](const VtermScreen& t) {
        return s.row_text(input_row()) == "good night" && t.cursor_column() == 9;
    })) << screen_dump();
    EXPECT_EQ(s.screen().cursor_row(), input_row());

    s.type(xterm::ENTER);
    ASSERT_TRUE(peer_.wait_received("\r")) << peer_.received();
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) { return s.row_text(input_row()).empty(); }))
        << screen_dump();
    EXPECT_EQ(peer_.received(), "good night\r");

    s.type(xterm::UP);
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) { return s.row_text(input_row()) == "good night"; }))
        << screen_dump();
    s.type(xterm::ENTER);
    ASSERT_TRUE(peer_.wait_received("good night\rgood night\r")) << peer_.received();
    EXPECT_EQ(peer_.received(), "good night\rgood night\r");
}

TEST_P(ChatEndToEnd, F10AsksAndOnlyYesEndsTheProgram) {
    LbnSession& s = *session_;
    const termios before = s.process().initial_settings();
    int question_row = s.last_row() - 4;  // the box's text row, above the bottom bar
    // "Ｌ☆ＢＮを終了しますか？ : (Y/N)", centred (☆ takes two cells, the second blank).
    const std::string question = "ＢＮを終了しますか？ : (Y/N)";

    constexpr int GREEN = 2;  // palette index
    int bells = s.screen().bells();
    s.type(xterm::F10);
    ASSERT_TRUE(s.wait_for_row(question_row, question)) << screen_dump();
    EXPECT_GT(s.screen().bells(), bells);
    for (int x : {0, 40, 79})
        EXPECT_EQ(s.screen().cell(x, question_row - 1).bg, GREEN) << x;  // the box's bar

    s.type("n");
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) {
        return s.row_text(question_row).find("(Y/N)") == std::string::npos;
    })) << screen_dump();
    for (const std::string& row : s.conversation()) EXPECT_EQ(row, "") << screen_dump();
    for (int x : {0, 40, 79}) EXPECT_NE(s.screen().cell(x, question_row - 1).bg, GREEN) << x;  // the bar too
    s.type("ok");
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) { return s.row_text(input_row()) == "ok"; }))
        << screen_dump();
    EXPECT_EQ(s.process().wait(0), -1);  // still running

    s.type(xterm::F10);
    ASSERT_TRUE(s.wait_for_row(question_row, question)) << screen_dump();
    s.type("y");
    int goodbye_row = s.last_row() / 2 - 1;
    ASSERT_TRUE(s.wait_for_row(goodbye_row, "~~~~~~＼(^^*)    ばいばぃ～☆")) << screen_dump();
    EXPECT_EQ(s.row_text(goodbye_row).find("~~~~~~"), 14u);

    EXPECT_EQ(s.finish(), 0) << screen_dump();
    EXPECT_FALSE(s.screen().alternate_screen());
    EXPECT_TRUE(s.screen().cursor_visible());
    termios after = s.process().settings();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    EXPECT_EQ(peer_.received(), "");
}

TEST_P(ChatEndToEnd, LostConnectionIsShownAndTheProgramGoesOn) {
    LbnSession& s = *session_;
    peer_.hang_up();
    int box_row = s.last_row() - 4;
    ASSERT_TRUE(s.wait_for_row(box_row, "ERROR : ")) << screen_dump();
    EXPECT_NE(s.row_text(box_row).find("回線との接続が切れました"), std::string::npos) << screen_dump();
    s.type("x");  // any key closes the box
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) {
        return s.row_text(box_row).find("ERROR") == std::string::npos;
    })) << screen_dump();
    s.type("still here");
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) { return s.row_text(input_row()) == "still here"; }))
        << screen_dump();
    EXPECT_EQ(s.process().wait(0), -1);
}

// Going idle right after a frame, the program holds what changed until the
// frame is due rather than drawing once per received line; it must not hold
// it until the next second's clock. Just after the clock has moved, a line
// that comes right after a drawn one is on the screen well before the next
// second.
TEST_P(ChatEndToEnd, ALineRightAfterAFrameIsDrawnWithoutWaitingForTheClock) {
    LbnSession& s = *session_;
    auto shown = [&](const std::string& line) {
        for (const std::string& row : s.conversation())
            if (shows_line(row, line)) return true;
        return false;
    };
    std::string clock_row = s.row_text(0);
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) { return s.row_text(0) != clock_row; })) << screen_dump();
    auto ticked = std::chrono::steady_clock::now();
    ASSERT_TRUE(peer_.send(numbered(1) + "\r\n"));
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) { return shown(numbered(1)); })) << screen_dump();
    ASSERT_TRUE(peer_.send(numbered(2) + "\r\n"));
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) { return shown(numbered(2)); })) << screen_dump();
    EXPECT_LT(std::chrono::steady_clock::now() - ticked, std::chrono::milliseconds(600)) << screen_dump();
}

std::string machine_name(const ::testing::TestParamInfo<const char*>& param) { return param.param; }

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, ChatEndToEnd, ::testing::Values("dosv", "pc98"), machine_name);
#pragma GCC diagnostic pop

}  // namespace
