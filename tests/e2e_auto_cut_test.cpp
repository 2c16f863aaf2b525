// End to end, the automatic cut with one-minute settings on the real clock:
// the idle cut against the simulated OLT host (the warning a minute before,
// the logoff macro, the hang-up and the message), and the fixed-time cut on
// a telnet line to a scripted peer that plays the modem and a login, whose
// macro waits, sends a break, pauses and is stopped with ESC. Once a cut has
// hung up the connection, the countdowns stand still: no warning follows on
// a line that is not there. Times are only checked from below (a cut never
// comes early); every wait is generous.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e_harness.h"
#include "text/sjis_literal.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;
using namespace std::string_literals;

constexpr milliseconds CUT_WAIT{100000};  // a minute and a second, with room to spare

const std::string WARNING = "あと 1 分で回線が自動切断されます。";
const std::string CUT = "回線を自動切断しました(^^;)";
const std::string LINE_LOSS = "回線との接続が切れました(;_;)";

class AutoCutEndToEnd : public ::testing::Test {
protected:
    void start(const std::string& config, const std::string& line) {
        SessionOptions options;
        options.config = config;
        options.args = {"/lcut.log", line};
        session_ = std::make_unique<LbnSession>(options);
    }

    std::string screen_dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }

    // Waits until a row of the conversation area shows the text.
    bool wait_shown(const std::string& text) {
        return session_->wait_for([&](const VtermScreen&) {
            for (const std::string& row : session_->conversation())
                if (row.find(text) != std::string::npos) return true;
            return false;
        });
    }

    // The row of a one-row message box.
    int box_row() const { return session_->last_row() - 4; }
    bool wait_box(const std::string& text, milliseconds timeout = CUT_WAIT) {
        return session_->wait_for_row(box_row(), text, timeout);
    }
    // Presses a key for the box showing text and waits until it has gone.
    void dismiss(const std::string& text) {
        session_->type(" ");
        ASSERT_TRUE(session_->wait_for([&](const VtermScreen&) {
            return session_->row_text(box_row()).find(text) == std::string::npos;
        })) << screen_dump();
    }

    // No warning within three seconds (a countdown of 0 minutes would bring
    // one after one), and no ERROR box: the cut's own hang-up is not a lost
    // connection.
    void expect_no_warning() {
        EXPECT_FALSE(wait_box(WARNING, milliseconds(3000))) << screen_dump();
        EXPECT_EQ(screen_dump().find(LINE_LOSS), std::string::npos) << screen_dump();
    }

    // Ends the program with F10 and y; its exit code.
    int quit() {
        session_->type(xterm::F10);
        EXPECT_TRUE(session_->wait_for_row(box_row(), "(Y/N)")) << screen_dump();
        session_->type("y");
        return session_->finish();
    }

    std::unique_ptr<LbnSession> session_;
};

TEST_F(AutoCutEndToEnd, IdleCutWarnsAMinuteBeforeAndLogsOff) {
    HostPeer host;
    start("A_CUT-1=1\nA_CUT-S=/ECOF\\r[停止します]またね\\r\n", host.line_argument());
    ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
    ASSERT_TRUE(host.wait_connected());
    ASSERT_TRUE(wait_shown("よろしいですか")) << screen_dump();
    session_->type("Y");
    session_->type(xterm::ENTER);
    Clock::time_point last_key = Clock::now();
    ASSERT_TRUE(host.wait_in_channel()) << host.received();

    // A minute without a key: the warning, as a warning.
    ASSERT_TRUE(wait_box(WARNING)) << screen_dump();
    EXPECT_GE(Clock::now() - last_key, seconds(59));
    EXPECT_NE(session_->row_text(box_row()).find("Warning : AUTO-CUT  1 : "), std::string::npos);
    EXPECT_EQ(host.received(), "Y\r");
    // The key that takes the warning away is not typed into the input line,
    // so the cut follows a minute later.
    dismiss(WARNING);
    if (HasFatalFailure()) return;
    Clock::time_point gone = Clock::now();
    ASSERT_TRUE(wait_box(CUT)) << screen_dump();
    EXPECT_GE(Clock::now() - gone, seconds(59));
    EXPECT_EQ(session_->row_text(box_row()).find("AUTO-CUT  1 : " + CUT), 0u) << screen_dump();
    // The macro went out, waiting for the host's answer, before the hang-up.
    EXPECT_TRUE(host.wait_ended()) << host.received();
    EXPECT_EQ(host.received(), "Y\r/ECOF\rまたね\r"_sj);
    EXPECT_NE(host.sent().find("エコーを停止します"_sj), std::string::npos);

    // The slot would count A - 1 = 0 minutes, but the hang-up ended the
    // connection: no warning comes, and the cut is not said as a loss.
    dismiss(CUT);
    if (HasFatalFailure()) return;
    expect_no_warning();
    EXPECT_EQ(quit(), 0) << screen_dump();
}

