// The message box, the yes/no question and the one-line prompt.
//
// One box at a time opens just above the bottom bar: a green bar row, then
// the message rows, with the conversation area shrunk above it and its text
// moved up two rows; closing moves the text down again and repaints the two
// rows that had scrolled off the area's top from the line ring. The area keeps
// the top reserve of a view open above it (the back-scroll pane, the pager, a
// window), so the conversation never runs over that view. While a box waits
// for a key (or for its time-out) the receive pump keeps running, so received
// lines go on appearing in the shortened area. The box text is cut on a
// character boundary to 256 bytes and never written past its buffer; the
// time-out flag is written by the timer's handler, which in fast mode runs on
// the tick thread, so both sides reach it atomically.
#include "views/dialogs.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "platform/platform.h"
#include "receive/key_input.h"
#include "receive/receive_pump.h"
#include "receive/timers.h"
#include "text/console_io.h"
#include "text/sjis_literal.h"
#include "views/conversation_rows.h"
#include "views/line_editor.h"

namespace {

// The time-outs of waiting boxes count down in this slot when it is free.
constexpr int BOX_SLOT = 10;
// The formatted message: at most 257 bytes and the terminator.
constexpr int FORMAT_SIZE = 258;
// Bytes of box_text before its terminator.
constexpr std::size_t BOX_TEXT_MAX = sizeof view_state.box_text - 1;
// A buffer prompt_line allocates holds at least this many bytes.
constexpr int PROMPT_BUFFER_MIN = 256;

static_assert(std::atomic_ref<int16_t>::required_alignment <= alignof(int16_t));

struct BoxKind {
    const char* prefix;
    int color;  // set_color colour of the message text
};
constexpr BoxKind BOX_KINDS[] = {{"", 7}, {"Warning : ", 6}, {"ERROR : ", 1}};

int16_t last_row() { return screen_ops.screen_last_row(); }
int16_t columns() { return screen_ops.screen_columns(); }

// The first half of a double-byte character, as both machines' writers take it.
bool is_first_half(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

// Blanks the three rows of the prompt area.
void blank_prompt_area() {
    screen_ops.fill_cells(0, static_cast<int16_t>(last_row() - 2), ' ', static_cast<int16_t>(3 * columns()));
}

// Blanks the bar row and the h message rows of a box.
void blank_box_rows(int h) {
    screen_ops.fill_cells(0, static_cast<int16_t>(last_row() - h - 4), ' ',
                          static_cast<int16_t>(columns() * (h + 1)));
}

// Rings the console's bell.
void ring_bell() { platform::console_write(platform::Stream::out, "\a"); }

// The expiry handler of a waiting box's countdown.
void box_expired(int) { std::atomic_ref<int16_t>(view_state.box_timed_out).store(1); }

bool box_has_timed_out() { return std::atomic_ref<int16_t>(view_state.box_timed_out).load() == 1; }

// box_text = prefix + text, cut to BOX_TEXT_MAX bytes without splitting a
// double-byte character (a first half with nothing after it is dropped).
void compose_box_text(const char* prefix, const char* text) {
    std::size_t n = std::strlen(prefix);
    std::memcpy(view_state.box_text, prefix, n);
    for (std::size_t i = 0; text[i] != '\0';) {
        std::size_t size = is_first_half(static_cast<uint8_t>(text[i])) ? 2 : 1;
        if (size == 2 && text[i + 1] == '\0') break;
        if (n + size > BOX_TEXT_MAX) break;
        std::memcpy(view_state.box_text + n, text + i, size);
        n += size;
        i += size;
    }
    view_state.box_text[n] = '\0';
}

// Cells put_text takes for the text from column 0: one per byte, plus a blank
// wherever a first half would fall in the last column (a byte right after a
// first half is its second half).
int laid_out_cells(const char* text, int width) {
    int cells = 0;
    bool first_half = false;
    for (const char* p = text; *p != '\0'; ++p) {
        first_half = !first_half && is_first_half(static_cast<uint8_t>(*p));
        if (width > 1 && cells % width == width - 1 && first_half) ++cells;
        ++cells;
    }
    return cells;
}

// Rows of the box: one per W bytes of box_text, plus one (a text of exactly
// W bytes gets two); more when the blanks put_text inserts before double-byte
// characters would carry the text past those rows.
int box_height(int width) {
    if (width < 1) return 1;
    int h = static_cast<int>(std::strlen(view_state.box_text)) / width + 1;
    int cells = laid_out_cells(view_state.box_text, width);
    return cells > h * width ? (cells + width - 1) / width : h;
}

// Shrinks the conversation area for a box of h rows: its text moves up two rows.
void make_room(int h) {
    TermWindow& w = conversation_window;
    w.row = static_cast<int16_t>(std::max<int>(w.row - (h + 1), w.top));
    set_term_margins(w, -1, h + 5);
    int rows = last_row() - w.bottom - w.top + 1;  // the rows of the shrunk area
    if (rows > 0) screen_ops.move_rows(static_cast<int16_t>(w.top + 2), w.top, static_cast<int16_t>(rows));
}

// Draws the box of h rows: blank rows, the green bar, the text in the kind's colour.
void draw_box(int h, int color) {
    blank_box_rows(h);
    set_color(2, 1);
    screen_ops.fill_cells(0, static_cast<int16_t>(last_row() - h - 4), ' ', columns());
    set_color(7, 0);
    set_color(color, 0);
    screen_ops.put_text(0, 0, static_cast<int16_t>(last_row() - h - 3), view_state.box_text);
}

// Takes the code byte of an extended key whose first byte was c (0 on an AT
// keyboard, 0xFF on a PC-98 one), so that no part of the key reaches the
// next reader.
void drop_extended_code(int c) {
    if (((function_keys.key_kind == 0 && c == 0) || (function_keys.key_kind == 1 && c == 0xFF)) &&
        key_ready())
        console_poll();
}

// Starts the box's countdown, in slot 10 or else the lowest free slot (a
// string wait may hold slot 10): the slot, or -1 when none could be taken.
int start_box_countdown(int seconds) {
    if (start_countdown(BOX_SLOT, seconds, box_expired)) return BOX_SLOT;
    for (int slot = 0; slot < TIMER_SLOTS; ++slot)
        if (!timer_state.timer_slots[slot] && start_countdown(slot, seconds, box_expired)) return slot;
    return -1;
}

// The any-key wait of an open box: the key is consumed; a positive wait also
// ends after that many seconds. The box is closed afterwards.
void wait_for_any_key(int wait) {
    int slot = wait > 0 ? start_box_countdown(wait) : -1;
    bool cursor_was_on = cursor_is_on() != 0;
    if (cursor_was_on) screen_ops.cursor_off();
    set_color(7, 0);
    blank_prompt_area();
    screen_ops.put_text(0, 20, static_cast<int16_t>(last_row() - 1), " - ☆ Ｐｕｓｈ　ａｎｙ　ｋｅｙ ★ - "_sj);
    for (;;) {
        int c = console_poll();
        if (c >= 0) {
            drop_extended_code(c);
            break;
        }
        if (box_has_timed_out()) break;
        key_wait_pump();
    }
    blank_prompt_area();
    if (slot >= 0) stop_countdown(slot);
    close_message_box();
    if (cursor_was_on) screen_ops.cursor_on();
}

}  // namespace

int message_box(int kind, int wait, const char* format, ...) {
    if (view_state.box_lines != 0) return 0;
    view_state.box_text[0] = '\0';
    std::atomic_ref<int16_t>(view_state.box_timed_out).store(0);
    char text[FORMAT_SIZE];
    text[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    const BoxKind& k = BOX_KINDS[kind >= 0 && kind <= 2 ? kind : 0];
    set_color(7, 0);
    compose_box_text(k.prefix, text);
    int h = box_height(columns());
    view_state.box_lines = static_cast<int16_t>(h);
    make_room(h);
    draw_box(h, k.color);
    if (wait != 0) wait_for_any_key(wait);
    return 1;
}

int close_message_box() {
    int h = view_state.box_lines;
    if (h == 0) return 1;  // no box: nothing to give back
    blank_box_rows(h);
    TermWindow& w = conversation_window;
    set_term_margins(w, -1, 4);
    w.row = static_cast<int16_t>(std::min<int>(w.row + h + 1, last_row() - 4));
    int rows = last_row() - (h + 5) - w.top + 1;  // the rows of the shrunk area
    if (rows > 0) screen_ops.move_rows(w.top, static_cast<int16_t>(w.top + 2), static_cast<int16_t>(rows));
    repaint_conversation_rows(w.top, w.top + 1);
    view_state.box_lines = 0;
    return 1;
}

int ask_yes_no(const char* question) {
    std::string line = question ? question : "";
    line += " : (Y/N)";
    int pad = (columns() - static_cast<int>(line.size())) / 2;
    if (pad > 0) line.insert(0, static_cast<std::size_t>(pad), ' ');
    ring_bell();
    screen_ops.cursor_off();
    blank_prompt_area();
    message_box(BOX_PLAIN, 0, "%s", line.c_str());
    for (;;) {
        int c = read_key();  // an extended key is one code above 255, never an answer
        if (c == 'Y' || c == 'y' || c == KEY_ENTER) {
            blank_prompt_area();
            close_message_box();
            screen_ops.cursor_on();
            return 1;
        }
        if (c == 'N' || c == 'n' || c == ' ') {
            close_message_box();
            screen_ops.cursor_on();
            return 0;
        }
    }
}

char* prompt_line(const char* prompt, char* buffer) {
    int width = 3 * columns();
    if (!buffer) buffer = new char[static_cast<std::size_t>(std::max(PROMPT_BUFFER_MIN, width + 1))]();
    ring_bell();
    screen_ops.cursor_off();
    blank_prompt_area();
    message_box(BOX_PLAIN, 0, "%s", prompt ? prompt : "");
    buffer[0] = '\0';
    screen_ops.cursor_on();
    for (;;) {
        int key = edit_line(buffer, 0, last_row() - 2, width);
        if (key == KEY_ENTER || key == KEY_ESC) break;
    }
    screen_ops.cursor_off();
    blank_prompt_area();
    close_message_box();
    screen_ops.cursor_on();
    return buffer;
}

void reset_dialogs() {
    view_state.box_lines = 0;
    view_state.box_timed_out = 0;
    std::memset(view_state.box_text, 0, sizeof view_state.box_text);
}
