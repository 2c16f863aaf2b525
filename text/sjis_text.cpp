// Shift-JIS character steps, fitting and boundary-aware searches.
#include "text/sjis_text.h"

#include <cstring>

// The fitting and both searches advance by sjis_char_size from the start of the text, since a byte
// alone cannot tell whether it is a trail byte.
std::size_t sjis_char_size(const char* s) {
    if (*s == '\0') return 0;
    return sjis_lead_byte(static_cast<uint8_t>(*s)) && s[1] != '\0' ? 2 : 1;
}

std::size_t sjis_fit(const char* s, std::size_t len, std::size_t max) {
    std::size_t at = 0;
    while (at < len) {
        std::size_t size = sjis_char_size(s + at);
        // Size 0 would loop forever at an early NUL; two double-byte characters with max 3 give 2.
        if (size == 0 || at + size > len || at + size > max) break;
        at += size;
    }
    return at;
}

bool sjis_contains(const char* text, const char* pattern) {
    std::size_t n = std::strlen(pattern);
    for (const char* p = text;; p += sjis_char_size(p)) {
        // Tested before the terminator so an empty pattern matches empty text.
        if (std::strncmp(p, pattern, n) == 0) return true;
        if (*p == '\0') return false;
    }
}

bool sjis_ends_with(const char* text, const char* pattern) {
    std::size_t len = std::strlen(text), n = std::strlen(pattern);
    if (n > len) return false;
    std::size_t start = len - n;
    std::size_t at = 0;
    while (at < start) at += sjis_char_size(text + at);
    // For bytes 83 41 and pattern "A", start is 1 but at jumps to 2, so no match.
    return at == start && std::memcmp(text + start, pattern, n) == 0;
}
