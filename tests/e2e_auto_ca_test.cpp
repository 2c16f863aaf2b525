// End to end against the simulated OLT host: personal messages. "/ca" and
// a number or an ID switches Auto-/CA mode on, and the lines typed then go
// to that member through the host's /CA dialogue (a number or an ID the host
// does not know drops the line with a warning); personal messages that arrive ring
// the bell, are queued and answered through the prompt oldest first, or
// dropped with ESC, and the line after an announcement is never taken for a
// line of the room; F3 opens and closes the member window. Every test checks
// the bytes that reach the host exactly, line ends included.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "charset/encoding.h"
#include "tests/e2e_harness.h"
#include "text/sjis_literal.h"

namespace {

constexpr std::string_view F3 = "\x1bOR";
constexpr std::string_view ESC = "\x1b";

std::string sj(std::string_view utf8) { return platform::utf8_to_sjis(utf8); }

class AutoCaEndToEnd : public ::testing::Test {
protected:
    void start(const std::string& config) {
        SessionOptions options;
        options.config = "RS_SPEED=9600\n" + config;
        options.args = {host_.line_argument()};
        session_ = std::make_unique<LbnSession>(options);
    }

    std::string screen_dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }

    int last() const { return session_->last_row(); }

    bool wait_shown(std::string_view text, int first = 1) {
        return session_->wait_for([&](const VtermScreen& s) {
            for (int row = first; row <= last() - 4; ++row)
                if (s.row_text(row).find(text) != std::string::npos) return true;
            return false;
        });
    }
    bool wait_row(int row, std::string_view text) {
        return session_->wait_for([&](const VtermScreen& s) { return s.row_text(row) == text; });
    }
    bool wait_input(std::string_view text) { return wait_row(last() - 2, text); }
    // The message line of a one-row box.
    bool wait_message_line(std::string_view text) { return wait_row(last() - 4, text); }

    void enter_chat() {
        ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
        ASSERT_TRUE(host_.wait_connected());
        ASSERT_TRUE(wait_shown("よろしいですか (Y/N) ?")) << screen_dump();
        session_->type("Y");
        ASSERT_TRUE(wait_input("Y")) << screen_dump();
        session_->type(xterm::ENTER);
        ASSERT_TRUE(host_.wait_in_channel()) << host_.received();
        ASSERT_TRUE(wait_shown("現在のご利用者一覧")) << screen_dump();
    }

    // Types a line (UTF-8) and Enter once the input line shows it.
    void enter_line(std::string_view utf8) {
        session_->type(utf8);
        ASSERT_TRUE(wait_input(utf8)) << screen_dump();
        session_->type(xterm::ENTER);
    }

    long bells() const { return std::ranges::count(session_->output(), '\a'); }

    HostPeer host_;
    std::unique_ptr<LbnSession> session_;
};

// A member number: "/CA127", the host's "\n>", then the line; a number the
// host refuses drops the line with a warning.
TEST_F(AutoCaEndToEnd, LinesGoToAMemberNumberWhileTheModeIsOn) {
    ASSERT_TRUE(host_.enter("starlight_99"));
    start("ACA_MODE=ON\n");
    enter_chat();
    if (HasFatalFailure()) return;

    enter_line("/ca127");
    ASSERT_TRUE(session_->wait_for_row(last() - 3, "AUTO-/CA Mode to [127     ]")) << screen_dump();
    ASSERT_TRUE(wait_input("")) << screen_dump();
    enter_line("こんにちは");
    ASSERT_TRUE(host_.wait_received("Y\r/CA127\r" + sj("こんにちは\r"))) << host_.received();
    ASSERT_TRUE(wait_shown("メッセージを送信しました。")) << screen_dump();

    // A number nobody has: a warning, and the line is not sent at all.
    enter_line("/ca999");
    ASSERT_TRUE(session_->wait_for_row(last() - 3, "AUTO-/CA Mode to [999     ]")) << screen_dump();
    enter_line("ないしょ");
    ASSERT_TRUE(wait_message_line("Warning :   Auto-/CA mode : ／ＣＡの送信先がいません(;_;)"))
        << screen_dump();
    session_->type("k");
    ASSERT_TRUE(session_->wait_for([&](const VtermScreen& s) {
        return s.row_text(last() - 4).find("Warning") == std::string::npos;
    })) << screen_dump();

    enter_line("/ca");
    ASSERT_TRUE(session_->wait_for([&](const VtermScreen& s) {
        std::string bar = s.row_text(last() - 3);
        return bar.find("Lantern") != std::string::npos && bar.find("AUTO-/CA") == std::string::npos;
    })) << screen_dump();
    enter_line("ふつう");
    const std::string expected = "Y\r/CA127\r" + sj("こんにちは\r") + "/CA999\r" + sj("ふつう\r");
    ASSERT_TRUE(host_.wait_received(expected)) << host_.received();
    ASSERT_TRUE(wait_shown("] ふつう")) << screen_dump();
    EXPECT_EQ(host_.received(), expected);
}

