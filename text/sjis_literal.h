// Shift-JIS text literals written in UTF-8 source.
//
// Every text of the system is Shift-JIS bytes at run time, but the source is
// UTF-8 so that the texts read as they stand. The literal suffix _sj converts
// a UTF-8 string literal to Shift-JIS while compiling: "ばいばぃ～☆"_sj is a
// `const char*` to static Shift-JIS bytes. A character that Shift-JIS cannot
// hold is a compile error. The table comes from the C library's CP932
// conversion at build time (see platform/gen_sjis_table.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sjis_literal {

struct Pair {
    uint32_t code_point;
    uint16_t sjis;
};

inline constexpr Pair TABLE[] = {
#include "sjis_table.inc"
};

// A UTF-8 string literal usable as a template argument.
template <std::size_t N>
struct Utf8 {
    char bytes[N];
    consteval Utf8(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
    }
};

// Decodes the UTF-8 sequence at i, advancing i; bad input fails to compile.
template <std::size_t N>
constexpr uint32_t decode(const Utf8<N>& s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s.bytes[i++]);
    if (b < 0x80) return b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0) throw "invalid UTF-8 in a Shift-JIS literal";
    uint32_t cp = b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        auto c = static_cast<unsigned char>(s.bytes[i++]);
        if ((c & 0xC0) != 0x80) throw "invalid UTF-8 in a Shift-JIS literal";
        cp = cp << 6 | (c & 0x3F);
    }
    return cp;
}

// The Shift-JIS code of a code point (control bytes map to themselves).
constexpr uint16_t lookup(uint32_t cp) {
    if (cp < 0x20 || cp == 0x7F) return static_cast<uint16_t>(cp);
    std::size_t lo = 0, hi = sizeof TABLE / sizeof TABLE[0];
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (TABLE[mid].code_point < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == sizeof TABLE / sizeof TABLE[0] || TABLE[lo].code_point != cp)
        throw "character not representable in Shift-JIS";
    return TABLE[lo].sjis;
}

// Number of Shift-JIS bytes of the literal, without the terminator.
template <std::size_t N>
constexpr std::size_t sjis_length(const Utf8<N>& s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < N;) n += lookup(decode(s, i)) > 0xFF ? 2 : 1;
    return n;
}

template <std::size_t M>
struct Bytes {
    char data[M + 1];
};

template <Utf8 S>
consteval auto convert() {
    Bytes<sjis_length(S)> out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < sizeof S.bytes;) {
        uint16_t code = lookup(decode(S, i));
        if (code > 0xFF) out.data[n++] = static_cast<char>(code >> 8);
        out.data[n++] = static_cast<char>(code & 0xFF);
    }
    out.data[n] = '\0';
    return out;
}

template <Utf8 S>
inline constexpr auto storage = convert<S>();

}  // namespace sjis_literal

// "テキスト"_sj: the Shift-JIS bytes of a UTF-8 literal, NUL-terminated.
template <sjis_literal::Utf8 S>
constexpr const char* operator""_sj() {
    return sjis_literal::storage<S>.data;
}

// "テキスト"_sjv: the same bytes as a string_view.
template <sjis_literal::Utf8 S>
constexpr std::string_view operator""_sjv() {
    return {sjis_literal::storage<S>.data, sizeof sjis_literal::storage<S>.data - 1};
}
