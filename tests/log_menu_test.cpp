// The log menu on a DOS/V screen, driven by scripted keys: the start prompts
// with their current values and the path they open, the window offered while
// recording, the stop, the move to another file (its UTF-8 copy moving with
// it), a move to a directory that cannot be written (the old log closed, the
// old names kept, the start prompts offered next), ESC at every prompt, a
// current value longer than the editor holds, and a log whose file system
// fills up while a box is open.
#include "core/log_menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/utf8_log.h"
#include "receive/received_log.h"
#include "receive/watchers.h"
#include "tests/scripted_command.h"
#include "text/sjis_literal.h"

namespace {

using platform::MachineKind;
using Step = ScriptedCommand::Step;

const std::string RENAME_NAME = "Rename Log_name : 新しいファイル名を入力して下さい";
const std::string RENAME_DIR = "Rename Log_dir : 新しいディレクトリ名を入力して下さい";
const std::string RECORD_NAME = "Record Log_name : 記録するファイル名を入力して下さい";
const std::string RECORD_DIR = "Record Log_dir : 記録するディレクトリ名を入力して下さい";
const std::string WINDOW_TITLE = "---- 処理選択ウインドウ（現在ログ記録中）";

class LogMenuTest : public ::testing::Test {
protected:
    explicit LogMenuTest(int columns = 80) : cmd(MachineKind::dosv, columns) {
        settings.log_dir = "/logs";
        settings.log_name = "olt1219.log";
    }

    // Recording into /logs/olt1219.log, as start-up leaves it.
    void record() {
        received_log.log_file = cmd.machine.files.open_append(OLD_LOG);
        received_log.recording = 1;
    }
    std::string& file(const std::string& path) { return cmd.machine.files.files[path]; }
    // The input area's first row while the step waited.
    std::string input(std::size_t step) const {
        return ScriptedCommand::row_text(cmd.seen[step].frame, L - 2);
    }

