// End to end against the simulated OLT host: SHIFT+F1 stopping the log,
// starting it under another name in another directory and moving it again,
// each log holding exactly the host's bytes of its stretch and its UTF-8
// copy the same lines stamped; F8 running a typed command through $COMSPEC
// (which wins over $SHELL) and SHIFT+F8 an interactive $SHELL, on the
// terminal's normal screen, while members speak: nothing of it is shown or
// logged before the key after the child, and all of it afterwards, the
// conversation repainted and the bars drawn again.
#include <gtest/gtest.h>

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

namespace fs = std::filesystem;

// Passed to lbn after /l without a directory; log() looks for it in the session's work directory.
// Its seven characters are what the last test rubs out at the name prompt.
constexpr const char* LOG_NAME = "e2e.log";
// In xterm's key sequences the "2" after the semicolon is the Shift modifier; SHIFT_F8 differs
// from F8 only by it.
constexpr std::string_view SHIFT_F1 = "\x1b[1;2P";
constexpr std::string_view F8 = "\x1b[19~";
constexpr std::string_view SHIFT_F8 = "\x1b[19;2~";
// Kept in Shift-JIS because it is handed to the host, while PRESS_A_KEY stays in UTF-8 because it
// is compared with screen rows.
const std::string MEMBER = "たろうくん"_sj;
const std::string PRESS_A_KEY = "何かキーを押して下さい";

std::string shown(std::string_view sjis) { return platform::sjis_to_utf8(sjis); }

// Binary mode keeps the CR LF pairs as they are on disk. A file that cannot be opened reads as an
// empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The UTF-8 copy holds the log's lines, each after a "YYYY-MM-DD HH:MM:SS " stamp.
void expect_copy_of(const std::string& log, const std::string& copy) {
    std::vector<std::string> lines;
    // Every log line must be closed by CR LF: "a\r\nb\r\n" gives "a" and "b", while "a\r\nb" fails
    // at "b". An empty log gives no lines and then demands an empty copy.
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "the log ends inside a line";
        lines.push_back(shown(log.substr(at, end - at)));
        at = end + 2;
    }
    std::size_t at = 0;
    for (const std::string& line : lines) {
        // Lines of the copy end in a bare LF; a CR left before it would stay in the text and break
        // the comparison with the log's line.
        std::size_t end = copy.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the copy lacks " << line;
        std::string stamped = copy.substr(at, end - at);
        // The stamp takes 19 characters and a blank, so an empty log line still needs 20; this
        // also keeps the indexing below within the string.
        ASSERT_GE(stamped.size(), 20u) << stamped;
        for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
            EXPECT_TRUE(stamped[i] >= '0' && stamped[i] <= '9') << stamped;
        // Joins the characters at 4, 7, 10, 13, 16 and 19, the separators of the stamp:
        // "2000-01-02 03:04:05 " gives "-", "-", " ", ":", ":", " ".
        EXPECT_EQ(stamped.substr(4, 1) + stamped.substr(7, 1) + stamped.substr(10, 1) +
                      stamped.substr(13, 1) + stamped.substr(16, 1) + stamped.substr(19, 1),
                  "-- :: ");
        EXPECT_EQ(stamped.substr(20), line);
        at = end + 1;
    }
    EXPECT_EQ(at, copy.size()) << "the copy holds more than the log";
}

class LogChildEndToEnd : public ::testing::TestWithParam<std::string> {
protected:
    // Brings the session to the point where the user is in the channel and the user list is
    // displayed. A failed assertion here leaves only this helper, so callers must test
    // HasFatalFailure() before going on.
    void start(const std::string& config, std::vector<std::string> env) {
        SessionOptions options;
        options.machine = GetParam();
        options.config = config;
        options.env = std::move(env);
        options.args = {std::string("/l") + LOG_NAME, host_.line_argument()};
        // The member is in the room before lbn starts, so it can speak as soon as start() returns.
        ASSERT_TRUE(host_.enter(MEMBER));
        session_ = std::make_unique<LbnSession>(options);
        ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
        ASSERT_TRUE(host_.wait_connected());
        ASSERT_TRUE(wait_shown("よろしいですか (Y/N) ?")) << screen_dump();
        session_->type("Y");
        session_->type(xterm::ENTER);
        ASSERT_TRUE(host_.wait_in_channel()) << host_.received();
        ASSERT_TRUE(wait_shown("現在のご利用者一覧")) << screen_dump();
    }

