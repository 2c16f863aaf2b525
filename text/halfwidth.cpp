// Full-width (zenkaku) to half-width (hankaku) Shift-JIS.
//
// The conversion is driven by constant tables written as the characters
// themselves: the ideographic space, the full-width letters and digits, a
// table of 94 signs and katakana with their half-width forms, and the voiced
// and semi-voiced katakana that become a base and a voicing mark. A
// half-width result is always one byte; a character with no half-width form
// (hiragana, kanji, ヰ, ヱ) comes back unchanged. The string conversion never
// makes the text longer and never reads past the terminating NUL.
#include "text/halfwidth.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "text/sjis_literal.h"

namespace {

// The full-width side of the pair table, searched from the start.
constexpr std::string_view FULL_WIDTH =
    "、。，．・：；？！゛゜＾＿ー／～｜’”（）［］｛｝「」＋－＝＜＞￥＄％＃＆＊＠"
    "ァアィイゥウェエォオカキクケコサシスセソタチッツテトナニヌネノ"
    "ハヒフヘホマミムメモャヤュユョヨラリルレロワヲン"_sjv;

// The half-width side, position by position: first the signs ...
constexpr unsigned char HALF_WIDTH_SIGNS[] = {
    0xA4, 0xA1, 0x2C, 0x2E, 0xA5, 0x3A, 0x3B, 0x3F, 0x21, 0xDE, 0xDF, 0x5E, 0x5F,
    0xB0, 0x2F, 0x7E, 0x7C, 0x27, 0x22, 0x28, 0x29, 0x5B, 0x5D, 0x7B, 0x7D, 0xA2,
    0xA3, 0x2B, 0x2D, 0x3D, 0x3C, 0x3E, 0x5C, 0x24, 0x25, 0x23, 0x26, 0x2A, 0x40,
};

// ... then the katakana in the order of the full-width side, ヲ and ン last.
constexpr std::string_view HALF_WIDTH_KANA =
    "ｧｱｨｲｩｳｪｴｫｵｶｷｸｹｺｻｼｽｾｿﾀﾁｯﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓｬﾔｭﾕｮﾖﾗﾘﾙﾚﾛﾜ"
    "ｦﾝ"_sjv;

// Voiced katakana and their bases; the half-width voicing mark follows the base.
constexpr std::string_view VOICED = "ガギグゲゴザジズゼゾダヂヅデドバビブベボヴ"_sjv;
constexpr std::string_view VOICED_BASES = "ｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎｳ"_sjv;
constexpr char VOICED_MARK = static_cast<char>(0xDE);

// Semi-voiced katakana and their bases, followed by the semi-voiced mark.
constexpr std::string_view SEMI_VOICED = "パピプペポ"_sjv;
constexpr std::string_view SEMI_VOICED_BASES = "ﾊﾋﾌﾍﾎ"_sjv;
constexpr char SEMI_VOICED_MARK = static_cast<char>(0xDF);

constexpr std::size_t PAIR_COUNT = 94;
static_assert(FULL_WIDTH.size() == 2 * PAIR_COUNT);
static_assert(sizeof HALF_WIDTH_SIGNS + HALF_WIDTH_KANA.size() == PAIR_COUNT);
static_assert(VOICED.size() == 2 * VOICED_BASES.size() && VOICED_BASES.size() == 21);
static_assert(SEMI_VOICED.size() == 2 * SEMI_VOICED_BASES.size() && SEMI_VOICED_BASES.size() == 5);

// A run of full-width codes that maps onto a run of ASCII.
struct Range {
    uint16_t first;
    uint16_t last;
    uint8_t half;
};

// Ａ–Ｚ, ａ–ｚ and ０–９.
constexpr Range RANGES[] = {{0x8260, 0x8279, 0x41}, {0x8281, 0x829A, 0x61}, {0x824F, 0x8258, 0x30}};

constexpr uint16_t IDEOGRAPHIC_SPACE = 0x8140;

struct Pair {
    uint16_t full;
    uint8_t half;
};

// The 16-bit code of the double-byte character at byte position i of s.
constexpr uint16_t code_at(std::string_view s, std::size_t i) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[i]) << 8 |
                                 static_cast<unsigned char>(s[i + 1]));
}

// Joins the two sides into the pair table.
consteval std::array<Pair, PAIR_COUNT> make_pairs() {
    std::array<Pair, PAIR_COUNT> pairs{};
    constexpr std::size_t signs = sizeof HALF_WIDTH_SIGNS;
    for (std::size_t i = 0; i < PAIR_COUNT; ++i) {
        pairs[i].full = code_at(FULL_WIDTH, 2 * i);
        pairs[i].half =
            i < signs ? HALF_WIDTH_SIGNS[i] : static_cast<unsigned char>(HALF_WIDTH_KANA[i - signs]);
    }
    return pairs;
}

constexpr std::array<Pair, PAIR_COUNT> PAIRS = make_pairs();

// True for the first byte of a Shift-JIS double-byte character.
bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Writes the base and the mark when code is one of table's characters;
// returns false when it is not.
bool split_voiced(char* out, uint16_t code, std::string_view table, std::string_view bases, char mark) {
    for (std::size_t i = 0; i < bases.size(); ++i) {
        if (code_at(table, 2 * i) != code) continue;
        out[0] = bases[i];
        out[1] = mark;
        return true;
    }
    return false;
}

// Converts one double-byte character into out; returns the bytes written.
int convert_double(char* out, uint16_t code) {
    if (split_voiced(out, code, VOICED, VOICED_BASES, VOICED_MARK)) return 2;
    if (split_voiced(out, code, SEMI_VOICED, SEMI_VOICED_BASES, SEMI_VOICED_MARK)) return 2;
    uint16_t c = to_halfwidth_char(code);
    if (c <= 0xFF) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    out[0] = static_cast<char>(c >> 8);
    out[1] = static_cast<char>(c & 0xFF);
    return 2;
}

}  // namespace

// The single-character rules in their order: single bytes, the ideographic
// space, letters and digits, the pair table.
uint16_t to_halfwidth_char(uint16_t code) {
    if (code < 0x100) return code;
    if (code == IDEOGRAPHIC_SPACE) return 0x20;
    for (const Range& r : RANGES)
        if (code >= r.first && code <= r.last) return static_cast<uint16_t>(r.half + (code - r.first));
    for (const Pair& p : PAIRS)
        if (p.full == code) return p.half;
    return code;
}

// Walks src character by character; a first byte with nothing after it is
// copied alone and ends the walk.
int to_halfwidth(char* dest, const char* src) {
    int n = 0;
    for (std::size_t i = 0; src[i] != '\0'; ++i) {
        auto b1 = static_cast<unsigned char>(src[i]);
        if (!is_lead_byte(b1) || src[i + 1] == '\0') {
            dest[n++] = src[i];
            continue;
        }
        auto b2 = static_cast<unsigned char>(src[++i]);
        n += convert_double(dest + n, static_cast<uint16_t>(b1 << 8 | b2));
    }
    dest[n] = '\0';
    return n;
}
