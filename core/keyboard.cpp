// Keyboard input, the function keys and the line editor.
//
// Every key is read without waiting; while none is there the receive pump
// runs (its idle sleep ends at the next key), so the line, the watchers and
// the timers never stall behind the keyboard. The two-byte sequences of extended keys (0xFF + code on a PC-98
// whose keys this file programs, 0x00 + scan code on a PC/AT) fold into one
// key code, the same on both machines. On a PC-98 the program's definitions
// replace the user's until the program ends, by whatever path; on a PC/AT the
// label line is drawn below the last row. The editor keeps every write inside
// the caller's buffer and never lets the text grow beyond max - 2 bytes; a
// pasted line that does not fit is cut between characters, with the bell.
#include "core/keyboard.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "console/machine.h"
#include "platform/platform.h"
#include "receive/receive_pump.h"
#include "receive/timers.h"
#include "text/console_io.h"
#include "text/sjis_literal.h"
#include "text/string_utils.h"

int16_t key_kind = -1;
uint8_t fkey_table[FKEY_TABLE_SIZE];
uint8_t saved_fkeys[FKEY_TABLE_SIZE];
int16_t fkeys_saved = 0;
int16_t edit_cursor = 0;

namespace {

using FkeyTable = std::array<uint8_t, FKEY_TABLE_SIZE>;

constexpr int FKEY_ENTRIES = 20;
constexpr int FKEY_ENTRY_SIZE = 16;
constexpr int LABEL_BYTES = 5;
constexpr int EDIT_ENTRY_SIZE = 6;

// One programmable key: its five label bytes (F-keys only) and its code byte.
struct KeyDefinition {
    const char* label;
    uint8_t code;
};

constexpr KeyDefinition FUNCTION_KEYS[FKEY_ENTRIES] = {
    {"環境 "_sj, 0x3B}, {" F2  ", 0x3C}, {"Memb ", 0x3D}, {"SOLT ", 0x3E},    {"付加 "_sj, 0x3F},
    {"時計 "_sj, 0x40}, {"Stxt ", 0x41}, {"Ext  ", 0x42}, {"定型 "_sj, 0x43}, {"終了 "_sj, 0x44},
    {"ログ "_sj, 0x54}, {"F12  ", 0x55}, {"F13  ", 0x56}, {"F14  ", 0x57},    {"Tset ", 0x58},
    {"F16  ", 0x59},    {"F17  ", 0x5A}, {"DOS  ", 0x5B}, {"F19  ", 0x5C},    {"切断 "_sj, 0x5D},
};

// ROLL UP, ROLL DOWN, INS, DEL, up, left, right, down, HOME/CLR, HELP, SHIFT+HOME/CLR.
constexpr uint8_t EDITING_KEY_CODES[] = {0x01, 0x02, 0x52, 0x53, 0x48, 0x4B, 0x4D, 0x50, 0x03, 0x04, 0x05};

static_assert(FKEY_ENTRIES * FKEY_ENTRY_SIZE + std::size(EDITING_KEY_CODES) * EDIT_ENTRY_SIZE ==
              FKEY_TABLE_SIZE);

// Every label fills its five bytes exactly.
constexpr bool labels_fit() {
    for (const KeyDefinition& key : FUNCTION_KEYS)
        for (int i = 0; i <= LABEL_BYTES; ++i)
            if ((key.label[i] == '\0') != (i == LABEL_BYTES)) return false;
    return true;
}
static_assert(labels_fit());

// The table as loaded: each F-key entry 0xFE, the label, 0xFF and the code;
// each editing-key entry 0xFF and the code; zeros after.
constexpr FkeyTable build_initial_table() {
    FkeyTable table{};
    for (int n = 0; n < FKEY_ENTRIES; ++n) {
        int at = n * FKEY_ENTRY_SIZE;
        table[at] = 0xFE;
        for (int i = 0; i < LABEL_BYTES; ++i)
            table[at + 1 + i] = static_cast<uint8_t>(FUNCTION_KEYS[n].label[i]);
        table[at + 6] = 0xFF;
        table[at + 7] = FUNCTION_KEYS[n].code;
    }
    int at = FKEY_ENTRIES * FKEY_ENTRY_SIZE;
    for (uint8_t code : EDITING_KEY_CODES) {
        table[at] = 0xFF;
        table[at + 1] = code;
        at += EDIT_ENTRY_SIZE;
    }
    return table;
}

constexpr FkeyTable INITIAL_FKEY_TABLE = build_initial_table();

// The label line of a PC/AT: the column of F1..F10.
constexpr int16_t LABEL_COLUMNS[10] = {5, 12, 19, 26, 34, 41, 48, 55, 63, 70};

// The shift-state bits that make ← and → the caller's: SHIFT, GRPH, CTRL.
constexpr uint8_t SHIFT_GRPH_CTRL = 0x19;

// The PC-98 BIOS work byte whose bit 5 is set while the program's keys are in.
constexpr uint16_t WORK_BYTE_OFFSET = 0x0500;
constexpr uint8_t WORK_BYTE_KEYS_BIT = 0x20;

// Fills fkey_table at load.
[[maybe_unused]] const bool table_loaded = [] {
    std::memcpy(fkey_table, INITIAL_FKEY_TABLE.data(), FKEY_TABLE_SIZE);
    return true;
}();

// Hands a 386-byte definition buffer to the PC-98 function-key service:
// CL 0Ch reads all definitions into it, 0Dh installs them from it.
void fkey_service(uint8_t function, uint8_t* buffer) {
    platform::Bios* bios = screen_state.bios;
    if (bios == nullptr) return;
    platform::Registers regs;
    regs.ax = 0;
    regs.cx = function;
    regs.ds_dx = buffer;
    bios->interrupt(0xDC, regs);
}

// Sets or clears bit 5 of the BIOS work byte at 0000:0500.
void mark_keys_installed(bool installed) {
    platform::Bios* bios = screen_state.bios;
    if (bios == nullptr) return;
    uint8_t byte = bios->peek8(0x0000, WORK_BYTE_OFFSET);
    byte = installed ? static_cast<uint8_t>(byte | WORK_BYTE_KEYS_BIT)
                     : static_cast<uint8_t>(byte & ~WORK_BYTE_KEYS_BIT);
    bios->poke8(0x0000, WORK_BYTE_OFFSET, byte);
}

// Draws the label of key n (1..10) in white reversed at its place on the label line.
void draw_label(int n) {
    char label[LABEL_BYTES + 1];
    copy_field(label, reinterpret_cast<const char*>(fkey_table + (n - 1) * FKEY_ENTRY_SIZE), 2, LABEL_BYTES,
               '\0');
    char text[8];
    std::snprintf(text, sizeof text, "%6s", label);
    put_fkey_label(LABEL_COLUMNS[n - 1], text);
}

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
    TimerSlot* slot = timer_slots[1];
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

int key_ready() { return platform::current().console_in->ready() ? 1 : 0; }

int get_key_byte() {
    for (;;) {
        int c = console_poll();
        if (c >= 0) return c;
        key_wait_pump();
    }
}

int read_key() {
    int c = get_key_byte();
    if (!key_ready()) return c;
    if (key_kind == 1 && c == 0xFF) {
        int c2 = get_key_byte();
        return c2 > 5 ? 0x100 + c2 : 0x200 + c2;
    }
    if (key_kind == 0 && c == 0) {
        int c2 = get_key_byte();
        return c2 == 3 ? 0 : 0x100 + c2;
    }
    return c;
}

int fkey_setup() {
    if (key_kind != -1) return key_kind;
    platform::Registers regs;
    regs.ax = 0x1200;
    if (screen_state.bios != nullptr) screen_state.bios->interrupt(0x1A, regs);
    if (regs.ax != 0x1200) {
        key_kind = 1;
        program_fkeys();
    } else {
        key_kind = 0;
        draw_fkey_line();
    }
    return key_kind;
}

void program_fkeys() {
    if (key_kind != 1) return;
    if (fkeys_saved == 0) {
        fkey_service(0x0C, saved_fkeys);
        fkeys_saved = 1;
        platform::current().process->at_exit(restore_fkeys);
    }
    fkey_service(0x0D, fkey_table);
    mark_keys_installed(true);
}

void restore_fkeys() {
    if (key_kind != 1) return;
    if (fkeys_saved == 1) fkey_service(0x0D, saved_fkeys);
    mark_keys_installed(false);
}

void draw_fkey_line() {
    set_color(7, 1);
    for (int n = 1; n <= 10; ++n) draw_label(n);
    set_color(7, 0);
}

int set_fkey_label(int n, const char* label) {
    if (n < 1 || n > FKEY_ENTRIES || label == nullptr) return 0;
    std::size_t length = std::strlen(label);
    if (length > LABEL_BYTES) return 0;
    std::memcpy(fkey_table + (n - 1) * FKEY_ENTRY_SIZE + 1, label, length);
    if (key_kind == 1) {
        fkey_service(0x0D, fkey_table);
    } else if (key_kind == 0 && n <= 10) {
        set_color(7, 1);
        draw_label(n);
        set_color(7, 0);
    }
    return 1;
}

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
            case KEY_TAB: edit_cursor = static_cast<int16_t>(t); return key;
            case KEY_LEFT:
                if (modified_arrow()) {
                    edit_cursor = static_cast<int16_t>(t);
                    return key;
                }
                if (t > 0) t = char_start_before(buf, t);
                break;
            case KEY_RIGHT:
                if (modified_arrow()) {
                    edit_cursor = static_cast<int16_t>(t);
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
                    edit_cursor = static_cast<int16_t>(t);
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

void reset_keyboard() {
    key_kind = -1;
    std::memcpy(fkey_table, INITIAL_FKEY_TABLE.data(), FKEY_TABLE_SIZE);
    std::memset(saved_fkeys, 0, FKEY_TABLE_SIZE);
    fkeys_saved = 0;
    edit_cursor = 0;
}
