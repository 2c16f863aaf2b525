// End to end against the simulated OLT host, on the settings of the test's
// own lbn.cfg: F7 sends a file line by line (the bytes at the host exact, in
// order) and refuses what is not a regular file, a directory or a FIFO,
// without blocking; F9 pastes a phrase at the cursor and runs a phrase
// macro that waits for the host's answer; SHIFT+F10 cuts the line, tells
// so and appends the usage record, and a second time finds no carrier; F5
// warns while no handle is known and then keeps the marks chosen; F6 moves
// the clock beside the elapsed time through its forms, the idle-cut
// countdown included, and SHIFT+F5 sets the elapsed time back. The keys are
// typed as xterm sends them; the clock and the phrase tests run on both
// machines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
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

// The function keys as xterm sends them.
constexpr std::string_view F5 = "\x1b[15~";
constexpr std::string_view F6 = "\x1b[17~";
constexpr std::string_view F7 = "\x1b[18~";
constexpr std::string_view F9 = "\x1b[20~";
constexpr std::string_view SHIFT_F5 = "\x1b[15;2~";
constexpr std::string_view SHIFT_F10 = "\x1b[21;2~";
constexpr std::string_view ESC = "\x1b";

std::string sjis(std::string_view utf8) { return platform::utf8_to_sjis(utf8); }

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CommandsEndToEnd : public ::testing::Test {
protected:
    // Starts lbn on the host's line (or on the given arguments) with the
    // configuration, on the machine.
    void start(const std::string& config, const std::string& machine = "dosv",
               std::vector<std::string> args = {}) {
        SessionOptions options;
        options.machine = machine;
        options.config = "RS_SPEED=9600\n" + config;
        if (args.empty()) args.push_back(host_.line_argument());
        options.args = args;
        session_ = std::make_unique<LbnSession>(options);
    }

    std::string screen_dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }

    // The cells from..to - 1 of a row, as UTF-8 (a wide character once).
    std::string cells(int row, int from, int to) const {
        std::string out;
        for (int x = from; x < to; ++x)
            if (char32_t c = session_->screen().cell(x, row).ch) platform::append_utf8(out, c);
        return out;
    }

    int box_row() const { return session_->last_row() - 4; }
    int input_row() const { return session_->last_row() - 2; }

    bool wait_box(std::string_view text) { return session_->wait_for_row(box_row(), text); }
    bool wait_box_gone(std::string_view text) {
        return session_->wait_for(
            [&](const VtermScreen& s) { return s.row_text(box_row()).find(text) == std::string::npos; });
    }
    bool wait_input(std::string_view text) {
        return session_->wait_for([&](const VtermScreen& s) { return s.row_text(input_row()) == text; });
    }
    bool wait_shown(std::string_view text) {
        return session_->wait_for([&](const VtermScreen& s) {
            for (int row = 1; row <= session_->last_row() - 4; ++row)
                if (s.row_text(row).find(text) != std::string::npos) return true;
            return false;
        });
    }

    // Passes the title, answers the host's question with Y and Enter and
    // waits for the user list.
    void enter_chat(bool reach_main_loop = true) {
        if (reach_main_loop) {
            ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
        }
        ASSERT_TRUE(host_.wait_connected());
        ASSERT_TRUE(wait_shown("よろしいですか (Y/N) ?")) << screen_dump();
        session_->type("Y");
        ASSERT_TRUE(wait_input("Y")) << screen_dump();
        session_->type(xterm::ENTER);
        ASSERT_TRUE(host_.wait_in_channel()) << host_.received();
        ASSERT_TRUE(wait_shown("現在のご利用者一覧")) << screen_dump();
    }

    // Ends the program with F10 and y; its exit code.
    int quit() {
        session_->type(xterm::F10);
        EXPECT_TRUE(wait_box("(Y/N)")) << screen_dump();
        session_->type("y");
        return session_->finish();
    }

    HostPeer host_;
    std::unique_ptr<LbnSession> session_;
};

