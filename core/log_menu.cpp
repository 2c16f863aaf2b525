// The log menu.
//
// The name and the directory are edited in place, starting from their current
// values, in work_line at the bottom rows while a box shows the prompt; ESC at
// either prompt leaves everything as it was. The editor holds the text within
// work_line: at most 3 x columns - 2 bytes, and never more than its 256 (a
// 100-column screen gets 254); a current value longer than that starts the
// editing cut at a character boundary, as shown. A directory that does not end
// in "/" gets one. The log is always appended to, never truncated. A change
// closes the old log before the new one opens, so a change that fails leaves
// nothing recorded (and the old names in place); a success takes the new
// names until the program ends. The UTF-8 copy, when LOG_UTF8 is on, follows
// the log to its new place. A log that refused a write has stopped recording
// by itself; the box that says so waits until any other box has closed.
#include "core/log_menu.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "config/settings.h"
#include "console/machine.h"
#include "core/commands.h"
#include "core/utf8_log.h"
#include "platform/platform.h"
#include "receive/key_input.h"
#include "receive/received_log.h"
#include "receive/watchers.h"
#include "text/sjis_literal.h"
#include "views/bars.h"
#include "views/dialogs.h"
#include "views/line_editor.h"
#include "views/selection_window.h"
#include "views/view_state.h"

namespace {

const char* const RECORDING_TITLE =
    "---- 処理選択ウインドウ（現在ログ記録中）---------------------------------------"_sj;
const char* const RECORDING_ENTRIES[] = {"記録ログファイル名 or 記録ディレクトリの変更"_sj,
                                         "ログの記録の中断"_sj, nullptr};
constexpr int CHANGE = 0, STOP = 1;

// The four prompts: the change (hides the cursor while blanking) and the start.
struct Prompts {
    const char* name;
    const char* directory;
    bool hide_cursor;
};
const Prompts CHANGE_PROMPTS = {"Rename Log_name : 新しいファイル名を入力して下さい"_sj,
                                "Rename Log_dir : 新しいディレクトリ名を入力して下さい"_sj, true};
const Prompts START_PROMPTS = {"Record Log_name : 記録するファイル名を入力して下さい"_sj,
                               "Record Log_dir : 記録するディレクトリ名を入力して下さい"_sj, false};

int16_t last_row() { return screen_ops.screen_last_row(); }

// The editor's maximum for work_line: its text stays two bytes below it.
int edit_max() {
    return std::min(3 * screen_ops.screen_columns(), static_cast<int>(sizeof core_state.work_line) - 1);
}

bool is_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Copies the text into work_line, cut to what the editor holds without
// splitting a double-byte character.
void load_work_line(const std::string& text) {
    auto limit = static_cast<std::size_t>(edit_max() - 2);
    std::size_t n = 0;
    while (n < text.size()) {
        std::size_t size = is_lead_byte(static_cast<uint8_t>(text[n])) ? 2 : 1;
        if (n + size > limit || n + size > text.size()) break;
        n += size;
    }
    std::memset(core_state.work_line, 0, sizeof core_state.work_line);
    std::memcpy(core_state.work_line, text.data(), n);
}

// Blanks the three input rows, with the cursor hidden meanwhile when asked.
void blank_input_area(bool hide_cursor) {
    if (hide_cursor) screen_ops.cursor_off();
    screen_ops.fill_cells(0, static_cast<int16_t>(last_row() - 2), ' ',
                          static_cast<int16_t>(3 * screen_ops.screen_columns()));
    if (hide_cursor) screen_ops.cursor_on();
}

// Shows the prompt and edits the current value until Enter (true, the text
// in result) or ESC (false).
bool edit_value(const char* prompt, const std::string& value, bool hide_cursor, std::string& result) {
    message_box(BOX_PLAIN, 0, "%s", prompt);
    load_work_line(value);
    int key;
    do {
        key = edit_line(core_state.work_line, 0, last_row() - 2, edit_max());
    } while (key != KEY_ENTER && key != KEY_ESC);
    blank_input_area(hide_cursor);
    close_message_box();
    if (key == KEY_ESC) return false;
    result = core_state.work_line;
    return true;
}

// A directory that is not empty ends in "/".
void end_directory(std::string& directory) {
    if (!directory.empty() && directory.back() != '/') directory += '/';
}

// The new name and directory, asked for with the prompts; false for ESC.
bool ask_log_place(const Prompts& prompts, std::string& name, std::string& directory) {
    blank_input_area(prompts.hide_cursor);
    if (!edit_value(prompts.name, settings.log_name, prompts.hide_cursor, name)) return false;
    blank_input_area(prompts.hide_cursor);
    if (!edit_value(prompts.directory, settings.log_dir, prompts.hide_cursor, directory)) return false;
    end_directory(directory);
    return true;
}

// The log at the path, opened for appending; null when it cannot be.
std::unique_ptr<platform::OutputFile> open_log_at(const std::string& path) {
    return with_utf8_copy(platform::current().files->open_append(path), path);
}

void show_open_failure(const std::string& path) {
    message_box(BOX_ERROR, -1, " %s をオープン出来ません(;_;)"_sj, path.c_str());
}

// Moves the recording to another file; the old one is closed first.
void change_log() {
    std::string name, directory;
    if (!ask_log_place(CHANGE_PROMPTS, name, directory)) return;
    received_log.log_file.reset();
    std::string path = directory + name;
    received_log.log_file = open_log_at(path);
    if (!received_log.log_file) {
        received_log.recording = 0;
        show_open_failure(path);
        return;
    }
    settings.log_dir = directory;
    settings.log_name = name;
    message_box(BOX_PLAIN, -1, " %s への記録に変更しました"_sj, path.c_str());
}

void stop_log() {
    received_log.recording = 0;
    received_log.log_file.reset();
    message_box(BOX_PLAIN, -1, " %s への記録を中断しました"_sj, settings.log_name.c_str());
}

void start_log() {
    std::string name, directory;
    if (!ask_log_place(START_PROMPTS, name, directory)) return;
    std::string path = directory + name;
    received_log.log_file = open_log_at(path);
    if (!received_log.log_file) {
        show_open_failure(path);
        return;
    }
    settings.log_dir = directory;
    settings.log_name = name;
    received_log.recording = 1;
    message_box(BOX_PLAIN, -1, " %s への記録を開始しました"_sj, path.c_str());
}

}  // namespace

void show_log_failure(char*) {
    if (view_state.box_lines != 0) return;
    remove_watcher(WATCH_TICK, show_log_failure);
    std::string directory = settings.log_dir;
    end_directory(directory);
    std::string path = directory + settings.log_name;
    std::string why = platform::from_host_text(received_log.write_failure);
    received_log.write_failure.clear();
    message_box(BOX_ERROR, -1, " %s (%s) に書き込めません。記録を中断しました(;_;)"_sj, path.c_str(),
                why.c_str());
}

void log_menu() {
    if (received_log.recording != 1) {
        start_log();
        return;
    }
    int choice = selection_window(RECORDING_ENTRIES, RECORDING_TITLE);
    redraw_bars();
    if (choice == CHANGE)
        change_log();
    else if (choice == STOP)
        stop_log();
}
