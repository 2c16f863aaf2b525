// Full-width (zenkaku) Shift-JIS to half-width (hankaku), so that commands
// typed in full width are understood.
#pragma once

#include <cstdint>

// One character: a 16-bit code (first byte high) or a single byte; returns
// the half-width byte, or the code unchanged when it has no half-width form.
uint16_t to_halfwidth_char(uint16_t code);

// Converts a whole string, splitting voiced and semi-voiced katakana into a
// base and the half-width mark; a first byte with nothing after it is copied
// alone. dest must hold strlen(src) + 1 bytes.
// Returns the number of bytes written.
int to_halfwidth(char* dest, const char* src);
