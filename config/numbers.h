// Number conversion as the C library's atol does it on the original machine:
// leading white space, an optional sign, the digits up to the first other
// byte; no digits give 0. The result wraps to the width of the field it is
// stored in (the arithmetic is unsigned, so nothing overflows).
#pragma once

#include <cstdint>

// The converted value modulo 2^32.
inline uint32_t atol_bits(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    uint32_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + static_cast<uint32_t>(*s - '0');
    return negative ? 0u - v : v;
}

// A number stored in a 16-bit field.
inline int16_t atol16(const char* s) { return static_cast<int16_t>(atol_bits(s) & 0xFFFFu); }

// A number converted as a 32-bit long.
inline int32_t atol32(const char* s) { return static_cast<int32_t>(atol_bits(s)); }