    std::string screen_dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }
    // Searches all rows, bars included, because a child's output on the normal screen does not
    // keep to the conversation's area. row_with() looks at the conversation alone.
    bool on_screen(std::string_view text) const {
        for (int row = 0; row < session_->screen().rows(); ++row)
            if (session_->row_text(row).find(text) != std::string::npos) return true;
        return false;
    }
    bool wait_on_screen(std::string_view text) {
        return session_->wait_for([&](const VtermScreen&) { return on_screen(text); });
    }
    // Counts from 1, so the first conversation row gives 1, and -1 means not found; callers
    // therefore test for a result above 0.
    int row_with(std::string_view text) const {
        std::vector<std::string> rows = session_->conversation();
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r].find(text) != std::string::npos) return static_cast<int>(r) + 1;
        return -1;
    }
    bool wait_shown(std::string_view text) {
        return session_->wait_for([&](const VtermScreen&) { return row_with(text) > 0; });
    }
    // The box's text on row L - 4.
    bool wait_box(std::string_view text) { return session_->wait_for_row(session_->last_row() - 4, text); }
    // The member speaks; true once the program's conversation shows it.
    bool said(const std::string& text_sjis) {
        // Use a text not yet on the screen: an earlier copy of it would end the wait at once.
        return host_.speak(MEMBER, text_sjis) && wait_shown(shown(text_sjis));
    }
    // The main loop's screen is back: the bars, the input-mode mark.
    bool wait_main_screen() {
        int l = session_->last_row();
        return session_->wait_for([l](const VtermScreen& s) {
            return s.cell(0, 0).ch == U'☆' && s.row_text(0).find("Lantern") != std::string::npos &&
                   s.row_text(l - 3).find("Lantern") != std::string::npos;
        });
    }
    int quit() {
        session_->type(xterm::F10);
        EXPECT_TRUE(wait_box("(Y/N)")) << screen_dump();
        session_->type("y");
        return session_->finish();
    }
    // Reads the file anew on each call, so the result is what has been written up to that moment.
    std::string log() const { return read_file(session_->work_dir() / LOG_NAME); }

    // Members speak while a child has the terminal; none of it reaches the
    // screen or the log until the key after the child, all of it then.
    void speak_meanwhile() {
        ASSERT_TRUE(host_.speak(MEMBER, "こどもの時間です"_sj));
        ASSERT_TRUE(host_.speak(MEMBER, "まだかな"_sj));
        // Without this wait the later check that the log lacks these lines could pass merely
        // because the host had not sent them yet.
        ASSERT_TRUE(host_.wait_all_sent());
    }
    void expect_back_with_what_came_meanwhile() {
        ASSERT_TRUE(wait_on_screen(PRESS_A_KEY)) << screen_dump();
        // Has to come before the key is typed, since that key is what lets the waiting lines into
        // the log.
        EXPECT_EQ(log().find("こどもの時間です"_sj), std::string::npos) << "logged before the key";
        session_->type("x");
        ASSERT_TRUE(wait_main_screen()) << screen_dump();
        // Waits for the later of the two utterances; the earlier one must then be there already
        // and is checked without waiting.
        ASSERT_TRUE(wait_shown("まだかな")) << screen_dump();
        EXPECT_GT(row_with("こどもの時間です"), 0) << screen_dump();
        EXPECT_GT(row_with("現在のご利用者一覧"), 0) << "the conversation repainted\n" << screen_dump();
        EXPECT_FALSE(on_screen(PRESS_A_KEY));
        EXPECT_EQ(session_->row_text(session_->last_row() - 2), "") << "the key went nowhere";
        // A fresh utterance shows that the line is still being received after the backlog.
        ASSERT_TRUE(said("おかえり"_sj)) << screen_dump();
        ASSERT_TRUE(host_.wait_all_sent());
        EXPECT_EQ(quit(), 0) << screen_dump();
        // Logging ran from the start through /l and was not stopped, so the file must equal
        // everything the host sent. It is compared after lbn has ended.
        EXPECT_EQ(log(), host_.sent());
    }

    // Declared before the session, so it is destroyed after it and the host outlives the program
    // connected to it.
    HostPeer host_;
    std::unique_ptr<LbnSession> session_;
};

