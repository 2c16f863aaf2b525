// The main loop: one input line edited at the bottom of the screen, three
// input modes that each keep their own unfinished line, and the history of
// sent lines.
//
// Every pass repaints what may have been overwritten (the bars when asked,
// the input-mode marks always), blanks the input area when its text changed,
// throws away the keys typed while the last command ran, and lets the line
// editor run until a key ends the editing; that key is then looked up in the
// key table. Pasted text is never thrown away, nor are the keys that came
// with the key that ended the editing: they were typed before the command
// ran, so a paste of several lines, or lines typed ahead, are all sent, in
// order. The editor runs the receive pump while it waits, so received
// text keeps flowing. Every copy into the input line and into a mode's slot
// is cut at 256 bytes of text, and the editor is never given room for more.
// The history owns copies of the sent lines and only grows; running out of
// memory while it grows is not handled (std::bad_alloc goes up unhandled).
#include "core/main_loop.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "automation/auto_ca.h"
#include "automation/member_window.h"
#include "automation/user_list.h"
#include "config/settings.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "core/child_process.h"
#include "core/clock_commands.h"
#include "core/commands.h"
#include "core/line_session.h"
#include "core/log_menu.h"
#include "core/olt_start.h"
#include "core/text_commands.h"
#include "core/typed_line.h"
#include "platform/platform.h"
#include "receive/key_input.h"
#include "receive/timers.h"
#include "serial/serial_port.h"
#include "text/halfwidth.h"
#include "text/sjis_literal.h"
#include "views/back_scroll.h"
#include "views/bars.h"
#include "views/dialogs.h"
#include "views/line_editor.h"
#include "views/pager.h"
#include "views/settings_menu.h"

