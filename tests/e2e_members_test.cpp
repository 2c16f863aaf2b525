// End to end against the simulated OLT host: lbn follows who comes and goes.
// Members who speak, enter, move and leave fill its member table, which
// shows in what it sends: a greeting for a new member, the returning
// greeting for one it has seen (speaking, or leaving), and in debug mode the
// line each addition prints on the title bar. Two fixed handles calling
// "Ｌ☆ＢＮ" are answered, and "/u" goes to the host, which answers with the
// user list. Every test gives lbn its configuration and checks the bytes
// that reach the host exactly, line ends included.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "charset/encoding.h"
#include "tests/e2e_harness.h"
#include "text/sjis_literal.h"

namespace {

// Greetings on at every hour, the elapsed-time clock on the left so that
// nothing but the debug lines writes to the right of the title bar.
constexpr const char* GREETING_CONFIG =
    "RS_SPEED=9600\n"
    "OLT_CLOCK=1\n"
    "AEG_MODE=HANDLE\n"
    "AEG_STR_1=いらっしゃい$h\n"
    "AEG_STR_2=いらっしゃい$h\n"
    "AEG_STR_3=いらっしゃい$h\n"
    "AEG_STR_BACK=おかえり$h\n";

class ChatMembersEndToEnd : public ::testing::Test {
protected:
    // Starts lbn on the host's line with the configuration and the options.
    void start(const std::string& config, std::vector<std::string> args = {}) {
        SessionOptions options;
        options.config = config;
        args.push_back(host_->line_argument());
        options.args = args;
        session_ = std::make_unique<LbnSession>(options);
    }

    std::string screen_dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }

    int input_row() const { return session_->last_row() - 2; }

    bool wait_shown(std::string_view text) {
        return session_->wait_for([&](const VtermScreen& s) {
            for (int row = 1; row <= session_->last_row() - 4; ++row)
                if (s.row_text(row).find(text) != std::string::npos) return true;
            return false;
        });
    }

    bool wait_input(std::string_view text) {
        return session_->wait_for([&](const VtermScreen& s) { return s.row_text(input_row()) == text; });
    }

    // Passes the title and answers the host's question; waits for the user list.
    void enter_chat() {
        ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
        ASSERT_TRUE(host_->wait_connected());
        ASSERT_TRUE(wait_shown("よろしいですか (Y/N) ?")) << screen_dump();
        session_->type("Y");
        ASSERT_TRUE(wait_input("Y")) << screen_dump();
        session_->type(xterm::ENTER);
        ASSERT_TRUE(host_->wait_in_channel()) << host_->received();
        ASSERT_TRUE(wait_shown("現在のご利用者一覧")) << screen_dump();
    }

    // Types a line and sends it; waits until the host has it.
    void type_line(std::string_view utf8) {
        session_->type(utf8);
        ASSERT_TRUE(wait_input(utf8)) << screen_dump();
        session_->type(xterm::ENTER);
        ASSERT_TRUE(host_->wait_received(platform::utf8_to_sjis(utf8) + "\r")) << host_->received();
    }

    // Waits until the host has received the line (UTF-8, CR added) after all it had before.
    bool wait_sent(const std::string& before, std::string_view utf8) {
        return host_->wait_received(before + platform::utf8_to_sjis(utf8) + "\r");
    }

    // Quiet unless a test puts a lively one in its place before start().
    std::unique_ptr<HostPeer> host_ = std::make_unique<HostPeer>();
    std::unique_ptr<LbnSession> session_;
};