TEST_P(LogChildEndToEnd, F8RunsTheCommandAsTypedThroughComspec) {
    // /bin/false would exit without output, so READY can appear only if COMSPEC was chosen.
    start("BACK_LINES=200\n", {"COMSPEC=/bin/sh", "SHELL=/bin/false"});
    if (HasFatalFailure()) return;
    session_->type(F8);
    ASSERT_TRUE(wait_box("Ext. Command : 子プロセスで呼び出すコマンド名を入力して下さい")) << screen_dump();
    // The word READY stands only in what the child writes, not in the typed line.
    session_->type("echo RE\"\"ADY; read answer; echo \"got $answer\" > child.out");
    session_->type(xterm::ENTER);
    ASSERT_TRUE(wait_on_screen("READY")) << screen_dump();
    EXPECT_FALSE(session_->screen().alternate_screen()) << "the child runs on the normal screen";
    speak_meanwhile();
    if (HasFatalFailure()) return;
    // Answers the child's "read"; the text in child.out then proves that keys reached the child
    // while it had the terminal.
    session_->type("hello\r");
    ASSERT_TRUE(wait_on_screen(PRESS_A_KEY)) << screen_dump();
    EXPECT_EQ(read_file(session_->work_dir() / "child.out"), "got hello\n");
    expect_back_with_what_came_meanwhile();
}

TEST_P(LogChildEndToEnd, ShiftF8RunsAnInteractiveShell) {
    start("BACK_LINES=200\nLOG_UTF8=ON\n", {"COMSPEC=", "SHELL=/bin/sh"});
    if (HasFatalFailure()) return;
    session_->type(SHIFT_F8);
    ASSERT_TRUE(wait_on_screen("Ｌ☆ＢＮに戻る時には， EXIT(ﾘﾀｰﾝ) と入力して下さい。")) << screen_dump();
    speak_meanwhile();
    if (HasFatalFailure()) return;
    // The sum is computed by the shell, so "42" is in its output but not in the echoed command.
    session_->type("echo $((6 * 7))\r");
    ASSERT_TRUE(wait_on_screen("42")) << screen_dump();
    session_->type("exit\r");
    expect_back_with_what_came_meanwhile();
    if (HasFatalFailure()) return;
    expect_copy_of(log(), read_file(session_->work_dir() / "e2e.utf8.log"));
}

