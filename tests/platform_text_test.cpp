// Host text handling: encodings, text files as read in text mode, and the
// console streams' translation for the user's terminal.
#include <gtest/gtest.h>

#include <string>

#include "charset/encoding.h"
#include "charset/text_file.h"
#include "machine/console_stream.h"
#include "platform/platform.h"
#include "text/sjis_literal.h"

using namespace std::string_literals;

namespace {

// Checks the conversions between UTF-8, Shift-JIS and a terminal's codeset, then the decoding and
// piecewise reading of text files, and last the ConsoleTranslator that filters console output.
// Most tests walk a table of inputs and exact expected bytes. The translator remembers unfinished
// characters and escape sequences between calls, so the order of calls matters wherever a test
// keeps one translator for several writes.
TEST(Encoding, Utf8ToSjisJoinsTheTwoFormsOfEachCharacter) {
    struct Case {
        const char* utf8;
        const char* sjis;
    };
    // Two Unicode characters share one Shift-JIS code in each pair: U+301C and U+FF5E both give 81
    // 60. The last literal is split because an "a" straight after \xBF would be read as part of
    // the hex escape.
    const Case cases[] = {
        {"\u301C", "\x81\x60"},
        {"\uFF5E", "\x81\x60"},
        {"\u2016", "\x81\x61"},
        {"\u2225", "\x81\x61"},
        {"\u2212", "\x81\x7C"},
        {"\uFF0D", "\x81\x7C"},
        {"\u00A2", "\x81\x91"},
        {"\uFFE0", "\x81\x91"},
        {"\u00A3", "\x81\x92"},
        {"\uFFE1", "\x81\x92"},
        {"\u00AC", "\x81\xCA"},
        {"\uFFE2", "\x81\xCA"},
        {"ｱ", "\xB1"},
        {"漢a",
         "\x8A\xBF"
         "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(platform::utf8_to_sjis(c.utf8), c.sjis);
    }
}

TEST(Encoding, UnrepresentableAndInvalidInputIsDropped) {
    // The emoji has no Shift-JIS code, and C3 needs a continuation byte that z is not. Both vanish
    // without a substitute, and z itself survives.
    EXPECT_EQ(platform::utf8_to_sjis("a\U0001F600b\xC3z"), "abz");
}

TEST(Encoding, SjisToUtf8MarksInvalidBytes) {
    EXPECT_EQ(platform::sjis_to_utf8("ばいばぃ～☆"_sj), "ばいばぃ～☆");
    // In this direction a bad byte is replaced, not dropped: 80 and FF each become one U+FFFD and
    // the "a" between them stays.
    EXPECT_EQ(platform::sjis_to_utf8("\x80"
                                     "a\xFF"),
              "\uFFFD"
              "a\uFFFD");
    EXPECT_EQ(platform::sjis_to_utf8("\x82"), "\uFFFD");  // lead byte without trail
}

TEST(Encoding, CodePointsInTheTerminalsCodeset) {
    struct Case {
        char32_t cp;
        const char* codeset;
        std::string bytes;  // empty: the codeset cannot hold it
    };
    // The last two rows are no characters at all: D800 is a surrogate, and 110000 lies just past
    // the last code point, 10FFFF.
    const Case cases[] = {
        {U'a', "ISO-2022-JP", "a"},
        {U'漢', "UTF-8", "\xE6\xBC\xA2"},
        {U'漢', "SHIFT_JIS", "\x8A\xBF"},
        {U'漢', "EUC-JP", "\xB4\xC1"},
        {U'①', "SHIFT_JIS", "\x87\x40"},  // the CP932 code the cells hold
        {U'①', "EUC-JP", ""},
        {U'ｱ', "SHIFT_JIS", "\xB1"},
        {U'ｱ', "EUC-JP", "\x8E\xB1"},
        {0xFF5E, "EUC-JP", "\xA1\xC1"},  // either form of the wave dash
        {0x301C, "SHIFT_JIS", "\x81\x60"},
        {U'☆', "ISO-8859-1", ""},
        {U'あ', "ISO-2022-JP", ""},  // only with shifting escapes
        {0xD800, "UTF-8", ""},
        {0x110000, "EUC-JP", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codeset << " U+" << std::hex << static_cast<uint32_t>(c.cp));
        // The leading x shows that bytes are appended, and that a refused character leaves the
        // string untouched.
        std::string out = "x";
        EXPECT_EQ(platform::append_in_codeset(out, c.cp, c.codeset), !c.bytes.empty());
        EXPECT_EQ(out, "x" + c.bytes);
    }
}

TEST(Encoding, Utf8Detection) {
    EXPECT_TRUE(platform::is_utf8_with_non_ascii("ア"));
    // Pure ASCII reads the same in both encodings, so it does not count as UTF-8 here.
    EXPECT_FALSE(platform::is_utf8_with_non_ascii("plain"));
    // Shift-JIS ア is 83 41, and 83 cannot begin a UTF-8 character.
    EXPECT_FALSE(platform::is_utf8_with_non_ascii("ア"_sj));
    EXPECT_FALSE(platform::is_utf8_with_non_ascii("\xC0\x80"));  // overlong
}

TEST(TextFile, DecodesLikeDosTextMode) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Only the CR directly before an LF is removed, so \r\r\n becomes \r\n. UTF-8 input comes out
    // as Shift-JIS, without its byte-order mark.
    const Case cases[] = {
        {"A=1\r\nB=2\r\n", "A=1\nB=2\n"},
        {"A=\r1\r\r\n", "A=\r1\r\n"},         // a lone CR is a byte of the line
        {"\xEF\xBB\xBFK=ア\n", "K=ア\n"_sj},  // UTF-8 with a byte-order mark
        {"K=ア\n"_sj, "K=ア\n"_sj},           // Shift-JIS stays as it is
    };
    for (const Case& c : cases) EXPECT_EQ(platform::decode_text_file(c.bytes), c.text);
}

TEST(TextFile, ReadsInPiecesLikeFgets) {
    // The 256-byte buffer keeps one byte for the terminator, so 300 x's come as 255, then 45 with
    // the newline. The last line has no newline and is still returned before read_line reports the
    // end.
    platform::TextFile file(std::string(300, 'x') + "\nlast");
    char buf[256];
    ASSERT_TRUE(file.read_line(buf, sizeof buf));
    EXPECT_EQ(std::string(buf), std::string(255, 'x'));
    ASSERT_TRUE(file.read_line(buf, sizeof buf));
    EXPECT_EQ(std::string(buf), std::string(45, 'x') + "\n");
    ASSERT_TRUE(file.read_line(buf, sizeof buf));
    EXPECT_EQ(std::string(buf), "last");
    EXPECT_FALSE(file.read_line(buf, sizeof buf));
}

// The conversion handed to each translator below, which is why the expected output is UTF-8.
std::string to_utf8(std::string_view sjis) { return platform::sjis_to_utf8(sjis); }

TEST(ConsoleTranslator, ConsoleSequences) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Parameter 8 is cut out of a colour sequence, so 0;8;31 becomes 0;31. When it stands alone
    // the whole sequence goes, since an empty ESC[m would reset the colours. Erasing the screen
    // gains a cursor-home first, and >5h and >5l become the terminal's own hide and show cursor.
    const Case cases[] = {
        {"\x1b[2J", "\x1b[H\x1b[2J"},
        {"\x1b[>5h", "\x1b[?25l"},
        {"\x1b[>5l", "\x1b[?25h"},
        {"\x1b[>1h\x1b[>1l\x1b[>3h", ""},
        {"\x1b[8m\x1b[>1h\x1b[8D\x1b[37m", "\x1b[8D\x1b[37m"},
        {"\x1b[43m\x1b[31m", "\x1b[43m\x1b[31m"},
        {"\x1b[0;8;31m", "\x1b[0;31m"},
        {"\x1b]0;title\a", "0;title\a"},  // ESC and the byte after it are dropped
        {"a\x01\x7F\x1b"
         "cb",
         "ab"},  // ESC c (reset) never passes
        {"\a\b\t\r\n", "\a\b\t\r\n"},
        {"\x1b[?1049h", ""},  // private modes never pass
        {"\x1b[5;10H\x1b[3A\x1b[2C\x1b[7f\x1b[K\x1b[1J", "\x1b[5;10H\x1b[3A\x1b[2C\x1b[7f\x1b[K\x1b[1J"},
        // reports, modes, margins, window and printer controls, scrollback erase
        {"\x1b[6n\x1b[0c\x1b[4h\x1b[20h\x1b[1;5r\x1b[21t\x1b[5i\x1b[3J\x1b[9b", ""},
        {"\x1b[\x9bm\x1b[ m\x1b[1\x7Fm\x1b[?5m", ""},  // SGR with anything but digits and ';'
        {"ERROR: "s + "メモリ不足です(;_;)"_sj, "ERROR: メモリ不足です(;_;)"},
    };
    for (const Case& c : cases) {
        // A new translator for each row keeps an unfinished sequence from running into the next
        // one.
        platform::ConsoleTranslator t(to_utf8);
        EXPECT_EQ(t.translate(c.in), c.out) << c.in;
    }
}

TEST(ConsoleTranslator, PiecesSplitBetweenWritesComeOutWhole) {
    platform::ConsoleTranslator t(to_utf8);
    std::string kana = "ア"_sj;
    // The first write ends on the lead byte of ア, which is held until its trail byte comes. The
    // second ends inside ESC[31m, which is held until "1m" completes it.
    std::string out = t.translate("x" + kana.substr(0, 1));
    out += t.translate(kana.substr(1) + "\x1b[3");
    out += t.translate("1mz");
    EXPECT_EQ(out, "xア\x1b[31mz");
    EXPECT_TRUE(t.colours_changed());
}

TEST(ConsoleTranslator, TrailByteInTheLeadRangeIsNotHeldBack) {
    platform::ConsoleTranslator t(to_utf8);
    EXPECT_EQ(t.translate("\x81\x81"), "＝");  // both bytes in the lead range
    // The first two bytes form a character and the third is held as a new lead byte, which the
    // next call completes.
    EXPECT_EQ(t.translate("\x81\x81\x81"), "＝");
    EXPECT_EQ(t.translate("\x81"), "＝");
}

}  // namespace