TEST_F(AutoCutEndToEnd, FixedTimeCutRunsALoginMacroStoppedWithEscape) {
    const std::string IAC_DO_BINARY = "\xff\xfd\x00"s;
    const std::string IAC_BRK = "\xff\xf3";
    ScriptedPeer peer;
    start("A_CUT-2=1\nA_CUT-S=ATZ\\r[OK]!*ATD0123\\r[ID:]lbnuser\\r[PASSWORD:]secret\\r*****[never]BYE\\r\n",
          "telnet:127.0.0.1:" + std::to_string(peer.port()));
    ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
    ASSERT_TRUE(peer.wait_connected());
    ASSERT_TRUE(peer.send(IAC_DO_BINARY));  // so CR goes out bare
    // Typing does not put the fixed-time cut off.
    session_->type("abc");

    ASSERT_TRUE(wait_box(WARNING)) << screen_dump();
    EXPECT_NE(session_->row_text(box_row()).find("Warning : AUTO-CUT  2 : "), std::string::npos);
    dismiss(WARNING);
    if (HasFatalFailure()) return;
    Clock::time_point gone = Clock::now();
    session_->type("def");

    // The macro: each answer is sent once the peer has what the macro sent
    // before its wait.
    ASSERT_TRUE(peer.wait_received("ATZ\r", CUT_WAIT)) << peer.received();
    EXPECT_GE(Clock::now() - gone, seconds(59));
    ASSERT_TRUE(peer.send("\r\nOK\r\n"));
    ASSERT_TRUE(peer.wait_received("ATD0123\r", milliseconds(60000))) << peer.received();
    ASSERT_TRUE(peer.send("\r\nCONNECT 9600\r\nID:"));
    ASSERT_TRUE(peer.wait_received("lbnuser\r", milliseconds(60000))) << peer.received();
    ASSERT_TRUE(peer.send("PASSWORD:"));
    ASSERT_TRUE(peer.wait_received("secret\r", milliseconds(60000))) << peer.received();
    // ESC during the five-second pause: the macro stops there, and the line
    // is hung up as after any macro.
    session_->type("\x1b");
    ASSERT_TRUE(peer.wait_closed(milliseconds(60000))) << peer.received();
    ASSERT_TRUE(wait_box(CUT, milliseconds(20000))) << screen_dump();
    EXPECT_EQ(session_->row_text(box_row()).find("AUTO-CUT  2 : " + CUT), 0u) << screen_dump();

    // Before the macro only the telnet negotiation went out.
    std::string received = peer.received();
    std::size_t macro = received.find("ATZ");
    ASSERT_NE(macro, std::string::npos);
    EXPECT_EQ(received.substr(macro), "ATZ\r" + IAC_BRK + "ATD0123\rlbnuser\rsecret\r");
    EXPECT_EQ(received.find_first_not_of("\xff\xfb\xfd\x00\x01\x03"s), macro) << received.substr(0, macro);

    dismiss(CUT);
    if (HasFatalFailure()) return;
    expect_no_warning();
    EXPECT_EQ(quit(), 0) << screen_dump();
}

}  // namespace
