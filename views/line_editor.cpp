// The one-line editor of the input line and the prompts. It keeps every
// write inside the caller's buffer and never lets the text grow beyond
// max - 2 bytes; a pasted line that does not fit is cut between characters,
// with the bell. Every key restarts the idle-cut countdown.
#include "views/line_editor.h"

#include <cstring>

#include "config/settings.h"
#include "console/machine.h"
#include "platform/platform.h"
#include "receive/key_input.h"
#include "receive/timers.h"

namespace {

// The shift-state bits that make ← and → the caller's: SHIFT, GRPH, CTRL.
constexpr uint8_t SHIFT_GRPH_CTRL = 0x19;

// A byte whose top three bits are 100 or 111.
bool is_lead(uint8_t b) { return (b & 0xE0) == 0x80 || (b & 0xE0) == 0xE0; }

// A Shift-JIS second byte.
bool is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// The length of the character at offset i (i before the terminator): 2 for a
// lead byte followed by a valid second byte, else 1.
int char_length(const char* buf, int i) {
    auto b = static_cast<uint8_t>(buf[i]);
    return is_lead(b) && is_trail(static_cast<uint8_t>(buf[i + 1])) ? 2 : 1;
}

// The offset where the character holding byte t - 1 starts (t > 0), the text
// read as characters from its start.
int char_start_before(const char* buf, int t) {
    int start = 0;
    for (int i = 0; i < t; i += char_length(buf, i)) start = i;
    return start;
}

// The offset after the character holding byte t (t before the terminator).
int char_end_at(const char* buf, int t) {
    int i = 0;
    while (i + char_length(buf, i) <= t) i += char_length(buf, i);
    return i + char_length(buf, i);
}

// The cell of offset t, counted from column 0 of the editor's first row, as
// put_text lays the text out from column x0: one cell a byte, except that a
// double-byte character that would start in the last column starts on the
// next row.
long cell_of_offset(const char* buf, int x0, int columns, int t) {
    long p = x0;
    int i = 0;
    while (buf[i] != '\0') {
        int n = char_length(buf, i);
        if (n == 2 && p % columns == columns - 1) ++p;
        if (t < i + n) return p + (t - i);
        p += n;
        i += n;
    }
    return p;
}

// Places the screen cursor on the cell of offset t.
void place_cursor(const char* buf, int x0, int y0, int t) {
    int columns = screen_ops.screen_columns();
    if (columns < 1) columns = 1;
    long p = cell_of_offset(buf, x0, columns, t);
    screen_ops.set_cursor(static_cast<int16_t>(p % columns), static_cast<int16_t>(y0 + p / columns));
}

// Every key restarts the idle-cut countdown of slot 1 at a_cut_1 minutes (a
// length below 1 has no countdown).
void reload_idle_cut() {
    int minutes = settings.a_cut_1;
    if (minutes <= 0) return;
    TimerSlot* slot = timer_state.timer_slots[1];
    if (slot == nullptr) return;
    TimerFieldsLock hold;
    slot->hours = static_cast<int16_t>(minutes / 60);
    slot->minutes = static_cast<int8_t>(minutes % 60);
    slot->seconds = 0;
}

// Rewrites the text after a deletion, leaving the cursor behind it, and
// blanks the two cells that held the old end.
void redraw_after_delete(const char* buf, int x0, int y0) {
    screen_ops.put_text(1, static_cast<int16_t>(x0), static_cast<int16_t>(y0), buf);
    int16_t column = 0, row = 0;
    screen_ops.get_cursor(&column, &row);
    screen_ops.put_text(0, column, row, "  ");
}

// Whether ← or → is meant for the caller (SHIFT, GRPH or CTRL held).
bool modified_arrow() { return (screen_ops.shift_state() & SHIFT_GRPH_CTRL) != 0; }

// The bytes of one pasted line going into the editor's text: when the next
// character does not fit, the line is cut there, never inside a double-byte
// character, with one bell, and the rest of the line is dropped.
class PastedLine {
public:
    // True when the pasted byte goes into a text of length bytes that may hold limit.
    bool fits(uint8_t byte, int length, int limit) {
        if (cut_) return false;
        int needed = trail_next_ || !is_lead(byte) ? 1 : 2;
        if (length + needed > limit) {
            cut_ = true;
            platform::console_write(platform::Stream::out, "\a");
            return false;
        }
        trail_next_ = !trail_next_ && is_lead(byte);
        return true;
    }

private:
    bool cut_ = false;
    bool trail_next_ = false;  // the byte before was the lead byte of a character
};

}  // namespace

int edit_line(char* buf, int x0, int y0, int max) {
    screen_ops.put_text(0, static_cast<int16_t>(x0), static_cast<int16_t>(y0), buf);
    int t = static_cast<int>(std::strlen(buf));
    PastedLine paste;
    for (;;) {
        int length = static_cast<int>(std::strlen(buf));
        if (t > length) t = length;
        place_cursor(buf, x0, y0, t);
        int key = read_key();
        bool pasted = platform::current().console_in->pasted();
        if (!pasted) paste = PastedLine{};
        reload_idle_cut();
        length = static_cast<int>(std::strlen(buf));
        if (t > length) t = length;
        switch (key) {
            case KEY_ENTER:
            case KEY_ESC:
            case KEY_TAB: view_state.edit_cursor = static_cast<int16_t>(t); return key;
            case KEY_LEFT:
                if (modified_arrow()) {
                    view_state.edit_cursor = static_cast<int16_t>(t);
                    return key;
                }
                if (t > 0) t = char_start_before(buf, t);
                break;
            case KEY_RIGHT:
                if (modified_arrow()) {
                    view_state.edit_cursor = static_cast<int16_t>(t);
                    return key;
                }
                if (t < max && t < length) t = char_end_at(buf, t);
                break;
            case KEY_DEL:
                if (t < length) {
                    int end = char_end_at(buf, t);
                    std::memmove(buf + t, buf + end, static_cast<std::size_t>(length - end + 1));
                    redraw_after_delete(buf, x0, y0);
                }
                break;
            case KEY_BS:
                if (t > 0) {
                    int start = char_start_before(buf, t);
                    std::memmove(buf + start, buf + t, static_cast<std::size_t>(length - t + 1));
                    t = start;
                    redraw_after_delete(buf, x0, y0);
                }
                break;
            default:
                if (key > 0xFF) {
                    view_state.edit_cursor = static_cast<int16_t>(t);
                    return key;
                }
                if (pasted ? !paste.fits(static_cast<uint8_t>(key), length, max - 2) : length >= max - 2)
                    break;
                std::memmove(buf + t + 1, buf + t, static_cast<std::size_t>(length - t + 1));
                buf[t] = static_cast<char>(key);
                screen_ops.put_text(0, static_cast<int16_t>(x0), static_cast<int16_t>(y0), buf);
                ++t;
                break;
        }
    }
}

void reset_line_editor() { view_state.edit_cursor = 0; }
