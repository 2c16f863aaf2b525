// The key decoder: terminal bytes in, keys out, each case read at once and
// one byte at a time; the timing of a lone ESC; the DOS/V console bytes.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using platform::DecodedKey;
using platform::KEY_ALT;
using platform::KEY_CTRL;
using platform::KEY_SHIFT;
using platform::KeyDecoder;
using platform::KeyName;

// The text stays empty and the pasted flag is left out, so it takes the member's default; only P
// and PASTED_ENTER set it. A key read outside a paste must compare equal to this.
DecodedKey K(KeyName name, uint8_t modifiers = 0) { return {DecodedKey::key, {}, name, modifiers}; }
// The argument is the expected output in Shift-JIS, not the bytes typed: the UTF-8 input e3 81 82
// is expected as T("\x82\xa0"). Each character is a key of its own, so two kana in one read need
// two T entries.
DecodedKey T(std::string sjis, uint8_t modifiers = 0) {
    return {DecodedKey::text, std::move(sjis), KeyName::none, modifiers};
}
// Pasted text, and the Enter of a pasted line break.
DecodedKey P(std::string sjis) { return {DecodedKey::text, std::move(sjis), KeyName::none, 0, true}; }
// Differs from K(KeyName::enter) only in the pasted flag; the line-break case below ends with one
// of each. It must stay above CASES, which copies it: objects in one source file that need
// run-time initialisation get it in the order of their definitions.
const DecodedKey PASTED_ENTER{DecodedKey::key, {}, KeyName::enter, 0, true};

}  // namespace

namespace platform {
// How gtest shows a key in a failure.
void PrintTo(const DecodedKey& k, std::ostream* os) {
    // gtest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
    // DecodedKey rather than in the unnamed one.
    if (k.kind == DecodedKey::text) {
        *os << "text{";
        // The unsigned loop variable matters where char is signed: 0x82 would otherwise turn
        // negative and print as ffffff82. std::hex sticks to the stream, hence the std::dec before
        // the modifiers.
        for (unsigned char c : k.sjis) *os << std::hex << static_cast<int>(c) << ' ';
        *os << "}";
    } else {
        *os << "key{" << static_cast<int>(k.name) << "}";
    }
    *os << std::dec << " mod " << static_cast<int>(k.modifiers) << (k.pasted ? " pasted" : "");
}
}  // namespace platform