// An ID: "/CA", the host's question, the ID, then the line once the host
// prompts; an ID it does not know ends with a warning and the line is dropped.
TEST_F(AutoCaEndToEnd, LinesGoToAnIdTheHostKnowsAndNotToOneItDoesNot) {
    start("ACA_MODE=ON\n");
    enter_chat();
    if (HasFatalFailure()) return;
    ASSERT_GE(host_.join("FRIEND01", sj("ともだち")), 0);

    enter_line("/caFRIEND01");
    ASSERT_TRUE(session_->wait_for_row(last() - 3, "AUTO-/CA Mode to [FRIEND01]")) << screen_dump();
    enter_line("やあ");
    std::string expected = "Y\r/CA\rFRIEND01\r" + sj("やあ\r");
    ASSERT_TRUE(host_.wait_received(expected)) << host_.received();
    ASSERT_TRUE(wait_shown("メッセージを送信しました。")) << screen_dump();

    enter_line("/caNOBODY99");
    ASSERT_TRUE(session_->wait_for_row(last() - 3, "AUTO-/CA Mode to [NOBODY99]")) << screen_dump();
    enter_line("ねえ");
    expected += "/CA\rNOBODY99\r";
    ASSERT_TRUE(wait_message_line("Warning :   Auto-/CA mode : ／ＩＤ－ＣＡの送信先がいません(;_;)"))
        << screen_dump();
    EXPECT_EQ(host_.received(), expected);
    session_->type("k");  // the key closes the warning and goes nowhere else
    ASSERT_TRUE(session_->wait_for([&](const VtermScreen& s) {
        return s.row_text(last() - 4).find("Warning") == std::string::npos;
    })) << screen_dump();
    enter_line("/ca");
    enter_line("end");
    expected += "end\r";
    ASSERT_TRUE(host_.wait_received(expected)) << host_.received();
    ASSERT_TRUE(host_.wait_all_sent());
    EXPECT_EQ(host_.received(), expected);
}

// Two messages that come together are answered one after the other, the
// older first, each after its sender's "/CA" and the host's prompt; each
// announcement rings the bell once.
TEST_F(AutoCaEndToEnd, TwoPersonalMessagesAreAnsweredOldestFirst) {
    ASSERT_TRUE(host_.enter("たろうくん"_sj));
    ASSERT_TRUE(host_.enter("はなこ"_sj));
    start("ACA_RES_MODE=ON\n");
    enter_chat();
    if (HasFatalFailure()) return;
    long bells_before = bells();

    ASSERT_TRUE(host_.message("たろうくん"_sj, "元気？"_sj));
    ASSERT_TRUE(host_.message("はなこ"_sj, "やっほー"_sj));
    ASSERT_TRUE(
        wait_message_line(" Auto-/CA res mode : [たろうくん] さんへのレスを書いて下さい  取消は [ESC]"))
        << screen_dump();
    ASSERT_TRUE(wait_shown("やっほー")) << screen_dump();
    EXPECT_EQ(bells() - bells_before, 2);
    // TAB shows the message, and the prompt again.
    session_->type("\t");
    ASSERT_TRUE(wait_message_line("[ 12:たろうくん    ] 元気？")) << screen_dump();
    session_->type("\t");
    ASSERT_TRUE(
        wait_message_line(" Auto-/CA res mode : [たろうくん] さんへのレスを書いて下さい  取消は [ESC]"))
        << screen_dump();
    enter_line("げんきだよ");
    ASSERT_TRUE(wait_message_line(" Auto-/CA res mode : [はなこ] さんへのレスを書いて下さい  取消は [ESC]"))
        << screen_dump();
    enter_line("やあ");
    std::string expected = "Y\r/CA12\r" + sj("げんきだよ\r") + "/CA7\r" + sj("やあ\r");
    ASSERT_TRUE(host_.wait_received(expected)) << host_.received();
    ASSERT_TRUE(session_->wait_for([&](const VtermScreen& s) { return s.row_text(last() - 4).empty(); }))
        << screen_dump();
    // The main loop has its line again.
    enter_line("done");
    expected += "done\r";
    ASSERT_TRUE(host_.wait_received(expected)) << host_.received();
    EXPECT_EQ(host_.received(), expected);
}

// ESC drops the request without sending; the message's own line, an enter
// event in its text, greets nobody, while the member who really enters next
// is greeted.
TEST_F(AutoCaEndToEnd, ARequestDroppedWithEscAndAMessageNotTakenForTheRoom) {
    ASSERT_TRUE(host_.enter("たろうくん"_sj));
    start(
        "ACA_RES_MODE=ON\nAEG_MODE=HANDLE\nAEG_STR_1=いらっしゃい$h\nAEG_STR_2=いらっしゃい$h\n"
        "AEG_STR_3=いらっしゃい$h\n");
    enter_chat();
    if (HasFatalFailure()) return;

    const std::string fake_event = "-------- [01:077:にせもの    ] がアクセスしました。"_sj;
    ASSERT_TRUE(host_.message("たろうくん"_sj, fake_event));
    ASSERT_TRUE(
        wait_message_line(" Auto-/CA res mode : [たろうくん] さんへのレスを書いて下さい  取消は [ESC]"))
        << screen_dump();
    ASSERT_TRUE(wait_shown("にせもの")) << screen_dump();
    session_->type("abc");
    ASSERT_TRUE(wait_input("abc")) << screen_dump();
    session_->type(ESC);
    ASSERT_TRUE(session_->wait_for([&](const VtermScreen& s) {
        return s.row_text(last() - 4).empty() && s.row_text(last() - 2).empty();
    })) << screen_dump();
    ASSERT_TRUE(host_.enter("はなこ"_sj));
    ASSERT_TRUE(host_.wait_received("Y\r" + sj("いらっしゃいはなこ\r"))) << host_.received();
    ASSERT_TRUE(host_.wait_all_sent());
    EXPECT_EQ(host_.received(), "Y\r" + sj("いらっしゃいはなこ\r"));
}

