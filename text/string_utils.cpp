// Byte-string routines: field copy, pattern replacement and blank trimming.
//
// Every routine works byte by byte on NUL-terminated Shift-JIS strings and
// pays no regard to character boundaries, so a pattern may match across two
// characters exactly as the bytes fall. Nothing is kept between calls. The
// only allocation is the private copy that replace_all takes when it works
// in place; it is freed before the call returns, and when it cannot be had
// the string is left as it was. The blank routines work in place with no
// length limit.
#include "text/string_utils.h"

#include <cstring>
#include <memory>
#include <new>

#include "text/sjis_literal.h"

namespace {

// The ideographic space, and the two blanks that the blank routines make of it.
constexpr const char* IDEOGRAPHIC_SPACE = "　"_sj;
constexpr const char* TWO_BLANKS = "  ";

// A heap copy of s, or nothing when it cannot be allocated.
std::unique_ptr<char[]> heap_copy(const char* s) {
    std::size_t size = std::strlen(s) + 1;
    std::unique_ptr<char[]> copy(new (std::nothrow) char[size]);
    if (copy) std::memcpy(copy.get(), s, size);
    return copy;
}

// Turns every ideographic space of s into two blanks, in place.
void widen_ideographic_spaces(char* s) { replace_all(s, IDEOGRAPHIC_SPACE, TWO_BLANKS, s, '\0'); }

}  // namespace

// Skips to the start byte and copies at most max bytes, up to the stop byte.
const char* copy_field(char* dest, const char* src, uint8_t start, uint8_t max, char stop) {
    const char* p = start > 1 ? src + (start - 1) : src;
    int n = 0;
    while (n < max && p[n] != stop && p[n] != '\0') {
        dest[n] = p[n];
        ++n;
    }
    dest[n] = '\0';
    return src;
}

// Copies src to dest with every match of pattern replaced, taking a private
// copy first when src and dest are one buffer.
int replace_all(const char* src, const char* pattern, const char* repl, char* dest, char stop) {
    std::unique_ptr<char[]> copy;
    if (src == dest) {
        copy = heap_copy(src);
        if (!copy) return -1;
        src = copy.get();
    }
    int count = 0;
    std::size_t expected = 0;  // index of the pattern byte now expected
    char* attempt = nullptr;   // where in dest the current attempt began
    std::size_t repl_len = std::strlen(repl);
    for (; *src != '\0' && *src != stop; ++src) {
        if (*src == pattern[expected]) {
            if (expected == 0) attempt = dest;
            *dest++ = *src;
            if (pattern[++expected] == '\0') {
                std::memcpy(attempt, repl, repl_len);
                dest = attempt + repl_len;
                ++count;
                expected = 0;
            }
        } else {
            *dest++ = *src;
            expected = 0;
        }
    }
    *dest = '\0';
    return count;
}

// Drops the blanks at the end, after widening the ideographic spaces.
char* trim_right(char* s) {
    widen_ideographic_spaces(s);
    std::size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == ' ') --n;
    s[n] = '\0';
    return s;
}

// Moves the string forward over its leading blanks, after widening the
// ideographic spaces.
char* trim_left(char* s) {
    widen_ideographic_spaces(s);
    std::size_t skip = std::strspn(s, " ");
    if (skip > 0) std::memmove(s, s + skip, std::strlen(s + skip) + 1);
    return s;
}

// Closes up every blank in place, after widening the ideographic spaces.
void remove_blanks(char* s) {
    widen_ideographic_spaces(s);
    char* out = s;
    for (const char* in = s; *in != '\0'; ++in)
        if (*in != ' ') *out++ = *in;
    *out = '\0';
}