namespace {

// Everything read at time 0, then the delay let pass.
std::vector<DecodedKey> decode_whole(const std::string& bytes) {
    // A new decoder for each call, so an unfinished sequence or an open paste can't leak into the
    // next case. The flush at 1000 is far past the delay and brings out a trailing ESC, which feed
    // alone holds back.
    KeyDecoder d;
    std::vector<DecodedKey> out;
    d.feed(bytes, 0, out);
    d.flush(1000, out);
    return out;
}

// One byte per read, 1 ms apart, then the delay let pass.
std::vector<DecodedKey> decode_bytewise(const std::string& bytes) {
    // Byte i is fed at time i. The 200-digit case takes more than 200 ms this way and still counts
    // as one sequence, because each byte restarts the delay; a limit on the whole sequence would
    // break it.
    KeyDecoder d;
    std::vector<DecodedKey> out;
    int64_t t = 0;
    // The length-and-character constructor also carries a zero byte, which a C string would lose.
    for (char c : bytes) d.feed(std::string(1, c), t++, out);
    d.flush(t + 1000, out);
    return out;
}

struct Case {
    const char* what;
    // Literals holding a zero byte need the s suffix, or the string would end there. Some literals
    // are split because a hex escape takes every hex digit that follows: "\x80b" would be one
    // escape. An octal escape stops at three digits, so "\0331" is ESC and then the digit 1.
    std::string bytes;
    // The complete output in order; an empty list means that the bytes must produce nothing.
    std::vector<DecodedKey> keys;
};

// An xterm modifier parameter is one more than a bit set of Shift 1, Alt 2, Ctrl 4 and Meta 8. So
// 5 gives Ctrl, 8 gives all three, and 9 (Meta) is expected as Alt. In the tilde row fourteen
// numbers go in and ten keys come out: 16, 22, 23 and 24 give none.
const Case CASES[] = {
    // Cursor keys, CSI and SS3, with xterm modifier parameters.
    {"csi arrows",
     "\033[A\033[B\033[C\033[D",
     {K(KeyName::up), K(KeyName::down), K(KeyName::right), K(KeyName::left)}},
    {"ss3 arrows",
     "\033OA\033OB\033OC\033OD",
     {K(KeyName::up), K(KeyName::down), K(KeyName::right), K(KeyName::left)}},
    {"modified arrows",
     "\033[1;5A\033[1;2B\033[1;3C\033[1;8D\033[1;9A",
     {K(KeyName::up, KEY_CTRL), K(KeyName::down, KEY_SHIFT), K(KeyName::right, KEY_ALT),
      K(KeyName::left, KEY_SHIFT | KEY_ALT | KEY_CTRL), K(KeyName::up, KEY_ALT)}},
    {"home and end, every form",
     "\033[H\033[F\033OH\033OF\033[1~\033[4~\033[7~\033[8~\033[1;5H",
     {K(KeyName::home), K(KeyName::end), K(KeyName::home), K(KeyName::end), K(KeyName::home), K(KeyName::end),
      K(KeyName::home), K(KeyName::end), K(KeyName::home, KEY_CTRL)}},
    {"insert, delete, pages",
     "\033[2~\033[3~\033[3;5~\033[5~\033[6~\033[5;2~\033[6;3~",
     {K(KeyName::insert), K(KeyName::delete_key), K(KeyName::delete_key, KEY_CTRL), K(KeyName::page_up),
      K(KeyName::page_down), K(KeyName::page_up, KEY_SHIFT), K(KeyName::page_down, KEY_ALT)}},
    // Function keys.
    {"F1-F4 ss3",
     "\033OP\033OQ\033OR\033OS",
     {K(KeyName::f1), K(KeyName::f2), K(KeyName::f3), K(KeyName::f4)}},
    {"F1-F4 modified",
     "\033[1;2P\033[1;5S\033O2Q",
     {K(KeyName::f1, KEY_SHIFT), K(KeyName::f4, KEY_CTRL), K(KeyName::f2, KEY_SHIFT)}},
    {"F1-F10 tilde, with the gaps",
     "\033[11~\033[12~\033[13~\033[14~\033[15~\033[16~\033[17~\033[18~\033[19~\033[20~\033[21~\033[22~\033["
     "23~\033[24~",
     {K(KeyName::f1), K(KeyName::f2), K(KeyName::f3), K(KeyName::f4), K(KeyName::f5), K(KeyName::f6),
      K(KeyName::f7), K(KeyName::f8), K(KeyName::f9), K(KeyName::f10)}},
    {"F keys modified",
     "\033[15;2~\033[21;6~",
     {K(KeyName::f5, KEY_SHIFT), K(KeyName::f10, KEY_SHIFT | KEY_CTRL)}},
    {"linux console F1-F5",
     "\033[[A\033[[B\033[[C\033[[D\033[[E",
     {K(KeyName::f1), K(KeyName::f2), K(KeyName::f3), K(KeyName::f4), K(KeyName::f5)}},
    // Tab, Enter, Backspace, control bytes.
    {"shift+tab", "\033[Z\t", {K(KeyName::tab, KEY_SHIFT), K(KeyName::tab)}},
    {"enter, keypad enter, backspace",
     "\r\033OM\x7f\x08",
     {K(KeyName::enter), K(KeyName::enter), K(KeyName::backspace), K(KeyName::backspace)}},
    {"other C0 bytes are text", "\x03\n\x00\x1f"s, {T("\x03"), T("\n"), T("\0"s), T("\x1f")}},
    // Alt as an ESC prefix.
    {"alt+x", "\033x", {T("x", KEY_ALT)}},
    {"alt+control and keys",
     "\033\x7f\033\r\033\x03",
     {K(KeyName::backspace, KEY_ALT), K(KeyName::enter, KEY_ALT), T("\x03", KEY_ALT)}},
    {"alt+kana", "\033\xe3\x81\x82", {T("\x82\xa0", KEY_ALT)}},
    {"alt+1 .. alt+0 are F1 .. F10",
     "\0331\0332\0333\0334\0335\0336\0337\0338\0339\0330",
     {K(KeyName::f1), K(KeyName::f2), K(KeyName::f3), K(KeyName::f4), K(KeyName::f5), K(KeyName::f6),
      K(KeyName::f7), K(KeyName::f8), K(KeyName::f9), K(KeyName::f10)}},
    {"alt+shift+digit and plain digits stay text",
     "\033!\033)1\0330",
     {T("!", KEY_ALT), T(")", KEY_ALT), T("1"), K(KeyName::f10)}},
    {"esc esc digit", "\033\0331", {K(KeyName::escape), K(KeyName::f1)}},
    {"esc esc", "\033\033", {K(KeyName::escape), K(KeyName::escape)}},
    {"lone esc at the end", "a\033", {T("a"), K(KeyName::escape)}},
    {"esc [ and esc O alone are alt", "\033[", {T("[", KEY_ALT)}},
    {"esc O alone", "\033O", {T("O", KEY_ALT)}},
    // Text.
    {"ascii between keys", "a\033[Ab", {T("a"), K(KeyName::up), T("b")}},
    {"kana and kanji", "\xe3\x81\x82\xe3\x82\xa2\xe6\xbc\xa2", {T("\x82\xa0"), T("\x83\x41"), T("\x8a\xbf")}},
    {"halfwidth kana is one byte", "\xef\xbd\xb1", {T("\xb1")}},
    {"both wave dashes", "\xe3\x80\x9c\xef\xbd\x9e", {T("\x81\x60"), T("\x81\x60")}},
    {"emoji dropped",
     "a\xf0\x9f\x98\x80"
     "b",
     {T("a"), T("b")}},
    {"broken utf-8 dropped",
     "\xe3\x80"
     "a\x80\xc0\xaf\xff"
     "b",
     {T("a"), T("b")}},
    // Bracketed paste: text and Enter, nothing else.
    {"paste line breaks are enter, tab a blank, controls dropped",
     "\033[200~a\r\n\tb\x7f\x01\x00"
     "c\n\nd\r\r\n\x1c\x1f\x0b\x08\033[201~\r"s,
     {P("a"), PASTED_ENTER, P(" "), P("b"), P("c"), PASTED_ENTER, PASTED_ENTER, P("d"), PASTED_ENTER,
      PASTED_ENTER, K(KeyName::enter)}},
    {"paste c1 controls dropped",
     "\033[200~\xc2\x85\xc2\x9b"
     "x\x9b"
     "y\xe3\x81\033[201~",
     {P("x"), P("y")}},
    {"paste: escape and digit stay text", "\033[200~\0331\033[201~", {P("1")}},
    {"paste with escape-like bytes",
     "\033[200~\033[A\033[20x\033\033[201~x",
     {P("["), P("A"), P("["), P("2"), P("0"), P("x"), T("x")}},
    {"paste with kana and a marker cut short",
     "\033[200~\xe3\x81\x82\033[2010~\033[201~",
     {P("\x82\xa0"), P("["), P("2"), P("0"), P("1"), P("0"), P("~")}},
    {"paste start inside paste is text",
     "\033[200~\033[200~\033[201~",
     {P("["), P("2"), P("0"), P("0"), P("~")}},
    {"empty paste", "\033[200~\033[201~", {}},
    // Unknown and malformed sequences are dropped whole.
    {"unknown finals and numbers", "\033[99~\033[23~\033[E\033[2A\033[1;2;3A\033[I\033[[Z\033Ox", {}},
    {"replies and mouse reports", "\033[?1;2c\033[<0;10;20M\033[12;40R\033[ q\033[1:2A", {}},
    {"stray paste end", "\033[201~x", {T("x")}},
    {"sequence cut by a control byte", "\033[12\x03\033[1;\r", {T("\x03"), K(KeyName::enter)}},
    {"sequence cut by ESC starts a new one", "\033[1;5\033OP", {K(KeyName::f1)}},
    {"sequence cut by utf-8", "\033[1\xe3\x81\x82", {T("\x82\xa0")}},
    {"overlong sequence swallowed to its end", "\033[" + std::string(200, '1') + ";5Ax", {T("x")}},
    {"huge parameter", "\033[99999999999999999999~\033[1;99999999999A", {}},
};

TEST(KeyDecoderTest, CasesWholeAndBytewise) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode_whole(c.bytes), c.keys);
        // The same expected list as for the whole read: where a read happens to end, inside a
        // sequence or a multi-byte character, must not change the result.
        EXPECT_EQ(decode_bytewise(c.bytes), c.keys);
    }
}

