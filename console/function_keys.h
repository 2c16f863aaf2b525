// The function keys: the PC-98 programmable keys installed with the
// program's labels (and put back on every way out), or the PC/AT label line
// drawn below the last row.
#pragma once

#include <cstdint>

// The layout of the PC-98 function-key buffer: 20 entries of 16 bytes (F1..F10,
// SHIFT+F1..F10), then 11 of 6 bytes (ROLL UP, ROLL DOWN, INS, DEL, up, left,
// right, down, HOME/CLR, HELP, SHIFT+HOME/CLR).
inline constexpr int FKEY_TABLE_SIZE = 386;

// The state of the function keys.
struct FunctionKeys {
    // -1 until fkey_setup has run; then 1 for a PC-98 keyboard, 0 for a PC/AT.
    int16_t key_kind = -1;
    // The program's function-key definitions; labels change through set_fkey_label.
    uint8_t fkey_table[FKEY_TABLE_SIZE] = {};
    // The definitions in force before the program installed its own.
    uint8_t saved_fkeys[FKEY_TABLE_SIZE] = {};
    int16_t fkeys_saved = 0;
};
extern FunctionKeys function_keys;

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

// The definitions as loaded, the keyboard not yet detected (tests).
void reset_function_keys();