    static constexpr const char* OLD_LOG = "/logs/olt1219.log";
    static constexpr int L = 23;
    ScriptedCommand cmd;
};

TEST_F(LogMenuTest, StartPromptsForNameAndDirectoryFromTheirCurrentValues) {
    // The name edited in place, the directory given its "/".
    ASSERT_TRUE(cmd.run({{ScriptedCommand::retyped(3, "txt")}, {ScriptedCommand::typed("/today")}, {{' '}}},
                        log_menu));
    ASSERT_EQ(cmd.seen.size(), 3u);
    EXPECT_EQ(cmd.seen[0].box, RECORD_NAME);
    EXPECT_EQ(input(0), "olt1219.log");
    EXPECT_EQ(cmd.seen[1].box, RECORD_DIR);
    EXPECT_EQ(input(1), "/logs");
    EXPECT_EQ(cmd.seen[2].box, " /logs/today/olt1219.txt への記録を開始しました");
    EXPECT_EQ(received_log.recording, 1);
    EXPECT_EQ(settings.log_name, "olt1219.txt");
    EXPECT_EQ(settings.log_dir, "/logs/today/");
    EXPECT_EQ(view_state.box_lines, 0);

    cmd.receive("hello\n");
    EXPECT_EQ(file("/logs/today/olt1219.txt"), "hello\r\n");
}

TEST_F(LogMenuTest, StartOpensTheDirectoryFollowedByTheName) {
    const struct {
        const char* directory;
        const char* path;
    } cases[] = {
        {"A/LOG", "A/LOG/TODAY.LOG"},
        {"A/LOG/", "A/LOG/TODAY.LOG"},
        {"", "TODAY.LOG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        settings.log_name = "TODAY.LOG";
        settings.log_dir = c.directory;
        received_log.recording = 0;
        ASSERT_TRUE(cmd.run({{{KEY_ENTER}}, {{KEY_ENTER}}, {{' '}}}, log_menu));
        EXPECT_EQ(cmd.machine.files.files.count(c.path), 1u);
        EXPECT_EQ(cmd.seen.back().box, std::string(" ") + c.path + " への記録を開始しました");
        EXPECT_EQ(received_log.recording, 1);
        close_log();
    }
}

TEST_F(LogMenuTest, EscAtAnyPromptChangesNothing) {
    const struct {
        const char* what;
        bool recording;
        std::vector<Step> script;
    } cases[] = {
        {"start, name", false, {{{KEY_ESC}}}},
        {"start, directory", false, {{ScriptedCommand::retyped(3, "txt")}, {{KEY_ESC}}}},
        {"window", true, {{{KEY_ESC}}}},
        {"change, name", true, {{{'0'}}, {{'x', KEY_ESC}}}},
        {"change, directory", true, {{{'0'}}, {ScriptedCommand::retyped(3, "txt")}, {{'/', 'x', KEY_ESC}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.recording) record();
        platform::OutputFile* before = received_log.log_file.get();
        ASSERT_TRUE(cmd.run(c.script, log_menu));
        EXPECT_EQ(received_log.log_file.get(), before);
        EXPECT_EQ(received_log.recording, c.recording ? 1 : 0);
        EXPECT_EQ(settings.log_name, "olt1219.log");
        EXPECT_EQ(settings.log_dir, "/logs");
        EXPECT_EQ(cmd.machine.files.files.size(), c.recording ? 1u : 0u);
        EXPECT_EQ(view_state.box_lines, 0);
        close_log();
        cmd.machine.files.files.clear();
    }
}

TEST_F(LogMenuTest, StopClosesTheLogAndNamesIt) {
    record();
    cmd.receive("before\n");
    ASSERT_TRUE(cmd.run({{{'1'}}, {{' '}}}, log_menu));
    EXPECT_EQ(ScriptedCommand::row_text(cmd.seen[0].frame, 0).substr(0, WINDOW_TITLE.size()), WINDOW_TITLE);
    EXPECT_EQ(ScriptedCommand::row_text(cmd.seen[0].frame, 1),
              "  0 : 記録ログファイル名 or 記録ディレクトリの変更");
    EXPECT_EQ(ScriptedCommand::row_text(cmd.seen[0].frame, 2), "  1 : ログの記録の中断");
    EXPECT_EQ(cmd.seen[1].box, " olt1219.log への記録を中断しました");
    EXPECT_EQ(received_log.recording, 0);
    EXPECT_EQ(received_log.log_file, nullptr);
    cmd.receive("after\n");
    EXPECT_EQ(file(OLD_LOG), "before\r\n");

    // Not recording, the menu offers the start.
    ASSERT_TRUE(cmd.run({{{KEY_ESC}}}, log_menu));
    EXPECT_EQ(cmd.seen[0].box, RECORD_NAME);
}

TEST_F(LogMenuTest, ChangeMovesTheRecordingAndItsCopy) {
    settings.log_utf8 = 1;
    received_log.log_file = with_utf8_copy(cmd.machine.files.open_append(OLD_LOG), OLD_LOG);
    received_log.recording = 1;
    cmd.receive("before\n");
    ASSERT_TRUE(
        cmd.run({{{'0'}}, {ScriptedCommand::retyped(11, "moved.log")}, {{KEY_ENTER}}, {{' '}}}, log_menu));
    ASSERT_EQ(cmd.seen.size(), 4u);
    EXPECT_EQ(cmd.seen[1].box, RENAME_NAME);
    EXPECT_EQ(input(1), "olt1219.log");
    EXPECT_EQ(cmd.seen[2].box, RENAME_DIR);
    EXPECT_EQ(input(2), "/logs");
    EXPECT_EQ(cmd.seen[3].box, " /logs/moved.log への記録に変更しました");
    EXPECT_EQ(received_log.recording, 1);
    EXPECT_EQ(settings.log_name, "moved.log");
    EXPECT_EQ(settings.log_dir, "/logs/");

    cmd.receive("after\n");
    EXPECT_EQ(file(OLD_LOG), "before\r\n");
    EXPECT_EQ(file("/logs/moved.log"), "after\r\n");
    EXPECT_EQ(file("/logs/olt1219.utf8.log"), "1996-12-19 21:30:00 before\n");
    EXPECT_EQ(file("/logs/moved.utf8.log"), "1996-12-19 21:30:00 after\n");
}

TEST_F(LogMenuTest, AChangeThatCannotOpenLeavesNothingRecorded) {
    record();
    cmd.machine.files.unwritable.insert("/nowhere/olt1219.log");
    ASSERT_TRUE(
        cmd.run({{{'0'}}, {{KEY_ENTER}}, {ScriptedCommand::retyped(5, "/nowhere")}, {{' '}}}, log_menu));
    EXPECT_EQ(cmd.seen.back().box, "ERROR :  /nowhere/olt1219.log をオープン出来ません(;_;)");
    EXPECT_EQ(received_log.recording, 0);
    EXPECT_EQ(received_log.log_file, nullptr);
    EXPECT_EQ(settings.log_dir, "/logs");
    EXPECT_EQ(settings.log_name, "olt1219.log");
    cmd.receive("after\n");
    EXPECT_EQ(file(OLD_LOG), "");

    // The next SHIFT+F1 offers the start prompts.
    ASSERT_TRUE(cmd.run({{{KEY_ESC}}}, log_menu));
    EXPECT_EQ(cmd.seen[0].box, RECORD_NAME);
}

// The editor holds 3 x columns - 2 bytes, and never more than work_line's
// 256 bytes of text allow; a longer current value starts cut between
// characters, and what is typed beyond the limit is refused.
// The file system fills up while another box waits: the write that fails
// stops the recording, and once that box has closed an ERROR box names the
// log and the system's reason, once. The log keeps every byte before the
// failure and none after, even when space has come back: the user starts
// the recording again.
TEST_F(LogMenuTest, AFullFileSystemStopsTheRecordingAndSaysSoOnce) {
    record();
    set_log_failure_watcher(show_log_failure);
    cmd.receive("before\n");
    auto fill_up = [this] {
        cmd.machine.files.full[OLD_LOG] = "No space left on device";
        cmd.line.receive("lost\n");
    };
    ASSERT_TRUE(cmd.run({{{' '}, fill_up}, {{' '}}}, [] {
        message_box(BOX_PLAIN, -1, "%s", "busy");
        receive_pump();
        receive_pump();
    }));
    ASSERT_EQ(cmd.seen.size(), 2u);
    EXPECT_EQ(cmd.seen[0].box, "busy");
    EXPECT_EQ(
        cmd.seen[1].box,
        "ERROR :  /logs/olt1219.log (No space left on device) に書き込めません。記録を中断しました(;_;)");
    EXPECT_EQ(received_log.recording, 0);
    EXPECT_EQ(received_log.log_file, nullptr);
    EXPECT_EQ(watcher_lists[WATCH_TICK], nullptr);

    cmd.machine.files.full.clear();
    cmd.receive("after\n");
    EXPECT_EQ(file(OLD_LOG), "before\r\n");
    EXPECT_EQ(watcher_lists[WATCH_TICK], nullptr);
}

class LogMenuSizes : public LogMenuTest, public ::testing::WithParamInterface<int> {
protected:
    LogMenuSizes() : LogMenuTest(GetParam()) {}
};

TEST_P(LogMenuSizes, ACurrentValueLongerThanTheEditorHoldsStartsCut) {
    const std::size_t held = GetParam() == 80 ? 238 : 254;
    const std::string kept = std::string(held - 1, 'd');
    settings.log_dir = kept + "あ/x"_sj;  // the double-byte character would end one byte past the limit
    settings.log_name = "n";
    ASSERT_TRUE(cmd.run({{{KEY_ENTER}}, {{'z', 'z', 'z', KEY_ENTER}}, {{' '}}}, log_menu));
    EXPECT_EQ(settings.log_dir, kept + "z/");
    EXPECT_EQ(cmd.machine.files.files.count(kept + "z/n"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Columns, LogMenuSizes, ::testing::Values(80, 100));

}  // namespace