TEST(KeyDecoderTest, TextInTheTerminalsCodeset) {
    struct CodesetCase {
        const char* codeset;
        std::string bytes;
        std::vector<DecodedKey> keys;
    };
    // Whatever the codeset, the expected text is Shift-JIS. A character cut short is dropped
    // without the byte that cut it: after 82 the ESC still starts the up arrow, and after a4 the
    // letter a is still delivered. The final 8e waits for a second byte until the flush and then
    // yields nothing.
    const CodesetCase cases[] = {
        {"SHIFT_JIS", "\x82\xa0\xb1", {T("\x82\xa0"), T("\xb1")}},                   // あ, half-width ｱ
        {"SHIFT_JIS", "a\x83\x5c\x87\x40", {T("a"), T("\x83\x5c"), T("\x87\x40")}},  // ソ, ①: as they are
        {"SHIFT_JIS", "\x85\x40\x82\033[A\xa0\xfd", {K(KeyName::up)}},  // unassigned, cut short, no lead
        {"SHIFT_JIS", "\033\x82\xa0", {T("\x82\xa0", KEY_ALT)}},
        {"SHIFT_JIS", "\033[200~\x83\x5c\r\033[201~", {P("\x83\x5c"), PASTED_ENTER}},
        {"EUC-JP", "\xa4\xa2\x8e\xb1\xa1\xc1", {T("\x82\xa0"), T("\xb1"), T("\x81\x60")}},  // あ ｱ 〜
        {"EUC-JP",
         "\x8f\xab\xb1\xa4"
         "a\x8e",
         {T("a")}},  // é (JIS X 0212) has no Shift-JIS code; cut short
        {"ISO-8859-1",
         "\xe9"
         "x",
         {T("x")}},
    };
    for (const CodesetCase& c : cases) {
        // PrintToString escapes the bytes, so input that is not valid UTF-8 stays readable in the
        // trace.
        SCOPED_TRACE(testing::Message() << c.codeset << " " << testing::PrintToString(c.bytes));
        for (bool bytewise : {false, true}) {
            KeyDecoder d;
            d.set_codeset(c.codeset);
            std::vector<DecodedKey> out;
            int64_t t = 0;
            if (bytewise) {
                for (char b : c.bytes) d.feed(std::string(1, b), t++, out);
            } else {
                d.feed(c.bytes, t, out);
            }
            // Fed whole, t is still 0; fed bytewise, it is one past the last byte's time. Either
            // way the flush comes long after the delay.
            d.flush(t + 1000, out);
            EXPECT_EQ(out, c.keys) << (bytewise ? "bytewise" : "whole");
        }
    }
}

