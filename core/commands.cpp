// The commands of the function keys, run from the main loop's pass.
//
// Each command runs to its end inside the pass and lets the loop go on; all
// waiting is done in the dialogs, which keep the receive pump running. The
// commands share one work buffer for prompts and file lines and keep no state
// of their own between calls, except the capture state of the host's user list.
//
// The handle window shows copies of the handles: the pump runs while it
// waits, and a member who comes in meanwhile shifts the table. Each mark
// therefore goes back to the member with its handle, wherever that member
// stands by then; one who fell out of the full table meanwhile is skipped.
#include "core/commands.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "automation/usage_record.h"
#include "automation/user_list.h"
#include "config/fatal_error.h"
#include "config/settings.h"
#include "receive/key_input.h"
#include "receive/member_table.h"
#include "serial/serial_port.h"
#include "text/sjis_literal.h"
#include "views/dialogs.h"
#include "views/selection_window.h"

// A child of another communication program records the time used as it ends.
int confirm_end() {
    if (!ask_yes_no("Ｌ☆ＢＮを終了しますか？"_sj)) return 0;
    if (settings.w_otime_mode == 1 && settings.child_mode)
        write_usage_record(settings.w_otime_file ? settings.w_otime_file->c_str() : nullptr);
    return 1;
}

namespace {

// The handles of the table and their marks, as the marking window takes them.
struct HandleList {
    std::vector<std::string> names;
    std::vector<const char*> list;  // the names, ended by a null pointer
    std::vector<int16_t> marks;
};

// Copies of the members' handles and marks; no memory ends the program.
HandleList copy_handles() {
    HandleList h;
    try {
        for (int i = 0; i < MEMBER_MAX && chat_state.member_table[i]; ++i) {
            h.names.emplace_back(chat_state.member_table[i]->name);
            h.marks.push_back(chat_state.member_table[i]->selected);
        }
        for (const std::string& name : h.names) h.list.push_back(name.c_str());
        h.list.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        fatal_error("メモリを確保できません"_sj, 255);
    }
    return h;
}

// The usage record, when it is on.
void record_usage() {
    if (settings.w_otime_mode == 1)
        write_usage_record(settings.w_otime_file ? settings.w_otime_file->c_str() : nullptr);
}

}  // namespace

void choose_handles() {
    if (!chat_state.member_table[0]) {
        message_box(BOX_WARNING, -1, "%s", "付加するハンドル名が，まだ１つも登録されていません(^^;)"_sj);
        return;
    }
    HandleList h = copy_handles();
    constexpr uint16_t ending_keys[] = {KEY_TAB, 0};
    marking_window(h.list.data(), h.marks.data(), ending_keys, "自動付加ハンドル選択ウインドウ"_sj);
    for (std::size_t i = 0; i < h.names.size(); ++i)
        if (int at = find_member(h.names[i].c_str()); at >= 0)
            chat_state.member_table[at]->selected = h.marks[i];
}

void cut_line() {
    if (!ask_yes_no("回線を切断しますか？"_sj)) return;
    if (serial_hangup()) {
        message_box(BOX_PLAIN, -1, "%s", (std::string(29, ' ') + "回線を切断しました。"_sj).c_str());
        record_usage();
    } else {
        message_box(BOX_WARNING, -1, "%s",
                    (std::string(24, ' ') + "回線が接続されてません。(^^;)"_sj).c_str());
    }
}

void reset_commands() { std::memset(core_state.work_line, 0, sizeof core_state.work_line); }