// Speakers and leavers not yet known are added; a member found on entering
// is greeted as returning. The speaker form drops every blank of a handle
// and the event form keeps the inner ones, so "ひろ　くん" is two members.
TEST_F(ChatMembersEndToEnd, SpeakingLeavingAndEnteringFillTheTable) {
    ASSERT_TRUE(host_->enter("ひろ　くん"_sj));
    ASSERT_TRUE(host_->enter("Taka"));
    start(GREETING_CONFIG, {"/b"});
    enter_chat();
    if (HasFatalFailure()) return;

    std::string expected = "Y\r";
    auto greeted = [&](std::string_view utf8) {
        EXPECT_TRUE(wait_sent(expected, utf8)) << host_->received() << "\n" << screen_dump();
        expected += platform::utf8_to_sjis(utf8) + "\r";
    };
    ASSERT_TRUE(host_->speak("ひろ　くん"_sj, "こんばんは"_sj));
    ASSERT_TRUE(host_->speak("Taka", "hi"));
    ASSERT_TRUE(host_->enter("はなこ"_sj));
    greeted("いらっしゃいはなこ");  // its echo adds the user's own handle
    ASSERT_TRUE(host_->leave("はなこ"_sj));
    ASSERT_TRUE(host_->enter("はなこ"_sj));
    greeted("おかえりはなこ");
    ASSERT_TRUE(host_->move("Taka", 2));  // seen speaking: found, not added
    ASSERT_TRUE(host_->move("Taka", 1));
    greeted("おかえりTaka");
    ASSERT_TRUE(host_->leave("ひろ　くん"_sj));  // the event form: a new member
    ASSERT_TRUE(host_->enter("ひろ　くん"_sj));
    greeted("おかえりひろ  くん");
    // The last addition was the leaver, after four members.
    EXPECT_TRUE(session_->wait_for([](const VtermScreen& s) {
        return s.row_text(0).find("*  45( 4):ひろ  くん   *") != std::string::npos;
    })) << screen_dump();
    EXPECT_EQ(host_->received(), expected);
}

// The handle field (12 bytes) of a speaker or an event line in the forms the
// member table keeps: every blank removed, or the blanks at the ends.
std::string without_blanks(std::string field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field.compare(i, 2, "　"_sj) == 0) {
            ++i;
        } else if (field[i] != ' ') {
            out += field[i];
        }
    }
    return out;
}
std::string trimmed(std::string field) {
    std::string spaces = "  ";
    for (std::size_t at; (at = field.find("　"_sj)) != std::string::npos;) field.replace(at, 2, spaces);
    std::size_t first = field.find_first_not_of(' '), last = field.find_last_not_of(' ');
    return first == std::string::npos ? "" : field.substr(first, last - first + 1);
}