TEST(KeyDecoderTest, LoneEscapeWaitsForTheDelay) {
    KeyDecoder d;
    std::vector<DecodedKey> out;
    // With nothing held back there is no deadline, so a caller has no reason to wake up for the
    // decoder.
    EXPECT_FALSE(d.pending_deadline());
    d.feed("\033", 100, out);
    ASSERT_EQ(d.pending_deadline(), 100 + KeyDecoder::ESC_DELAY_MS);
    // One millisecond early delivers nothing; the deadline itself, in the next flush, already
    // counts as reached.
    d.flush(100 + KeyDecoder::ESC_DELAY_MS - 1, out);
    EXPECT_TRUE(out.empty());
    d.flush(100 + KeyDecoder::ESC_DELAY_MS, out);
    EXPECT_EQ(out, std::vector<DecodedKey>{K(KeyName::escape)});
    EXPECT_FALSE(d.pending_deadline());
}

TEST(KeyDecoderTest, EscapeThenBytesInTimeIsASequence) {
    KeyDecoder d;
    std::vector<DecodedKey> out;
    d.feed("\033", 0, out);
    d.feed("[", 40, out);  // the delay counts from the last bytes
    // This is 80 ms after the ESC but only 40 after the bracket. Counted from the ESC, the delay
    // would have run out, since the next test treats a gap of 60 as too late. Together the two
    // tests hold ESC_DELAY_MS above 40 and at most 60.
    d.flush(80, out);
    d.feed("A", 80, out);
    EXPECT_EQ(out, std::vector<DecodedKey>{K(KeyName::up)});
}