TEST_P(LogChildEndToEnd, ShiftF1StopsStartsAndMovesTheLog) {
    start("LOG_UTF8=ON\n", {});
    if (HasFatalFailure()) return;
    const fs::path dir = session_->work_dir();
    fs::create_directory(dir / "sub");
    const int l = session_->last_row();
    ASSERT_TRUE(said("いちばんめ"_sj)) << screen_dump();

    // Stop.
    session_->type(SHIFT_F1);
    ASSERT_TRUE(session_->wait_for_row(0, "処理選択ウインドウ（現在ログ記録中）")) << screen_dump();
    session_->type("1");
    ASSERT_TRUE(wait_box(" e2e.log への記録を中断しました")) << screen_dump();
    session_->type(" ");
    ASSERT_TRUE(wait_main_screen()) << screen_dump();
    // Spoken while no log is open: it is among the host's sent bytes but must be in neither the
    // first log nor the second.
    ASSERT_TRUE(said("にばんめ"_sj)) << screen_dump();

    // Start under another name, in another directory.
    session_->type(SHIFT_F1);
    // With logging stopped, SHIFT+F1 leads directly to the name prompt, with no choice to make
    // first.
    ASSERT_TRUE(wait_box("Record Log_name : 記録するファイル名を入力して下さい")) << screen_dump();
    ASSERT_TRUE(session_->wait_for_row(l - 2, LOG_NAME));
    // The prompt offers the old name, so seven DELs remove "e2e.log" before the new name is typed.
    session_->type(std::string(7, '\x7f') + "moved.log\r");
    ASSERT_TRUE(wait_box("Record Log_dir : 記録するディレクトリ名を入力して下さい")) << screen_dump();
    ASSERT_TRUE(session_->wait_for_row(l - 2, dir.string()));
    // Added to the directory already in the input line, which makes it the work directory followed
    // by "/sub".
    session_->type("/sub\r");
    ASSERT_TRUE(wait_box(" " + (dir / "sub" / "moved.log").string() + " への記録を開始しました"))
        << screen_dump();
    session_->type(" ");
    ASSERT_TRUE(wait_main_screen()) << screen_dump();
    ASSERT_TRUE(said("さんばんめ"_sj)) << screen_dump();

    // Move, to a name in the same directory.
    session_->type(SHIFT_F1);
    ASSERT_TRUE(session_->wait_for_row(0, "処理選択ウインドウ")) << screen_dump();
    session_->type("0");
    ASSERT_TRUE(wait_box("Rename Log_name : 新しいファイル名を入力して下さい")) << screen_dump();
    // Nine DELs remove the offered "moved.log".
    session_->type(std::string(9, '\x7f') + "third.log\r");
    ASSERT_TRUE(wait_box("Rename Log_dir : 新しいディレクトリ名を入力して下さい")) << screen_dump();
    // Enter alone accepts the offered directory, so the file stays in "sub".
    session_->type("\r");
    ASSERT_TRUE(wait_box(" " + (dir / "sub" / "third.log").string() + " への記録に変更しました"))
        << screen_dump();
    session_->type(" ");
    ASSERT_TRUE(wait_main_screen()) << screen_dump();
    ASSERT_TRUE(said("よんばんめ"_sj)) << screen_dump();
    ASSERT_TRUE(host_.wait_all_sent());
    ASSERT_EQ(quit(), 0) << screen_dump();

    // Each log holds exactly the host's bytes of its stretch.
    const std::string sent = host_.sent();
    const std::string first = read_file(dir / LOG_NAME), moved = read_file(dir / "sub" / "moved.log"),
                      third = read_file(dir / "sub" / "third.log");
    // The first log starts with the connection, so it must be a prefix of the host's bytes; the
    // third runs until the end and must be a suffix.
    EXPECT_EQ(sent.substr(0, first.size()), first);
    EXPECT_NE(first.find("いちばんめ"_sj), std::string::npos);
    EXPECT_EQ(first.find("にばんめ"_sj), std::string::npos);
    // The middle stretch may lie anywhere in the host's bytes. An empty file would satisfy this
    // too, which the next check rules out.
    EXPECT_NE(sent.find(moved), std::string::npos);
    EXPECT_NE(moved.find("さんばんめ"_sj), std::string::npos);
    EXPECT_EQ(moved.find("よんばんめ"_sj), std::string::npos);
    EXPECT_EQ(sent.substr(sent.size() - third.size()), third);
    EXPECT_NE(third.find("よんばんめ"_sj), std::string::npos);
    EXPECT_EQ(moved.find("にばんめ"_sj), std::string::npos);
    expect_copy_of(first, read_file(dir / "e2e.utf8.log"));
    expect_copy_of(moved, read_file(dir / "sub" / "moved.utf8.log"));
    expect_copy_of(third, read_file(dir / "sub" / "third.utf8.log"));
}

// GoogleTest appends this to the test's name, which may hold only letters, digits and underscores;
// both machine names qualify as they are.
std::string machine_name(const ::testing::TestParamInfo<std::string>& param) { return param.param; }

INSTANTIATE_TEST_SUITE_P(Machines, LogChildEndToEnd, ::testing::Values("dosv", "pc98"), machine_name);

}  // namespace
