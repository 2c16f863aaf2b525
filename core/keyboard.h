// Keyboard input and the function-key line: keys read while the receive pump
// runs, the extended keys folded into one code on both kinds of machine, the
// PC-98 function keys programmed with the program's labels, the label line
// drawn on a PC/AT, and the one-line editor of the input line and prompts.
#pragma once

#include <cstdint>

// Key codes of read_key: 0..255 an ordinary byte, 0x100 + c an extended key
// (F-keys, cursor and editing keys), 0x200 + c a PC-98 key with code 1..5.
inline constexpr int KEY_TAB = 9;
inline constexpr int KEY_ENTER = 13;
inline constexpr int KEY_ESC = 27;
inline constexpr int KEY_BS = 8;
inline constexpr int KEY_F1 = 0x13B;  // F1..F10 are 0x13B..0x144
inline constexpr int KEY_F2 = 0x13C;
inline constexpr int KEY_F3 = 0x13D;
inline constexpr int KEY_F4 = 0x13E;
inline constexpr int KEY_F5 = 0x13F;
inline constexpr int KEY_F6 = 0x140;
inline constexpr int KEY_F7 = 0x141;
inline constexpr int KEY_F8 = 0x142;
inline constexpr int KEY_F9 = 0x143;
inline constexpr int KEY_F10 = 0x144;
inline constexpr int KEY_HOME = 0x147;
inline constexpr int KEY_UP = 0x148;
inline constexpr int KEY_PGUP = 0x149;
inline constexpr int KEY_LEFT = 0x14B;
inline constexpr int KEY_RIGHT = 0x14D;
inline constexpr int KEY_END = 0x14F;
inline constexpr int KEY_DOWN = 0x150;
inline constexpr int KEY_PGDN = 0x151;
inline constexpr int KEY_INS = 0x152;
inline constexpr int KEY_DEL = 0x153;
inline constexpr int KEY_SHIFT_F1 = 0x154;  // SHIFT+F1..F10 are 0x154..0x15D
inline constexpr int KEY_SHIFT_F5 = 0x158;
inline constexpr int KEY_SHIFT_F8 = 0x15B;
inline constexpr int KEY_SHIFT_F10 = 0x15D;
inline constexpr int KEY_ROLL_UP = 0x201;
inline constexpr int KEY_ROLL_DOWN = 0x202;
inline constexpr int KEY_HOME_CLR = 0x203;
inline constexpr int KEY_HELP = 0x204;
inline constexpr int KEY_SHIFT_HOME_CLR = 0x205;

// The layout of the PC-98 function-key buffer: 20 entries of 16 bytes (F1..F10,
// SHIFT+F1..F10), then 11 of 6 bytes (ROLL UP, ROLL DOWN, INS, DEL, up, left,
// right, down, HOME/CLR, HELP, SHIFT+HOME/CLR).
inline constexpr int FKEY_TABLE_SIZE = 386;

// -1 until fkey_setup has run; then 1 for a PC-98 keyboard, 0 for a PC/AT.
extern int16_t key_kind;
// The program's function-key definitions; labels change through set_fkey_label.
extern uint8_t fkey_table[FKEY_TABLE_SIZE];
// The definitions in force before the program installed its own.
extern uint8_t saved_fkeys[FKEY_TABLE_SIZE];
extern int16_t fkeys_saved;
// The cursor's byte offset in the buffer edit_line last returned from.
extern int16_t edit_cursor;

// 1 when the console has input waiting, else 0.
int key_ready();
// One byte from the console; runs the receive pump while none is there.
int get_key_byte();
// One key code.
int read_key();

// Detects the keyboard kind once and installs the keys or draws the label line.
int fkey_setup();
// Saves the definitions in force (once) and installs fkey_table (PC-98).
void program_fkeys();
// Puts the saved definitions back (PC-98).
void restore_fkeys();
// The PC/AT label line of F1..F10 on the row below the last row.
void draw_fkey_line();
// Replaces the first bytes of key n's label (1..20, at most 5 bytes); 0 when
// out of range.
int set_fkey_label(int n, const char* label);

// Edits buf (NUL-terminated) from (x0, y0); the text grows to at most max - 2
// bytes and buf holds at least max + 1. Returns the key that ended the editing
// (Enter, ESC, TAB, a code above 255, or SHIFT/GRPH/CTRL with left or right)
// and leaves edit_cursor. A typed byte that does not fit is ignored; pasted
// text that does not fit is cut before the first character that does not,
// with the bell, and the rest of its line is dropped.
int edit_line(char* buf, int x0, int y0, int max);

// Back to the state at load (tests).
void reset_keyboard();
