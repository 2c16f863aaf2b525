// Keys read while the receive pump runs, the extended keys folded into one
// code on both kinds of machine.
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

// 1 when the console has input waiting, else 0.
int key_ready();
// One byte from the console; runs the receive pump while none is there.
int get_key_byte();
// One key code.
int read_key();