TEST(KeyDecoderTest, EscapeThenBytesTooLateIsEscapeAndText) {
    KeyDecoder d;
    std::vector<DecodedKey> out;
    d.feed("\033", 0, out);
    d.feed("[A", 60, out);  // no flush in between: feed delivers the ESC first
    // Once the ESC has gone out as a key, the bracket has nothing to attach to, so both characters
    // are plain text instead of an up arrow.
    EXPECT_EQ(out, (std::vector<DecodedKey>{K(KeyName::escape), T("["), T("A")}));
}

TEST(KeyDecoderTest, IncompleteSequenceIsDroppedAfterTheDelay) {
    KeyDecoder d;
    std::vector<DecodedKey> out;
    d.feed("\033[1;5", 0, out);
    // Unlike a bare ESC [, which becomes Alt+[, a sequence that already has parameters disappears
    // without a key.
    d.flush(KeyDecoder::ESC_DELAY_MS, out);
    EXPECT_FALSE(d.pending_deadline());
    d.feed("A", 200, out);
    // Had the old parameters survived, this A would have completed them to Ctrl+up.
    EXPECT_EQ(out, std::vector<DecodedKey>{T("A")});
}

TEST(KeyDecoderTest, PasteIsNotEndedByTime) {
    KeyDecoder d;
    std::vector<DecodedKey> out;
    d.feed("\033[200~a\033", 0, out);
    // Inside a paste an ESC may be the start of the end marker, so it is held with no deadline,
    // however long the rest takes.
    EXPECT_FALSE(d.pending_deadline());
    d.flush(5000, out);
    // The first five characters complete the marker begun at time 0. The ESC after them lies
    // outside the paste, so it is timed again and appears only with the flush below.
    d.feed("[201~\033", 6000, out);
    EXPECT_EQ(out, std::vector<DecodedKey>{P("a")});
    d.flush(6000 + KeyDecoder::ESC_DELAY_MS, out);
    EXPECT_EQ(out, (std::vector<DecodedKey>{P("a"), K(KeyName::escape)}));
}

TEST(KeyDecoderTest, DosvConsoleBytes) {
    struct DosvCase {
        std::string bytes;
        std::string console;
    };
    // A key without a character gives a zero byte and then its scan code. The function-key rows
    // check both ends of each run of ten: 3b to 44 plain, 54 to 5d with Shift, 5e to 67 with Ctrl,
    // 68 to 71 with Alt. Parameter 7 is Alt and Ctrl together. Ctrl+up gives the same bytes as up,
    // and Alt+x gives a plain x.
    const DosvCase cases[] = {
        {"\033OP", "\0\x3b"s},
        {"\033[21~", "\0\x44"s},
        {"\033[1;2P", "\0\x54"s},
        {"\033[21;2~", "\0\x5d"s},
        {"\033[1;5P", "\0\x5e"s},
        {"\033[21;5~", "\0\x67"s},
        {"\033[1;3P", "\0\x68"s},
        {"\033[21;3~", "\0\x71"s},
        {"\033[21;7~", "\0\x71"s},  // Alt wins
        {"\033[A", "\0\x48"s},
        {"\033[D", "\0\x4b"s},
        {"\033[C", "\0\x4d"s},
        {"\033[B", "\0\x50"s},
        {"\033[5~", "\0\x49"s},
        {"\033[6~", "\0\x51"s},
        {"\033[H", "\0\x47"s},
        {"\033[F", "\0\x4f"s},
        {"\033[2~", "\0\x52"s},
        {"\033[3~", "\0\x53"s},
        {"\033[1;5A", "\0\x48"s},
        {"\r", "\r"},
        {"\t", "\t"},
        {"\033[Z", "\t"},  // Shift+Tab: the Shift is in the key's modifiers
        {"\033", "\033"},
        {"\x7f", "\b"},
        {"\x08", "\b"},
        {"\x03", "\x03"},
        {"\xe3\x80\x9c", "\x81\x60"},
        {"\033x", "x"},
    };
    for (const DosvCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<DecodedKey> keys = decode_whole(c.bytes);
        // Has to be an ASSERT, as keys[0] does not exist when the list is empty. A failure here
        // also ends the test, leaving the remaining rows unchecked.
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(platform::to_dosv_console(keys[0]), c.console);
    }
}

}  // namespace
