// Shift-JIS text taken character by character: the size of the character at
// a byte, the longest prefix that fits a limit without splitting a
// character, and searches that match only at character boundaries (a
// pattern never matches from the second byte of a double-byte character).
// Strings are NUL-terminated; a lead byte followed by NUL counts as one byte.
#pragma once

#include <cstddef>
#include <cstdint>

// A Shift-JIS lead byte: 0x81-0x9F or 0xE0-0xFC.
inline bool sjis_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The bytes of the character at s: 2 for a lead byte with a byte after it,
// 1 otherwise (0 at the terminator).
std::size_t sjis_char_size(const char* s);

// The length of the longest prefix of the first len bytes of s that holds
// whole characters and at most max bytes.
std::size_t sjis_fit(const char* s, std::size_t len, std::size_t max);

// Whether pattern occurs in text starting at a character boundary (an empty
// pattern occurs in any text).
bool sjis_contains(const char* text, const char* pattern);

// Whether text ends with pattern, the match starting at a character boundary.
bool sjis_ends_with(const char* text, const char* pattern);
