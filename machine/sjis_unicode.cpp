// The Shift-JIS to Unicode table behind the screen. It holds one entry for
// each of the 65536 16-bit codes, filled once from CP932 through
// sjis_to_utf8 (platform/encoding.cpp); every code that is not a valid
// double-byte character, or that CP932 maps to a control or to the
// private-use area (the user-defined rows 0xF040-0xF9FC), reads 0. After the
// first call each lookup is one array read.
#include "machine/sjis_unicode.h"

#include <string_view>
#include <vector>

#include "charset/encoding.h"

namespace platform {
namespace {

bool is_lead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// The one code point that a UTF-8 text from iconv holds, or 0 when it holds
// more than one.
char32_t single_code_point(std::string_view utf8) {
    if (utf8.empty()) return 0;
    auto b = static_cast<unsigned char>(utf8[0]);
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (utf8.size() != n) return 0;
    char32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[k]) & 0x3F);
    return cp;
}

// True for a character that a terminal can be asked to draw.
bool showable(char32_t cp) {
    return cp >= 0x20 && !(cp >= 0x7F && cp < 0xA0) && !(cp >= 0xE000 && cp <= 0xF8FF) && cp != 0xFFFD &&
           cp <= 0xFFFF;
}

std::vector<char16_t> build_table() {
    std::vector<char16_t> table(0x10000, 0);
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!is_lead(lead)) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (!is_trail(trail)) continue;
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char32_t cp = single_code_point(sjis_to_utf8(std::string_view(pair, 2)));
            if (showable(cp)) table[lead << 8 | trail] = static_cast<char16_t>(cp);
        }
    }
    return table;
}

}  // namespace

char32_t sjis_code_point(uint16_t code) {
    static const std::vector<char16_t> table = build_table();
    return table[code];
}

}  // namespace platform