// Twenty minutes of a lively room on the host's clock: for every member
// that enters, lbn sends the new or the returning greeting, as the member
// has been seen before or not, in the order they came.
TEST_F(ChatMembersEndToEnd, LivelyRoomIsGreetedAsItsMembersComeAndReturn) {
    olt::HostOptions lively = HostPeer::quiet();
    lively.lively = true;
    lively.seed = 5;
    lively.mean_pause_ms = 6000;
    host_ = std::make_unique<HostPeer>(lively);
    start(GREETING_CONFIG);
    enter_chat();
    if (HasFatalFailure()) return;
    for (int second = 0; second < 20 * 60; ++second) host_->advance_ms(1000);
    ASSERT_TRUE(host_->wait_all_sent());

    // What the table makes of the host's lines, and the greetings that follow.
    std::string expected = "Y\r";
    std::set<std::string> seen;
    int returning = 0, fresh = 0;
    std::string sent = host_->sent();
    for (std::size_t start = 0, end; (end = sent.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string line = sent.substr(start, end - start);
        if (line.size() >= 22 && line[0] == '[' && line[3] == ':' && line[7] == ':' && line[20] == ']') {
            seen.insert(without_blanks(line.substr(8, 12)));
        } else if (line.starts_with("-------- [") && line.size() > 30 && line[29] == ']') {
            std::string handle = trimmed(line.substr(17, 12)), text = line.substr(30);
            bool enters =
                text == " がアクセスしました。"_sj || text == " がスクランブルモードに加わりました。"_sj;
            if (enters) {
                bool known = seen.count(handle) != 0;
                expected += (known ? "おかえり"_sj : "いらっしゃい"_sj) + handle + "\r";
                ++(known ? returning : fresh);
            }
            seen.insert(handle);
        }
    }
    EXPECT_GE(fresh, 3);
    EXPECT_GE(returning, 1);
    EXPECT_TRUE(host_->wait_received(expected)) << platform::sjis_to_utf8(host_->received());
    EXPECT_EQ(host_->received(), expected);
}

// In a scramble channel members join and end scramble mode: the same
// members, entering and leaving.
TEST_F(ChatMembersEndToEnd, ScrambleModeTextsEnterAndLeave) {
    start(GREETING_CONFIG);
    enter_chat();
    if (HasFatalFailure()) return;
    type_line("/CH S1");
    ASSERT_TRUE(session_->wait_for([&](const VtermScreen&) { return host_->channel() == 101; }));

    std::string expected = "Y\r/CH S1\r";
    ASSERT_TRUE(host_->enter("はなこ"_sj));
    ASSERT_TRUE(wait_shown("がスクランブルモードに加わりました。")) << screen_dump();
    ASSERT_TRUE(wait_sent(expected, "いらっしゃいはなこ")) << host_->received();
    expected += "いらっしゃいはなこ\r"_sj;
    ASSERT_TRUE(host_->move("はなこ"_sj, 1));
    ASSERT_TRUE(wait_shown("がスクランブルモードを終了しました。")) << screen_dump();
    ASSERT_TRUE(host_->move("はなこ"_sj, 101));
    ASSERT_TRUE(wait_sent(expected, "おかえりはなこ")) << host_->received();
    expected += "おかえりはなこ\r"_sj;
    ASSERT_TRUE(host_->leave("はなこ"_sj));
    ASSERT_TRUE(host_->enter("はなこ"_sj));
    ASSERT_TRUE(wait_sent(expected, "おかえりはなこ")) << host_->received();
    expected += "おかえりはなこ\r"_sj;
    EXPECT_EQ(host_->received(), expected);
}

// "Ｌ☆ＢＮ" alone from one of two fixed handles is answered in the chat;
// with anything after it, or from anyone else, it is not.
TEST_F(ChatMembersEndToEnd, FixedHandlesAreAnswered) {
    start("RS_SPEED=9600\n");
    enter_chat();
    if (HasFatalFailure()) return;
    int author = host_->join("KUMO0001", "Kumo-tan");
    int kaede = host_->join("KAEDE001", "星野☆かえで"_sj);
    int other = host_->join("OTHER001", "Kumo");
    ASSERT_GE(author, 0);
    ASSERT_GE(kaede, 0);
    ASSERT_GE(other, 0);

    const std::string to_author = "Lantern ☆ Birds Net companion Ver 0.60β1 駆動中です＞作者\r"_sj;
    const std::string to_kaede = "Lantern ☆ Birds Net companion Ver 0.60β1 でございます＞☆かえで様\r"_sj;
    ASSERT_TRUE(host_->say_as(other, "Ｌ☆ＢＮ"_sj));
    ASSERT_TRUE(host_->say_as(author, "Ｌ☆ＢＮ！"_sj));
    ASSERT_TRUE(host_->say_as(author, "Ｌ☆ＢＮ"_sj));
    ASSERT_TRUE(host_->wait_received("Y\r" + to_author)) << host_->received();
    ASSERT_TRUE(host_->say_as(kaede, "Ｌ☆ＢＮ"_sj));
    ASSERT_TRUE(host_->wait_received("Y\r" + to_author + to_kaede)) << host_->received();
    // The answers come back as the user's own lines (the last one's end
    // wrapped onto a row of its own); they are not calls.
    ASSERT_TRUE(session_->wait_for([&](const VtermScreen& s) {
        for (int row = 1; row <= session_->last_row() - 4; ++row)
            if (s.row_text(row).starts_with("☆ かえで様")) return true;
        return false;
    })) << screen_dump();
    ASSERT_TRUE(host_->wait_all_sent());
    EXPECT_EQ(host_->received(), "Y\r" + to_author + to_kaede);
}

// With greetings by ID, "/u" is sent as typed and stays in the input line;
// the host answers with the user list.
TEST_F(ChatMembersEndToEnd, UserListRequestGoesToTheHost) {
    ASSERT_TRUE(host_->enter("はなこ"_sj));
    start("RS_SPEED=9600\nAEG_MODE=ID\n");
    enter_chat();
    if (HasFatalFailure()) return;
    session_->type("/u");
    ASSERT_TRUE(wait_input("/u")) << screen_dump();
    std::string before = host_->sent();
    session_->type(xterm::ENTER);
    ASSERT_TRUE(host_->wait_received("Y\r/u\r")) << host_->received();
    ASSERT_TRUE(host_->wait_all_sent());
    std::string reply = host_->sent().substr(before.size());
    EXPECT_NE(reply.find("-------- 現在のご利用者一覧\r\n"_sj), std::string::npos) << reply;
    EXPECT_NE(reply.find("HNK10077 [01:007:はなこ      ] (21:00)"_sj), std::string::npos) << reply;
    EXPECT_TRUE(reply.ends_with("\r\n\r\n")) << reply;
    ASSERT_TRUE(wait_shown("HNK10077 [01:007:はなこ      ] (21:00)")) << screen_dump();
    EXPECT_TRUE(wait_input("/u")) << screen_dump();
    EXPECT_EQ(host_->received(), "Y\r/u\r");
}

}  // namespace