TEST_F(CommandsEndToEnd, F7SendsAFileLineByLineAndRefusesWhatIsNotARegularFile) {
    start("");
    // UTF-8 with CR LF and LF line ends, an empty line, no line end at the end.
    std::ofstream(session_->work_dir() / "send.txt") << "一行目です\nsecond line\r\n\nlast";
    std::filesystem::create_directory(session_->work_dir() / "adir");
    ASSERT_EQ(::mkfifo((session_->work_dir() / "pipe").c_str(), 0600), 0);
    enter_chat();
    if (HasFatalFailure()) return;

    session_->type(F7);
    ASSERT_TRUE(wait_box("SEND-TXT : 送信するファイル名を入力して下さい")) << screen_dump();
    session_->type("send.txt");
    session_->type(xterm::ENTER);
    const std::string sent = "Y\r" + sjis("一行目です\rsecond line\r\rlast\r");
    ASSERT_TRUE(host_.wait_received(sent)) << host_.received();
    ASSERT_TRUE(wait_shown("] last")) << screen_dump();  // the host's speaker line of the last line
    EXPECT_EQ(host_.received(), sent);

    // The refusal says why when the opener tells.
    for (const std::string shown : {"adir (", "pipe (Not a regular file)", "missing.txt"}) {
        session_->type(F7);
        ASSERT_TRUE(wait_box("送信するファイル名")) << screen_dump();
        session_->type(shown.substr(0, shown.find(' ')));
        session_->type(xterm::ENTER);
        ASSERT_TRUE(wait_box("ERROR : SEND-TXT : " + shown)) << screen_dump();
        ASSERT_TRUE(wait_box("をオープン出来ません(;_;)")) << screen_dump();
        session_->type(" ");
        ASSERT_TRUE(wait_box_gone("ERROR")) << screen_dump();
    }
    // Nothing more went out; the program goes on.
    session_->type("ok");
    ASSERT_TRUE(wait_input("ok"));
    session_->type(xterm::ENTER);
    ASSERT_TRUE(host_.wait_received(sent + "ok\r")) << host_.received();
    EXPECT_EQ(host_.received(), sent + "ok\r");
    EXPECT_EQ(quit(), 0) << screen_dump();
}

TEST_F(CommandsEndToEnd, ShiftF10CutsTheLineAndAppendsTheUsageRecord) {
    start("W_OTIME_MODE=ON\nW_OTIME_FILE=rec.log\n");
    enter_chat();
    if (HasFatalFailure()) return;

    session_->type(SHIFT_F10);
    ASSERT_TRUE(wait_box("回線を切断しますか？ : (Y/N)")) << screen_dump();
    session_->type("y");
    // The hang-up holds the line down for two to three seconds.
    ASSERT_TRUE(wait_box(std::string(29, ' ') + "回線を切断しました。")) << screen_dump();
    session_->type(" ");
    ASSERT_TRUE(wait_box_gone("回線を切断しました。")) << screen_dump();
    // The record is written once the message is answered.
    std::string record;
    ASSERT_TRUE(session_->wait_for([&](const VtermScreen&) {
        record = read_file(session_->work_dir() / "rec.log");
        return !record.empty();
    })) << screen_dump();
    // The program's own cut is not a lost connection: no ERROR box follows.
    EXPECT_FALSE(
        session_->wait_for_row(box_row(), "回線との接続が切れました(;_;)", std::chrono::milliseconds(2000)))
        << screen_dump();
    int fields[10] = {};
    ASSERT_EQ(std::sscanf(record.c_str(), "%d-%d-%d %d:%d:%d %d:%d:%d %d", &fields[0], &fields[1], &fields[2],
                          &fields[3], &fields[4], &fields[5], &fields[6], &fields[7], &fields[8], &fields[9]),
              10)
        << platform::sjis_to_utf8(record);
    char layout[64];
    std::snprintf(layout, sizeof layout, "%4d-%02d-%02d %02d:%02d:%02d %02d:%02d:%02d %5d ", fields[0],
                  fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7], fields[8],
                  (fields[6] * 60 + fields[7]) * 20 / 3);
    EXPECT_EQ(record, layout + sjis("円 PC-VAN OLT by Ｌ☆ＢＮ(^^*)\r\n")) << platform::sjis_to_utf8(record);

    // Cut already: no carrier, and no second record.
    session_->type(SHIFT_F10);
    ASSERT_TRUE(wait_box("回線を切断しますか？ : (Y/N)")) << screen_dump();
    session_->type("y");
    ASSERT_TRUE(wait_box("Warning : " + std::string(24, ' ') + "回線が接続されてません。(^^;)"))
        << screen_dump();
    session_->type(" ");
    ASSERT_TRUE(wait_box_gone("Warning")) << screen_dump();
    EXPECT_EQ(quit(), 0) << screen_dump();
    EXPECT_EQ(read_file(session_->work_dir() / "rec.log"), record);
    EXPECT_EQ(host_.received(), "Y\r");
}

