// End to end: pasting into the real program and typing ahead. lbn runs in a
// pseudo-terminal read back through libvterm, which sends a paste the way a
// terminal does: between the bracketed-paste markers only once the program
// has switched them on. Each line of a paste goes out in order, a line too
// long for the input line is cut with the bell, keys typed with the Enter
// that sent a line stay for the next one, and the markers are switched off
// again when the program gives the terminal back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e_harness.h"

namespace {

constexpr std::string_view PASTE_ON = "\x1b[?2004h";
constexpr std::string_view PASTE_OFF = "\x1b[?2004l";

class PasteEndToEnd : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        SessionOptions options;
        options.machine = GetParam();
        options.args = {peer_.line_argument()};
        session_ = std::make_unique<LbnSession>(options);
        ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
        ASSERT_TRUE(peer_.wait_connected());
    }

    std::string screen_dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }

    int input_row() const { return session_->last_row() - 2; }

    bool input_shows(std::string_view text) {
        return session_->wait_for(
            [&](const VtermScreen&) { return session_->row_text(input_row()) == text; });
    }

    ScriptedPeer peer_;
    std::unique_ptr<LbnSession> session_;
};

TEST_P(PasteEndToEnd, EachLineOfAPasteIsSentInOrder) {
    LbnSession& s = *session_;
    EXPECT_NE(s.output().find(PASTE_ON), std::string::npos);
    s.paste("one\ntwo\r\nthree");
    ASSERT_TRUE(peer_.wait_received("one\rtwo\r")) << peer_.received();
    ASSERT_TRUE(input_shows("three")) << screen_dump();
    EXPECT_EQ(peer_.received(), "one\rtwo\r");

    s.type(xterm::ENTER);
    ASSERT_TRUE(peer_.wait_received("three\r")) << peer_.received();
    EXPECT_EQ(peer_.received(), "one\rtwo\rthree\r");
}

TEST_P(PasteEndToEnd, ALineTooLongIsCutWithTheBell) {
    LbnSession& s = *session_;
    int bells = s.screen().bells();
    // 3 x 80 cells of input area hold 238 bytes of text.
    s.paste(std::string(300, 'x') + "\nend");
    ASSERT_TRUE(peer_.wait_received("\r")) << peer_.received();
    ASSERT_TRUE(input_shows("end")) << screen_dump();
    EXPECT_EQ(peer_.received(), std::string(238, 'x') + "\r");
    EXPECT_EQ(s.screen().bells(), bells + 1);
}

TEST_P(PasteEndToEnd, KeysTypedWithTheEnterStay) {
    LbnSession& s = *session_;
    s.type("abc\rdef");  // one write: one read
    ASSERT_TRUE(peer_.wait_received("abc\r")) << peer_.received();
    ASSERT_TRUE(input_shows("def")) << screen_dump();
    EXPECT_EQ(peer_.received(), "abc\r");
}

TEST_P(PasteEndToEnd, PasteModeIsSwitchedOffOnTheWayOut) {
    LbnSession& s = *session_;
    s.type(xterm::F10);
    ASSERT_TRUE(s.wait_for_row(s.last_row() - 4, "(Y/N)")) << screen_dump();
    s.type("y");
    EXPECT_EQ(s.finish(), 0) << screen_dump();
    const std::string& out = s.output();
    std::size_t on = out.rfind(PASTE_ON);
    ASSERT_NE(on, std::string::npos);
    EXPECT_NE(out.find(PASTE_OFF, on), std::string::npos);
    EXPECT_FALSE(s.screen().alternate_screen());
}

std::string machine_name(const ::testing::TestParamInfo<const char*>& param) { return param.param; }

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, PasteEndToEnd, ::testing::Values("dosv", "pc98"), machine_name);
#pragma GCC diagnostic pop

}  // namespace