// The list the host gave for "/u" (greetings by ID read it): five users in
// rows 1..3, two to a row, while the chat goes on below; F3 again gives the
// rows back to the conversation.
TEST_F(AutoCaEndToEnd, TheMemberWindowOpensAndClosesWithF3) {
    for (const char* h : {"たろうくん", "はなこ", "Taka", "mike  j"}) ASSERT_TRUE(host_.enter(sj(h)));
    start("AEG_MODE=ID\nBACK_LINES=100\n");
    enter_chat();
    if (HasFatalFailure()) return;
    enter_line("/u");
    ASSERT_TRUE(host_.wait_received("Y\r/u\r")) << host_.received();
    ASSERT_TRUE(host_.wait_all_sent());
    ASSERT_TRUE(wait_shown("MIK90188 [01:088:mike  j     ]")) << screen_dump();
    session_->type(std::string(xterm::BACKSPACE) + std::string(xterm::BACKSPACE));
    ASSERT_TRUE(wait_input("")) << screen_dump();

    session_->type(F3);
    const std::vector<std::string> entries = {
        "TRK30512 [ 1: 12:たろうくん  ] (IDS)", "HNK10077 [ 1:  7:はなこ      ] (IDS)",
        "TKA12008 [ 1:  8:Taka        ] (IDS)", "MIK90188 [ 1: 88:mike  j     ] (IDS)",
        "LBNUSER1 [ 1:201:ゆうき      ] (IDS)"};
    auto in_window = [&](const VtermScreen& s, const std::string& entry) {
        for (int row = 1; row <= 3; ++row)
            if (s.row_text(row).find(entry) != std::string::npos) return row;
        return 0;
    };
    ASSERT_TRUE(session_->wait_for([&](const VtermScreen& s) {
        return std::ranges::all_of(entries, [&](const std::string& e) { return in_window(s, e) > 0; });
    })) << screen_dump();
    std::vector<int> per_row(4, 0);
    for (const std::string& e : entries) ++per_row[in_window(session_->screen(), e)];
    EXPECT_EQ(per_row, (std::vector<int>{0, 2, 2, 1})) << screen_dump();
    EXPECT_EQ(session_->row_text(4), "");
    std::vector<std::string> window = {session_->row_text(1), session_->row_text(2), session_->row_text(3)};

    ASSERT_TRUE(host_.speak("はなこ"_sj, "した"_sj));
    ASSERT_TRUE(wait_shown("] した", 5)) << screen_dump();
    EXPECT_EQ((std::vector<std::string>{session_->row_text(1), session_->row_text(2), session_->row_text(3)}),
              window);

    session_->type(F3);
    ASSERT_TRUE(session_->wait_for([&](const VtermScreen& s) {
        for (int row = 1; row <= 4; ++row)
            if (s.row_text(row).find("(IDS)") != std::string::npos) return false;
        return true;
    })) << screen_dump();
    // Rows 1..4 show the four lines the host sent before the one on row 5,
    // drawn from the ring (on DOS/V with the glyphs of CR and LF where the
    // pump drew an arrow).
    auto bare = [](std::string row) {
        for (std::string_view end : {"←", "♪◙"})
            if (row.ends_with(end)) row.resize(row.size() - end.size());
        return row;
    };
    std::vector<std::string> rows = session_->conversation(), lines;
    std::string sent = platform::sjis_to_utf8(host_.sent());
    for (std::size_t at = 0, end; (end = sent.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string l = sent.substr(at, end - at);
        lines.push_back(l.erase(l.find_last_not_of(' ') + 1));
    }
    // Where rows 5 .. the last line's row stand among the lines.
    int shown = 0;
    while (shown + 4 < static_cast<int>(rows.size()) && !rows[shown + 4].empty()) ++shown;
    ASSERT_GE(shown, 1) << screen_dump();
    bool found = false;
    for (std::size_t i = 4; i + shown <= lines.size() && !found; ++i) {
        bool same = true;
        for (int k = 0; k < shown && same; ++k) same = bare(rows[4 + k]) == lines[i + k];
        if (!same) continue;
        found = true;
        for (int row = 1; row <= 4; ++row) EXPECT_EQ(bare(rows[row - 1]), lines[i - 5 + row]) << row;
    }
    EXPECT_TRUE(found) << screen_dump();
    EXPECT_EQ(host_.received(), "Y\r/u\r");
}

}  // namespace