namespace {

constexpr int RED = 1, YELLOW = 6, WHITE = 7;
constexpr int TEXT = 0, REVERSED = 1;
constexpr uint8_t SHIFT_HELD = 0x01;    // bit 0 of the shift state
constexpr uint8_t CTRL_HELD = 0x10;     // bit 4
constexpr std::size_t LINE_SIZE = 257;  // a line buffer: 256 bytes of text and the NUL
constexpr std::size_t LINE_TEXT_MAX = LINE_SIZE - 1;
// The editor keeps its text two bytes short of its maximum.
constexpr int EDIT_MAX_LIMIT = static_cast<int>(LINE_TEXT_MAX) + 2;
// The longest line that can still be a local command.
constexpr std::size_t LOCAL_COMMAND_MAX = 14;

// A sent line, linked to the older and the newer one.
struct HistoryEntry {
    HistoryEntry* prev = nullptr;
    std::string text;
    HistoryEntry* next = nullptr;
};

using LineBuffer = std::array<char, LINE_SIZE>;

// The state of the loop, one instance.
struct LoopState {
    std::vector<LineBuffer> line_slots;  // the unfinished line of each input mode
    int16_t target_set = 0;              // 1 while an Auto-/CA target is set
    std::deque<HistoryEntry> entries;    // owns the history; entries never move
    HistoryEntry* oldest = nullptr;
    HistoryEntry* newest = nullptr;
    HistoryEntry* history_cursor = nullptr;  // the entry shown while walking
    int16_t bars_dirty = 0;
    int16_t input_dirty = 0;
};
LoopState loop;

int16_t last_row() { return screen_ops.screen_last_row(); }
int16_t columns() { return screen_ops.screen_columns(); }

// A bar's text padded with blanks to 80 bytes.
std::string padded_bar(const char* text) {
    std::string t = text;
    t.resize(80, ' ');
    return t;
}

// The bottom bar of Auto-/CA mode; the target goes inside the brackets.
const std::string& auto_ca_bar_text() {
    static const std::string text = padded_bar("★  AUTO-/CA Mode to [        ]"_sj);
    return text;
}

// The length of a line's text, at most 256 bytes.
std::size_t line_length(const char* line) {
    std::size_t n = 0;
    while (n < LINE_TEXT_MAX && line[n] != '\0') ++n;
    return n;
}

// Replaces the whole of a line buffer by a text, cut at 256 bytes.
void copy_line(char* dest, const char* src) {
    std::size_t n = line_length(src);
    std::memmove(dest, src, n);
    std::memset(dest + n, 0, LINE_SIZE - n);
}

void empty_line(char* line) { std::memset(line, 0, LINE_SIZE); }

void ring_bell() { platform::console_write(platform::Stream::out, "\a"); }

// Appends a copy of the text as the newest history entry and returns it.
HistoryEntry* append_history(const char* text) {
    HistoryEntry& entry = loop.entries.emplace_back();
    entry.text.assign(text, line_length(text));
    entry.prev = loop.newest;
    if (loop.newest)
        loop.newest->next = &entry;
    else
        loop.oldest = &entry;
    loop.newest = &entry;
    return &entry;
}

// True when the line is not empty and differs from the entry's text.
bool unsaved_edit(const HistoryEntry* entry) {
    return core_state.input_line[0] != '\0' && entry->text != core_state.input_line;
}

// The marks of the input mode on the status row, the bottom bar and the
// label of function key 2.
void draw_mode_marks() {
    int16_t l = last_row();
    switch (core_state.input_mode) {
        case 0:
            set_color(YELLOW, REVERSED);
            screen_ops.put_text(0, 0, timer_state.status_row, "☆"_sj);
            set_color(RED, REVERSED);
            screen_ops.fill_cells(0, static_cast<int16_t>(l - 3), ' ', columns());
            screen_ops.put_text(0, 0, static_cast<int16_t>(l - 3), bottom_bar_text().c_str());
            set_color(WHITE, TEXT);
            set_fkey_label(2, "☆☆"_sj);
            break;
        case 1:
            set_color(YELLOW, REVERSED);
            screen_ops.put_text(0, 0, timer_state.status_row, "   ");
            set_color(RED, REVERSED);
            screen_ops.put_text(0, 0, static_cast<int16_t>(l - 3), "★"_sj);
            set_fkey_label(2, "★★"_sj);
            break;
        case 2:
            set_color(YELLOW, REVERSED);
            screen_ops.put_text(0, 0, timer_state.status_row, "☆"_sj);
            set_color(RED, REVERSED);
            screen_ops.fill_cells(0, static_cast<int16_t>(l - 3), ' ', columns());
            screen_ops.put_text(0, 0, static_cast<int16_t>(l - 3), auto_ca_bar_text().c_str());
            set_color(RED, REVERSED);
            screen_ops.put_text(0, 22, static_cast<int16_t>(l - 3), automation_state.ca_target);
            set_fkey_label(2, "☆★"_sj);
            break;
        default: break;
    }
    set_color(WHITE, TEXT);
}

// TAB: 0 and 1 swap their lines; SHIFT+TAB with a target set enters
// Auto-/CA mode, or leaves it for mode 0.
int switch_input_mode() {
    char* slot[3] = {loop.line_slots[0].data(), loop.line_slots[1].data(), loop.line_slots[2].data()};
    if ((screen_ops.shift_state() & SHIFT_HELD) && loop.target_set) {
        loop.input_dirty = 1;
        if (core_state.input_mode == 2) {
            copy_line(slot[2], core_state.input_line);
            copy_line(core_state.input_line, slot[0]);
            core_state.input_mode = 0;
        } else if (core_state.input_mode == 0 || core_state.input_mode == 1) {
            copy_line(slot[core_state.input_mode], core_state.input_line);
            copy_line(core_state.input_line, slot[2]);
            core_state.input_mode = 2;
        }
        return 0;
    }
    if (core_state.input_mode == 0 || core_state.input_mode == 1) {
        int16_t other = static_cast<int16_t>(1 - core_state.input_mode);
        copy_line(slot[core_state.input_mode], core_state.input_line);
        copy_line(core_state.input_line, slot[other]);
        core_state.input_mode = other;
    }
    loop.input_dirty = 1;
    return 0;
}

// A line that starts with "/" in either width.
bool starts_with_slash(const char* line) {
    if (line[0] == '/') return true;
    if (line[0] == '\0') return false;
    auto code = static_cast<uint16_t>(static_cast<uint8_t>(line[0]) << 8 | static_cast<uint8_t>(line[1]));
    return to_halfwidth_char(code) == '/';
}

// "/ca" with Auto-/CA on: the local command that names the target.
bool is_ca_command(const char* line) {
    return settings.aca_mode != 0 && line_length(line) <= LOCAL_COMMAND_MAX && line[0] == '/' &&
           (line[1] == 'c' || line[1] == 'C') && (line[2] == 'a' || line[2] == 'A');
}

// The mode becomes another, each mode keeping its own unfinished line.
void change_mode(int16_t mode) {
    copy_line(loop.line_slots[core_state.input_mode].data(), core_state.input_line);
    copy_line(core_state.input_line, loop.line_slots[mode].data());
    core_state.input_mode = mode;
}

// "/ca" and a target: Auto-/CA mode on; "/ca" alone: off. The command line
// itself is emptied (it is not sent) before the modes exchange their lines.
void take_ca_command() {
    loop.input_dirty = 1;
    bool target = parse_ca_target(core_state.input_line) == 1;
    empty_line(core_state.input_line);
    loop.target_set = target ? 1 : 0;
    if (target) {
        if (core_state.input_mode != 2) change_mode(2);
    } else {
        loop.bars_dirty = 1;
        if (core_state.input_mode == 2) change_mode(0);
    }
}

// "/u" typed while greetings run in mode 2: capture the next user list.
bool is_user_list_request(const char* line) {
    return settings.aeg_mode == 2 && line_length(line) <= LOCAL_COMMAND_MAX && line[0] == '/' &&
           (line[1] == 'u' || line[1] == 'U');
}

// Shown when Enter finds the line's connection gone.
constexpr const char* NO_CARRIER_WARNING = "                        回線が接続されてません。(^^;)"_sj;

// Sends a line as it stands, with CR.
void send_as_typed(const char* line) {
    char text[LINE_SIZE + 1];
    std::size_t n = line_length(line);
    std::memcpy(text, line, n);
    text[n] = '\r';
    text[n + 1] = '\0';
    serial_send_string(text, 0);
}

// Enter: sends the line (a command typed in full width goes on in half
// width) and keeps it in the history. A user-list request goes to the host
// as typed, so that it answers with the list; the line stays in the input
// area and out of the history. While the line's connection is gone the line
// would reach no one: it stays in the input line as typed and a warning says
// why.
int enter_line() {
    char typed[LINE_SIZE];
    copy_line(typed, core_state.input_line);
    if (starts_with_slash(core_state.input_line)) {
        char converted[LINE_SIZE] = {};
        to_halfwidth(converted, core_state.input_line);
        copy_line(core_state.input_line, converted);
        if (is_ca_command(core_state.input_line)) {
            take_ca_command();
            return 0;
        }
        if (is_user_list_request(core_state.input_line)) {
            automation_state.user_list_state = 1;
            send_as_typed(core_state.input_line);
            loop.input_dirty = 1;
            return 0;
        }
    }
    if (line_connection_gone()) {
        copy_line(core_state.input_line, typed);
        loop.input_dirty = 1;
        message_box(BOX_WARNING, -1, "%s", NO_CARRIER_WARNING);
        return 0;
    }
    send_typed_line(core_state.input_line);
    append_history(core_state.input_line);
    loop.history_cursor = nullptr;
    empty_line(core_state.input_line);
    loop.input_dirty = 1;
    return 0;
}

// The most text the editor lets the input line hold.
std::size_t input_text_limit() {
    return static_cast<std::size_t>(std::min(3 * columns(), EDIT_MAX_LIMIT) - 2);
}

// A line end or another control byte: never pasted into the input line.
bool is_control_byte(uint8_t b) { return b < 0x20 || b == 0x7F; }

// The first half of a double-byte character, as the editor takes it.
bool is_first_half(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

}  // namespace

// Inserts the text's bytes other than control bytes into the input line at
// the editor's cursor, as many as fit before the line is full, without
// splitting a double-byte character; the rest of the line follows them.
void insert_at_cursor(const char* text) {
    std::string insert;
    for (const char* p = text; *p != '\0'; ++p)
        if (!is_control_byte(static_cast<uint8_t>(*p))) insert += *p;
    std::size_t length = line_length(core_state.input_line);
    std::size_t room = input_text_limit() > length ? input_text_limit() - length : 0;
    std::size_t n = 0;
    while (n < insert.size()) {
        std::size_t size = is_first_half(static_cast<uint8_t>(insert[n])) && n + 1 < insert.size() ? 2 : 1;
        if (n + size > room) break;
        n += size;
    }
    insert.resize(n);
    std::string line(core_state.input_line, length);
    line.insert(
        std::min<std::size_t>(static_cast<std::size_t>(std::max<int>(view_state.edit_cursor, 0)), length),
        insert);
    copy_line(core_state.input_line, line.c_str());
}

namespace {

// SHIFT+Up: the pager one line back (with CTRL a row smaller); else the
// back-scroll pane a line back (with CTRL a row shorter), opened first when
// it is closed.
int view_up() {
    bool ctrl = (screen_ops.shift_state() & CTRL_HELD) != 0;
    if (pager_is_open()) {
        if (ctrl)
            pager_shrink();
        else
            pager_back(1);
    } else if (back_scroll_is_open()) {
        if (ctrl)
            shrink_back_scroll(1);
        else
            back_scroll_up(1);
    } else {
        open_back_scroll(last_row() - 10);
    }
    return 0;
}

// SHIFT+Down: the pager one line on (with CTRL a row larger); else the pane
// a line on (with CTRL a row taller), nothing while it is closed.
int view_down() {
    bool ctrl = (screen_ops.shift_state() & CTRL_HELD) != 0;
    if (pager_is_open()) {
        if (ctrl)
            pager_grow();
        else
            pager_forward(1);
    } else if (ctrl) {
        grow_back_scroll(1);
    } else {
        back_scroll_down(1);
    }
    return 0;
}

// PgUp and ROLL UP, with any shift or lock bit set: half the pager back and,
// independently, half the pane back.
int half_page_up() {
    if (screen_ops.shift_state() == 0) return 0;
    if (pager_is_open()) pager_back(view_state.pager_rows / 2);
    if (back_scroll_is_open()) back_scroll_up(view_state.back_rows / 2);
    return 0;
}

// PgDn and ROLL DOWN, with any shift or lock bit set: half the pager on and,
// independently, half the pane on.
int half_page_down() {
    if (screen_ops.shift_state() == 0) return 0;
    if (pager_is_open()) pager_forward(view_state.pager_rows / 2);
    if (back_scroll_is_open()) back_scroll_down(view_state.back_rows / 2);
    return 0;
}

// SHIFT+Right with the pane open: paste mode on, or the cursor's line into
// the input line.
int paste_from_back_scroll() {
    if (!(screen_ops.shift_state() & SHIFT_HELD) || !back_scroll_is_open()) return 0;
    if (const char* text = back_scroll_paste()) insert_at_cursor(text);
    return 0;
}

// ESC: the back-scroll pane closes; otherwise the pager.
int close_view() {
    if (back_scroll_is_open())
        close_back_scroll();
    else if (pager_is_open())
        pager_close();
    return 0;
}

// End and HELP: the back-scroll pane closes; then the help file in the
// pager, or the pager closed again.
int toggle_help() {
    if (back_scroll_is_open()) close_back_scroll();
    if (pager_is_open())
        pager_close();
    else
        pager_open("LBN.HLP", last_row() - 10);
    return 0;
}

// Up: one entry back in the history (SHIFT+Up drives the views). An
// unfinished line that is not in the history yet is kept as its newest entry.
int history_back() {
    if (screen_ops.shift_state() & SHIFT_HELD) return view_up();
    HistoryEntry*& cursor = loop.history_cursor;
    if (!loop.newest) return 0;
    if (cursor && cursor == loop.oldest && loop.entries.size() > 1) {
        ring_bell();
        return 0;
    }
    if (!cursor) {
        cursor = loop.newest;
        if (unsaved_edit(cursor)) append_history(core_state.input_line);
    } else {
        if (unsaved_edit(cursor)) cursor = append_history(core_state.input_line);
        if (cursor != loop.oldest) cursor = cursor->prev;
    }
    copy_line(core_state.input_line, cursor->text.c_str());
    loop.input_dirty = 1;
    return 0;
}

// Down: one entry forward in the history (SHIFT+Down drives the views);
// edits of the shown line are dropped.
int history_forward() {
    if (screen_ops.shift_state() & SHIFT_HELD) return view_down();
    HistoryEntry*& cursor = loop.history_cursor;
    if (!cursor || !cursor->next) {
        ring_bell();
        return 0;
    }
    cursor = cursor->next;
    copy_line(core_state.input_line, cursor->text.c_str());
    loop.input_dirty = 1;
    return 0;
}

// F3: the member window closes when it is open (or the back-scroll pane
// is), and opens otherwise.
int toggle_members() {
    if (automation_state.member_rows != -1 || back_scroll_is_open())
        close_member_window();
    else
        open_member_window();
    return 0;
}

// Home: the bars are repainted at the top of the next pass.
int repaint_bars() {
    loop.bars_dirty = 1;
    return 0;
}

// F1: the settings menu; the bars are repainted afterwards.
int open_settings_menu() {
    settings_menu();
    loop.bars_dirty = 1;
    return 0;
}

// F4: the start of the OLT chat.
int start_olt() {
    olt_start();
    return 0;
}

// F10: 1 when the end of the program is confirmed.
int end_if_confirmed() { return confirm_end() == 1 ? 1 : 0; }

// SHIFT+F1: the log menu; the bars and the input area are drawn again.
int open_log_menu() {
    loop.bars_dirty = 1;
    loop.input_dirty = 1;
    log_menu();
    return 0;
}

// F8 and SHIFT+F8: a child process; the bars are drawn again afterwards.
int run_child_command() {
    run_command();
    loop.bars_dirty = 1;
    return 0;
}
int run_child_shell() {
    command_shell();
    loop.bars_dirty = 1;
    return 0;
}

// F5 and F6: the handle window, the next form of the clock; the bars are
// repainted at the top of the next pass.
int handles_key() {
    choose_handles();
    loop.bars_dirty = 1;
    return 0;
}
int clock_key() {
    next_clock_display();
    loop.bars_dirty = 1;
    return 0;
}

// F7, F9, SHIFT+F5, SHIFT+F10: a command that ends nothing.
template <void (*command)()>
int command_key() {
    command();
    return 0;
}
constexpr auto text_file_key = command_key<send_text_file>;
constexpr auto phrase_key = command_key<fixed_phrase>;
constexpr auto reset_key = command_key<reset_elapsed>;
constexpr auto cut_key = command_key<cut_line>;

// What a key that ended the editing does; 1 ends the loop. Keys not in the
// table do nothing.
struct KeyAction {
    int key;
    int (*act)();
};
constexpr KeyAction KEY_ACTIONS[] = {
    {KEY_TAB, switch_input_mode},  {KEY_ENTER, enter_line},         {KEY_F10, end_if_confirmed},
    {KEY_HOME, repaint_bars},      {KEY_HOME_CLR, repaint_bars},    {KEY_UP, history_back},
    {KEY_DOWN, history_forward},   {KEY_ESC, close_view},           {KEY_END, toggle_help},
    {KEY_HELP, toggle_help},       {KEY_PGUP, half_page_up},        {KEY_ROLL_UP, half_page_up},
    {KEY_PGDN, half_page_down},    {KEY_ROLL_DOWN, half_page_down}, {KEY_RIGHT, paste_from_back_scroll},
    {KEY_F3, toggle_members},      {KEY_F1, open_settings_menu},    {KEY_F4, start_olt},
    {KEY_SHIFT_F1, open_log_menu}, {KEY_F8, run_child_command},     {KEY_SHIFT_F8, run_child_shell},
};

// The function keys that start the commands, looked up after the keys above.
constexpr KeyAction COMMAND_KEYS[] = {
    {KEY_F5, handles_key}, {KEY_F6, clock_key},       {KEY_F7, text_file_key},
    {KEY_F9, phrase_key},  {KEY_SHIFT_F5, reset_key}, {KEY_SHIFT_F10, cut_key},
};

int act_on_key(int key) {
    for (const KeyAction& action : KEY_ACTIONS)
        if (action.key == key) return action.act();
    for (const KeyAction& action : COMMAND_KEYS)
        if (action.key == key) return action.act();
    return 0;
}

// The loop's state at its start: empty line, clear flags, empty history,
// three zeroed slots.
void start_loop() {
    empty_line(core_state.input_line);
    loop = LoopState{};
    loop.line_slots.assign(3, LineBuffer{});
}

// One pass's preparation: bars, mode marks, input area, stale keys.
void prepare_pass() {
    if (loop.bars_dirty) {
        redraw_bars();
        loop.bars_dirty = 0;
    }
    draw_mode_marks();
    if (loop.input_dirty) {
        screen_ops.fill_cells(0, static_cast<int16_t>(last_row() - 2), ' ',
                              static_cast<int16_t>(3 * columns()));
        loop.input_dirty = 0;
    }
    platform::current().console_in->discard_typed();
}

}  // namespace

int main_loop() {
    start_loop();
    for (;;) {
        prepare_pass();
        int max = std::min(3 * columns(), EDIT_MAX_LIMIT);
        int key = edit_line(core_state.input_line, 0, static_cast<int16_t>(last_row() - 2), max);
        platform::current().console_in->keep_rest_of_read();
        core_state.input_line[LINE_TEXT_MAX] = '\0';
        if (act_on_key(key)) return 0;
    }
}

void reset_main_loop() {
    core_state.input_mode = 0;
    empty_line(core_state.input_line);
    loop = LoopState{};
}