TEST_F(CommandsEndToEnd, F5WarnsWithoutHandlesThenKeepsTheMarksChosen) {
    start("");
    ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
    session_->type(F5);
    ASSERT_TRUE(wait_box("Warning : 付加するハンドル名が，まだ１つも登録されていません(^^;)"))
        << screen_dump();
    session_->type(" ");
    ASSERT_TRUE(wait_box_gone("Warning")) << screen_dump();
    enter_chat(false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(host_.enter("たろうくん"_sj));
    ASSERT_TRUE(host_.enter("はなこ"_sj));
    ASSERT_TRUE(wait_shown("はなこ      ] がアクセスしました。")) << screen_dump();

    session_->type(F5);
    ASSERT_TRUE(session_->wait_for_row(0, "---- 自動付加ハンドル選択ウインドウ ---")) << screen_dump();
    ASSERT_TRUE(session_->wait_for_row(1, " 0 : はなこ")) << screen_dump();
    ASSERT_TRUE(session_->wait_for_row(2, " 1 : たろうくん")) << screen_dump();
    session_->type("1");
    ASSERT_TRUE(session_->wait_for_row(2, " 1 * たろうくん")) << screen_dump();
    session_->type(xterm::ENTER);
    // The window closes and the title bar is drawn again.
    ASSERT_TRUE(session_->wait_for_row(0, "Lantern")) << screen_dump();
    session_->type(F5);
    ASSERT_TRUE(session_->wait_for_row(2, " 1 * たろうくん")) << screen_dump();
    EXPECT_EQ(session_->row_text(1).find(" 0 * "), std::string::npos) << screen_dump();
    session_->type(ESC);
    ASSERT_TRUE(session_->wait_for_row(0, "Lantern")) << screen_dump();
    EXPECT_EQ(quit(), 0) << screen_dump();
    EXPECT_EQ(host_.received(), "Y\r");
}

class MachineCommandsEndToEnd : public CommandsEndToEnd, public ::testing::WithParamInterface<std::string> {
protected:
    // The elapsed time on the right of the title bar in seconds; -1 while it
    // does not read "[%2d:%2d:%2d ]".
    int elapsed_seconds() const {
        std::string shown = cells(0, 63, 74);
        int h = 0, m = 0, s = 0;
        char end = 0;
        if (std::sscanf(shown.c_str(), "[%d:%d:%d %c", &h, &m, &s, &end) != 4 || end != ']') return -1;
        return (h * 60 + m) * 60 + s;
    }
};

TEST_P(MachineCommandsEndToEnd, F6MovesTheClockThroughItsFormsAndShiftF5SetsTheElapsedTimeBack) {
    start("A_CUT-1=30\n", GetParam(), {"/r"});
    ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
    auto wall_clock_24 = [&](const VtermScreen&) {
        std::string c = cells(0, 3, 14);
        return c.size() == 11 && c[0] == '<' && c[3] == ':' && c[6] == ':' && c.substr(9) == " >";
    };
    auto wall_clock_12 = [&](const VtermScreen&) {
        std::string c = cells(0, 3, 17);
        return (c.starts_with("<AM ") || c.starts_with("<PM ")) && c[6] == ':' && c[9] == ':' &&
               c.ends_with(">");
    };
    auto countdown = [&](const VtermScreen&) {
        std::string c = cells(0, 3, 17);
        return c.starts_with("(残  0:29:") || c.starts_with("(残  0:30:");
    };
    auto off = [&](const VtermScreen&) { return cells(0, 2, 17) == std::string(15, ' '); };

    session_->type(F6);
    ASSERT_TRUE(session_->wait_for(wall_clock_24)) << screen_dump();
    session_->type(F6);
    ASSERT_TRUE(session_->wait_for(wall_clock_12)) << screen_dump();
    session_->type(F6);
    ASSERT_TRUE(session_->wait_for(countdown)) << screen_dump();
    session_->type(F6);
    ASSERT_TRUE(session_->wait_for(off)) << screen_dump();

    ASSERT_TRUE(session_->wait_for([&](const VtermScreen&) { return elapsed_seconds() >= 3; }))
        << screen_dump();
    session_->type(SHIFT_F5);
    ASSERT_TRUE(wait_box("経過時間をリセットしますか？ : (Y/N)")) << screen_dump();
    session_->type("y");
    ASSERT_TRUE(session_->wait_for([&](const VtermScreen&) {
        int s = elapsed_seconds();
        return s >= 0 && s <= 1;
    })) << screen_dump();
    EXPECT_EQ(quit(), 0) << screen_dump();
}

TEST_P(MachineCommandsEndToEnd, F9PastesAPhraseAtTheCursorAndRunsAPhraseMacro) {
    start(
        "TEIKEI_MACRO=ON\n"
        "TEIKEI=よろしく\\*です\n"
        // The pause makes it a macro: "\\r" and a wait alone do not.
        "TEIKEI=/ECOF\\r[エコーを停止します]*みなさんこんばんは\\r\n",
        GetParam());
    enter_chat();
    if (HasFatalFailure()) return;

    session_->type("x");
    ASSERT_TRUE(wait_input("x"));
    session_->type(xterm::LEFT);
    session_->type(F9);
    ASSERT_TRUE(session_->wait_for_row(0, "---- 定型文ペーストウインドウ ----")) << screen_dump();
    ASSERT_TRUE(session_->wait_for_row(1, " 0 : よろしく\\*です")) << screen_dump();
    ASSERT_TRUE(session_->wait_for_row(2, " 1 : /ECOF\\r[エコーを停止します]*")) << screen_dump();
    session_->type("0");
    ASSERT_TRUE(wait_input("よろしく*ですx")) << screen_dump();
    session_->type(xterm::ENTER);
    std::string sent = "Y\r" + sjis("よろしく*ですx\r");
    ASSERT_TRUE(host_.wait_received(sent)) << host_.received();

    // The macro sends /ECOF, waits for the host's answer and a second, then
    // greets: well within the 30 seconds a wait gives up after.
    session_->type(F9);
    ASSERT_TRUE(session_->wait_for_row(2, " 1 : /ECOF")) << screen_dump();
    session_->type("1");
    sent += sjis("/ECOF\rみなさんこんばんは\r");
    ASSERT_TRUE(host_.wait_received(sent)) << host_.received();
    ASSERT_TRUE(wait_shown("エコーを停止します")) << screen_dump();
    ASSERT_TRUE(wait_shown("] みなさんこんばんは")) << screen_dump();
    // The notice is gone and the input line is as it was.
    ASSERT_TRUE(wait_box_gone("定型文簡易マクロ実行中です")) << screen_dump();
    EXPECT_EQ(session_->row_text(input_row()), "");
    EXPECT_EQ(host_.received(), sent);
    EXPECT_EQ(quit(), 0) << screen_dump();
}

INSTANTIATE_TEST_SUITE_P(Machines, MachineCommandsEndToEnd, ::testing::Values("dosv", "pc98"),
                         [](const ::testing::TestParamInfo<std::string>& machine) { return machine.param; });

}  // namespace
