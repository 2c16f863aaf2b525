// Tests of the text utilities: field copy, replacement, blank trimming, path
// splitting, full-width to half-width conversion, colour sequences and the
// console input. The half-width tables are checked against Shift-JIS made at
// run time by iconv, not against the compile-time literals of the code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "charset/encoding.h"
#include "tests/fakes.h"
#include "text/console_io.h"
#include "text/halfwidth.h"
#include "text/split_path.h"
#include "text/string_utils.h"

namespace {

using platform::utf8_to_sjis;

// The double-byte codes of a Shift-JIS text made of double-byte characters only.
std::vector<uint16_t> double_byte_codes(const std::string& sjis) {
    // A wrong size is reported but does not stop the test. The loop below needs two bytes for each
    // step, so an odd last byte is dropped. The bytes 0x81 0x40 give 0x8140; the unsigned casts
    // keep a byte above 0x7F from spilling sign bits into the high half.
    EXPECT_EQ(sjis.size() % 2, 0u);
    std::vector<uint16_t> codes;
    for (std::size_t i = 0; i + 1 < sjis.size(); i += 2)
        codes.push_back(static_cast<uint16_t>(static_cast<unsigned char>(sjis[i]) << 8 |
                                              static_cast<unsigned char>(sjis[i + 1])));
    return codes;
}

// The UTF-8 form of one code point (BMP).
std::string utf8_of(uint32_t cp) {
    // Picks the shortest form for the value. 0xFF21 takes the last branch: its top four bits give
    // 0xEF, the middle six (0x3C) give 0xBC and the low six (0x21) give 0xA1. A value above 0xFFFF
    // would not fit.
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// The Shift-JIS code of one character given in UTF-8.
uint16_t sjis_code(const std::string& utf8) {
    std::vector<uint16_t> codes = double_byte_codes(utf8_to_sjis(utf8));
    // A character that gives no code, or several, fails here without ending the test; the caller
    // then gets 0 or the first code, so an empty vector is not indexed.
    EXPECT_EQ(codes.size(), 1u) << utf8;
    return codes.empty() ? 0 : codes[0];
}

// to_halfwidth on a Shift-JIS string, as a std::string.
std::string halfwidth(const std::string& sjis) {
    // The Z filling leaves no zero byte in the buffer, so the terminator has to come from
    // to_halfwidth itself. The returned count is then compared with the length up to that
    // terminator.
    std::vector<char> dest(sjis.size() + 8, 'Z');
    int n = to_halfwidth(dest.data(), sjis.c_str());
    std::string out(dest.data());
    EXPECT_EQ(n, static_cast<int>(out.size()));
    return out;
}

// The pair table of the conversion, as the characters themselves.
const char* const FULL_WIDTH_UTF8 =
    "、。，．・：；？！゛゜＾＿ー／～｜’”（）［］｛｝「」＋－＝＜＞￥＄％＃＆＊＠"
    "ァアィイゥウェエォオカキクケコサシスセソタチッツテトナニヌネノハヒフヘホマミムメモャヤュユョヨラリルレロ"
    "ワヲン";
// Paired by position with the first 39 characters of FULL_WIDTH_UTF8; an entry added or moved on
// one side shifts the pairs after it. There is no terminating zero, so the length is taken with
// sizeof.
const unsigned char HALF_WIDTH_SIGNS[] = {
    0xA4, 0xA1, 0x2C, 0x2E, 0xA5, 0x3A, 0x3B, 0x3F, 0x21, 0xDE, 0xDF, 0x5E, 0x5F,
    0xB0, 0x2F, 0x7E, 0x7C, 0x27, 0x22, 0x28, 0x29, 0x5B, 0x5D, 0x7B, 0x7D, 0xA2,
    0xA3, 0x2B, 0x2D, 0x3D, 0x3C, 0x3E, 0x5C, 0x24, 0x25, 0x23, 0x26, 0x2A, 0x40,
};
const char* const HALF_WIDTH_KANA_UTF8 = "ｧｱｨｲｩｳｪｴｫｵｶｷｸｹｺｻｼｽｾｿﾀﾁｯﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓｬﾔｭﾕｮﾖﾗﾘﾙﾚﾛﾜｦﾝ";

// Every full-width code that has a half-width form, with that form: the pair
// table, the ideographic space and the letters and digits, all made at run time.
std::map<uint16_t, uint16_t> expected_single_conversions() {
    std::map<uint16_t, uint16_t> expected;
    std::vector<uint16_t> full = double_byte_codes(utf8_to_sjis(FULL_WIDTH_UTF8));
    std::string half(reinterpret_cast<const char*>(HALF_WIDTH_SIGNS), sizeof HALF_WIDTH_SIGNS);
    half += utf8_to_sjis(HALF_WIDTH_KANA_UTF8);
    // 39 signs and 55 kana on each side. One side counts double-byte codes and the other bytes,
    // which agree because a half-width character is one byte in Shift-JIS.
    EXPECT_EQ(full.size(), 94u);
    EXPECT_EQ(half.size(), 94u);
    for (std::size_t i = 0; i < full.size() && i < half.size(); ++i)
        expected.emplace(full[i], static_cast<unsigned char>(half[i]));  // first entry wins
    expected[sjis_code("　")] = 0x20;
    // The full-width letters run in alphabetical order from 0xFF21 and 0xFF41, so k = 2 pairs Ｃ
    // with C and ｃ with c. The digits follow the same scheme from 0xFF10.
    for (uint32_t k = 0; k < 26; ++k) {
        expected[sjis_code(utf8_of(0xFF21 + k))] = static_cast<uint16_t>('A' + k);
        expected[sjis_code(utf8_of(0xFF41 + k))] = static_cast<uint16_t>('a' + k);
    }
    for (uint32_t k = 0; k < 10; ++k)
        expected[sjis_code(utf8_of(0xFF10 + k))] = static_cast<uint16_t>('0' + k);
    return expected;
}

// ---- copy_field ----

struct CopyFieldCase {
    const char* src;
    uint8_t start;
    uint8_t max;
    char stop;
    const char* expected;
};

// The start counts from 1, and 0 acts like 1: both give "ab12" with a maximum of 4. A start on the
// stop byte or past the end gives an empty string, and with a stop of zero the comma is copied
// like other bytes.
TEST(TextCopyField, CopiesFromStartUpToMaxOrStop) {
    const CopyFieldCase cases[] = {
        {"ab1234,x", 3, 4, ',', "1234"},
        {"ab1234,x", 3, 2, ',', "12"},
        {"ab1234,x", 0, 4, ',', "ab12"},
        {"ab1234,x", 1, 4, ',', "ab12"},
        {"ab1234,x", 3, 255, ',', "1234"},
        {"ab1234,x", 3, 255, '\0', "1234,x"},
        {"ab1234,x", 7, 4, ',', ""},
        {"ab1234,x", 3, 0, ',', ""},
        {"ab", 3, 4, ',', ""},
    };
    for (const auto& c : cases) {
        char dest[32];
        std::memset(dest, 'Z', sizeof dest);
        const char* result = copy_field(dest, c.src, c.start, c.max, c.stop);
        EXPECT_STREQ(dest, c.expected) << c.src << " start " << int(c.start) << " max " << int(c.max);
        // The return value is the source pointer, not the destination and not the place where
        // copying began.
        EXPECT_EQ(result, c.src);
    }
}

// ---- replace_all ----

struct ReplaceCase {
    const char* src;
    const char* pattern;
    const char* repl;
    char stop;
    const char* expected;
    int count;
};

// When an attempt fails, the bytes it has matched and the byte that broke it are copied and passed
// over. In "aab" the first a matches, the second a is not b, and the search goes on at the last b,
// so the count is 0.
TEST(TextReplaceAll, ReplacesEveryMatchWithoutRetryingAbandonedStarts) {
    const ReplaceCase cases[] = {
        {"aab", "ab", "X", '\0', "aab", 0},  // the second a is not tried as a start
        {"abab", "ab", "X", '\0', "XX", 2},
        {"ababc", "abc", "X", '\0', "ababc", 0},
        {"xyz", "ab", "X", '\0', "xyz", 0},
        {"xa", "ab", "X", '\0', "xa", 0},  // an attempt cut off by the end stays
        {"ab", "ab", "", '\0', "", 1},
        {"1ab2ab3", "ab", "long", '\0', "1long2long3", 2},
        {"ab,ab", "ab", "X", ',', "X", 1},  // text after the stop byte is dropped
        {"a\\\\b\\\\", "\\\\", "\\", '\0', "a\\b\\", 2},
        {"\\r\\R\\*", "\\r", "r", '\0', "r\\R\\*", 1},
    };
    for (const auto& c : cases) {
        char dest[64];
        std::memset(dest, 'Z', sizeof dest);
        EXPECT_EQ(replace_all(c.src, c.pattern, c.repl, dest, c.stop), c.count) << c.src;
        EXPECT_STREQ(dest, c.expected) << c.src;

        // The same cases with source and destination in one buffer. "1ab2ab3" grows from 7 to 11
        // bytes, so writing straight over the source would destroy text not yet read; the 64 bytes
        // leave room for the growth.
        char buf[64];
        std::strcpy(buf, c.src);
        EXPECT_EQ(replace_all(buf, c.pattern, c.repl, buf, c.stop), c.count) << "in place: " << c.src;
        EXPECT_STREQ(buf, c.expected) << "in place: " << c.src;
    }
}

// ---- the blank routines ----

enum class Blanks { right, left, remove };

struct BlankCase {
    Blanks op;
    std::string text;
    std::string expected;
};

// An ideographic space is two bytes and turns into two ASCII spaces, which is why one in the
// middle of the text comes out as "a  b" from either trim. Tabs are not blanks here: they stay,
// and they shield blanks further in.
TEST(TextBlanks, WidenIdeographicSpacesThenTrim) {
    const std::string ideo = utf8_to_sjis("　");
    const std::string kanji_eq = utf8_to_sjis("＝");  // 0x81 0x81: with "@" it holds 0x81 0x40
    const BlankCase cases[] = {
        {Blanks::left, ideo + "ab", "ab"},
        {Blanks::right, "ab" + ideo, "ab"},
        {Blanks::remove, "a b" + ideo + "c", "abc"},
        {Blanks::left, "  a b ", "a b "},
        {Blanks::right, "  a b ", "  a b"},
        {Blanks::left, "a" + ideo + "b", "a  b"},
        {Blanks::right, "a" + ideo + "b", "a  b"},
        {Blanks::right, "   ", ""},
        {Blanks::left, ideo + " " + ideo, ""},
        {Blanks::remove, "   ", ""},
        {Blanks::right, "\tab\t ", "\tab\t"},
        {Blanks::left, " \tab", "\tab"},
        {Blanks::remove, " a\tb ", "a\tb"},
        {Blanks::right, kanji_eq + "@ ", kanji_eq + "@"},  // matching is byte by byte
        {Blanks::right, "", ""},
    };
    for (const auto& c : cases) {
        // The routines change the text in place, so each case gets a writable copy with its own
        // terminator. trim_left must return the start of that buffer too, which means the text
        // moves down instead of the pointer moving up.
        std::vector<char> buf(c.text.begin(), c.text.end());
        buf.push_back('\0');
        switch (c.op) {
            case Blanks::right: EXPECT_EQ(trim_right(buf.data()), buf.data()); break;
            case Blanks::left: EXPECT_EQ(trim_left(buf.data()), buf.data()); break;
            case Blanks::remove: remove_blanks(buf.data()); break;
        }
        // The pointer difference gives the index of the case, which works only because c is a
        // reference into the array.
        EXPECT_EQ(std::string(buf.data()), c.expected) << "case " << (&c - cases);
    }
}

TEST(TextBlanks, RemoveBlanksHasNoLengthLimit) {
    std::string text, expected;
    // Builds 416 bytes: 400 single characters, 134 of them spaces, and 8 ideographic spaces of two
    // bytes. The 266 letters that remain are still more than a byte-sized counter could hold.
    for (int i = 0; i < 400; ++i) {
        text += i % 3 == 0 ? ' ' : static_cast<char>('a' + i % 26);
        if (i % 3 != 0) expected += static_cast<char>('a' + i % 26);
        if (i % 50 == 0) text += utf8_to_sjis("　");
    }
    auto buf = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(buf.get(), text.c_str(), text.size() + 1);
    remove_blanks(buf.get());
    EXPECT_EQ(std::string(buf.get()), expected);
}

// ---- split_path ----

struct PathCase {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
};

// The directory keeps its slash and the extension its dot, so joining the parts gives the path
// back. A dot inside the directory does not count, and neither does the leading dot of ".bashrc"
// nor the dots of "..", which stay in the name.
TEST(TextSplitPath, SplitsAtLastSlashAndLastDot) {
    const PathCase cases[] = {
        {"LBN.CFG", "", "LBN", ".CFG"},
        {"/usr/local/lib/lantern-birds/bin/lbn", "/usr/local/lib/lantern-birds/bin/", "lbn", ""},
        {"/opt/lbn/bin/lbn.conf.d", "/opt/lbn/bin/", "lbn.conf", ".d"},
        {"/home/user/.bashrc", "/home/user/", ".bashrc", ""},
        {"/home/user/.config.old", "/home/user/", ".config", ".old"},
        {"dir.d/file", "dir.d/", "file", ""},
        {"archive.longextension", "", "archive", ".longextension"},
        {"name.", "", "name", "."},
        {"../..", "../", "..", ""},
        {"C:\\LBN\\LBN.EXE", "", "C:\\LBN\\LBN", ".EXE"},  // a backslash is an ordinary byte
        {"/", "/", "", ""},
        {"/tmp/", "/tmp/", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that a part left unassigned shows up as "x"; parts that are absent
        // must be set to empty.
        std::string drive = "x", dir = "x", name = "x", ext = "x";
        split_path(c.path, drive, dir, name, ext);
        EXPECT_EQ(drive, "") << c.path;
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
    }
}

// ---- to_halfwidth_char and to_halfwidth ----

TEST(Halfwidth, EveryDoubleByteCodeConvertsExactlyAsTheTablesSay) {
    const std::map<uint16_t, uint16_t> expected = expected_single_conversions();
    // 157 entries. A smaller number would mean that two sources gave the same code and one
    // conversion was lost from the map, so the sweep below would prove less than it seems to.
    ASSERT_EQ(expected.size(), 94u + 1 + 26 + 26 + 10);
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        // In Shift-JIS the bytes 0xA0 to 0xDF do not begin a double-byte character. That leaves 60
        // lead bytes with 189 trail values each, 11340 codes, including ones with no character
        // assigned.
        if (lead > 0x9F && lead < 0xE0) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            auto code = static_cast<uint16_t>(lead << 8 | trail);
            auto it = expected.find(code);
            // A code outside the map must come back unchanged, so a conversion too many fails as
            // surely as a missing one.
            uint16_t want = it == expected.end() ? code : it->second;
            EXPECT_EQ(to_halfwidth_char(code), want) << std::hex << code;
        }
    }
}

// These codes are written out as numbers, so they still hold the function to fixed values if the
// run-time conversion and the expected map should go wrong together.
TEST(Halfwidth, PinnedCodesAndSingleBytes) {
    EXPECT_EQ(to_halfwidth_char(0x815E), 0x2F);  // ／
    EXPECT_EQ(to_halfwidth_char(0x8392), 0xA6);  // ヲ
    EXPECT_EQ(to_halfwidth_char(0x8393), 0xDD);  // ン
    EXPECT_EQ(to_halfwidth_char(0x8140), 0x20);
    EXPECT_EQ(to_halfwidth_char(0x8260), 'A');
    EXPECT_EQ(to_halfwidth_char(0x829A), 'z');
    EXPECT_EQ(to_halfwidth_char(0x8258), '9');
    for (unsigned b = 0; b < 0x100; ++b) EXPECT_EQ(to_halfwidth_char(static_cast<uint16_t>(b)), b);
}

TEST(Halfwidth, StringConversionOfThePairTableGivesTheHalfWidthSide) {
    std::string half(reinterpret_cast<const char*>(HALF_WIDTH_SIGNS), sizeof HALF_WIDTH_SIGNS);
    half += utf8_to_sjis(HALF_WIDTH_KANA_UTF8);
    EXPECT_EQ(halfwidth(utf8_to_sjis(FULL_WIDTH_UTF8)), half);
}

TEST(Halfwidth, VoicedAndSemiVoicedKatakanaSplitIntoBaseAndMark) {
    struct Split {
        const char* full;
        const char* bases;
        char mark;
    };
    const Split splits[] = {
        {"ガギグゲゴザジズゼゾダヂヅデドバビブベボヴ", "ｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎｳ", static_cast<char>(0xDE)},
        {"パピプペポ", "ﾊﾋﾌﾍﾎ", static_cast<char>(0xDF)},
    };
    for (const auto& s : splits) {
        std::vector<uint16_t> full = double_byte_codes(utf8_to_sjis(s.full));
        std::string bases = utf8_to_sjis(s.bases);
        // The loop indexes both sides with i, so a difference in length has to end the test here.
        // It compares double-byte codes with single bytes, one base for each full-width character.
        ASSERT_EQ(full.size(), bases.size());
        for (std::size_t i = 0; i < full.size(); ++i) {
            // Takes the code apart into its two bytes, high byte first: 0x834B becomes 0x83 0x4B,
            // and the string conversion turns that into 0xB6 0xDE.
            std::string one = {static_cast<char>(full[i] >> 8), static_cast<char>(full[i] & 0xFF)};
            EXPECT_EQ(halfwidth(one), std::string({bases[i], s.mark})) << std::hex << full[i];
            // The result needs two half-width characters, so the single-character function leaves
            // the code alone and the split belongs to to_halfwidth.
            EXPECT_EQ(to_halfwidth_char(full[i]), full[i]) << "not a single-character conversion";
        }
    }
    // The comparison inside the loop would also pass with both sides empty or equally short; this
    // fixes the number at four rows of five and ヴ.
    EXPECT_EQ(double_byte_codes(utf8_to_sjis("ガギグゲゴザジズゼゾダヂヅデドバビブベボヴ")).size(), 21u);
}

TEST(Halfwidth, StringsFromThePartsThatUseIt) {
    struct Case {
        std::string src;
        std::string expected;
    };
    const std::string kanji = utf8_to_sjis("漢");
    const Case cases[] = {
        {utf8_to_sjis("ガ"), "\xB6\xDE"},
        {utf8_to_sjis("パ"), "\xCA\xDF"},
        {utf8_to_sjis("ア"), "\xB1"},
        {utf8_to_sjis("／ＣＡ"), "/CA"},
        {utf8_to_sjis("／ｃａ　ＡＢＣ１２３"), "/ca ABC123"},
        {kanji, kanji},
        {utf8_to_sjis("ヰヱ"), utf8_to_sjis("ヰヱ")},
        {utf8_to_sjis("/CA ｱｲｳ"), "/CA \xB1\xB2\xB3"},  // single bytes are copied
        {utf8_to_sjis("ヴァイオリン"), "\xB3\xDE\xA7\xB2\xB5\xD8\xDD"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(halfwidth(c.src), c.expected) << platform::sjis_to_utf8(c.src);
}

TEST(Halfwidth, HiraganaStayFullWidth) {
    std::string all;
    for (uint32_t cp = 0x3041; cp <= 0x3093; ++cp) all += utf8_to_sjis(utf8_of(cp));
    // 83 characters of two bytes each, 166 in all. A character that failed to convert would change
    // the size and stop the test before the comparison.
    ASSERT_EQ(all.size(), 2u * (0x3093 - 0x3041 + 1));
    EXPECT_EQ(halfwidth(all), all);
}

TEST(Halfwidth, FirstByteAtTheEndIsCopiedAloneAndEndsTheWalk) {
    // Exactly sized on the heap, so that a read past the terminator is caught
    // by the address sanitizer.
    const char text[] = {'A', static_cast<char>(0x82), '\0'};
    auto src = std::make_unique<char[]>(sizeof text);
    std::memcpy(src.get(), text, sizeof text);
    char dest[8];
    std::memset(dest, 'Z', sizeof dest);
    // The lead byte has no trail byte, so the terminator must not be taken as one. Both bytes are
    // copied and counted, and the walk stops at the zero.
    EXPECT_EQ(to_halfwidth(dest, src.get()), 2);
    EXPECT_EQ(std::string(dest), std::string("A\x82"));
}

// ---- ansi_color ----

TEST(ConsoleColor, WritesTheTableSequenceToStandardError) {
    // Foreground codes pass through unchanged, while background codes are reordered: the three
    // bits of n - 40 rotate right by one. For 43 the bits 011 become 101, so the sequence carries
    // 45; 40 and 47 map to themselves.
    const std::map<int, std::string> table = {
        {30, "\x1b[30m"}, {31, "\x1b[31m"}, {32, "\x1b[32m"}, {33, "\x1b[33m"},
        {34, "\x1b[34m"}, {35, "\x1b[35m"}, {36, "\x1b[36m"}, {37, "\x1b[37m"},
        {40, "\x1b[40m"}, {41, "\x1b[44m"}, {42, "\x1b[41m"}, {43, "\x1b[45m"},
        {44, "\x1b[42m"}, {45, "\x1b[46m"}, {46, "\x1b[43m"}, {47, "\x1b[47m"},
    };
    for (int n = -1; n <= 60; ++n) {
        // A new machine for each number, so the error text holds the output of this call alone.
        // Numbers outside the table, such as -1, 38 and 48, must write nothing.
        FakeMachine machine;
        ansi_color(n);
        auto it = table.find(n);
        EXPECT_EQ(machine.console.err, it == table.end() ? "" : it->second) << n;
        EXPECT_EQ(machine.console.out, "") << n;
    }
}

// ---- console_poll and console_wait ----

TEST(ConsoleInput, PollReturnsAWaitingKeyOrMinusOneAtOnce) {
    FakeMachine machine;
    EXPECT_EQ(console_poll(), -1);
    EXPECT_EQ(machine.input.polls, 1);
    // The edge values of a byte: 0x00 must not be mistaken for no key, and 0xFF must come back as
    // 255 and not sign-extended to -1.
    machine.input.keys = {0x00, 0x3B, 0xFF};
    EXPECT_EQ(console_poll(), 0x00);
    EXPECT_EQ(console_poll(), 0x3B);
    EXPECT_EQ(console_poll(), 0xFF);
    EXPECT_EQ(console_poll(), -1);
}

TEST(ConsoleInput, WaitTakesOneKeyAndReturnsWhenInputHasEnded) {
    FakeMachine machine;
    machine.input.keys = {'x', 'y'};
    console_wait();
    EXPECT_EQ(machine.input.keys.size(), 1u);
    console_wait();
    EXPECT_TRUE(machine.input.keys.empty());
    console_wait();  // input has ended: returns instead of hanging
    EXPECT_EQ(machine.input.polls, 3);
}

// A console input whose key arrives only once the caller has waited for it.
class LateKeyInput final : public platform::ConsoleInput {
public:
    int polls = 0;
    int waits = 0;
    bool key_waiting = false;
    // Hands out the key once and clears the flag, so a second poll without another wait gives -1
    // again.
    int poll() override {
        ++polls;
        if (!key_waiting) return -1;
        key_waiting = false;
        return 'k';
    }
    bool ready() override { return key_waiting; }
    // The wait itself makes the key appear. A caller that kept polling without coming here would
    // never get one.
    bool wait_ready() override {
        ++waits;
        key_waiting = true;
        return true;
    }
    bool pasted() override { return false; }
    void keep_rest_of_read() override {}
    void discard_typed() override {}
};

TEST(ConsoleInput, WaitSleepsUntilAKeyArrives) {
    FakeMachine machine;
    LateKeyInput late;
    platform::Platform p = platform::current();
    // The copy keeps the other parts of the fake machine and swaps the console input alone. It
    // points to a local object, so the previous platform is put back before the checks and before
    // that object goes out of scope.
    p.console_in = &late;
    platform::Platform previous = platform::install(p);
    console_wait();
    platform::install(previous);
    EXPECT_EQ(late.waits, 1);
    EXPECT_EQ(late.polls, 2);  // no key, wait, the key
}

}  // namespace
