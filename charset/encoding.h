// Conversions between Shift-JIS, as the logic holds all text, and the
// encodings of the host (UTF-8, the terminal's, the locale's for paths),
// through the C library's iconv with the CP932 tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// True when the bytes are valid UTF-8 and at least one is not ASCII.
bool is_utf8_with_non_ascii(std::string_view bytes);

// UTF-8 to Shift-JIS. Both Unicode forms of the characters that CP932 and
// JIS X 0208 map differently (U+301C and U+FF5E, and so on) give the same
// code; characters that Shift-JIS cannot hold are dropped.
std::string utf8_to_sjis(std::string_view utf8);

// Appends one code point (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// Shift-JIS to UTF-8. A byte that does not start a valid character becomes
// U+FFFD.
std::string sjis_to_utf8(std::string_view sjis);

// Shift-JIS text as UTF-8 for the host's text tools (a file read with tail
// or grep): a byte that does not start a valid character, and every control
// byte but TAB, becomes U+FFFD, so nothing in the text drives a terminal.
std::string sjis_to_utf8_text(std::string_view sjis);

// Appends the code point as the terminal's codeset writes it and returns
// true; false, with nothing appended, when the codeset cannot hold it or
// would write it with a control byte. ASCII is itself in every codeset; a
// Shift-JIS codeset takes the CP932 form (the codes the machine's cells
// hold, the NEC and IBM rows included); any codeset takes either Unicode
// form of the characters that CP932 and JIS X 0208 map differently (U+FF5E
// or U+301C, and so on), preferring the JIS X 0208 one outside Shift-JIS.
bool append_in_codeset(std::string& out, char32_t cp, const char* codeset);

// How the bytes of one character of a codeset are told apart, for text read
// a byte at a time: UTF-8; Shift-JIS (a lead byte and a trail byte, or one
// byte); EUC (SS2 and a byte, SS3 and two, or two bytes of 0xA1-0xFE); any
// other codeset one byte a character.
enum class CodesetFamily : uint8_t { utf8, shift_jis, euc, single_byte };
CodesetFamily codeset_family(const char* codeset);

// One complete character typed in codeset, as Shift-JIS: ASCII as it is, a
// Shift-JIS codeset's bytes as they are, any other converted; empty when the
// bytes are no character of codeset or Shift-JIS cannot hold it.
std::string typed_to_sjis(std::string_view bytes, const char* codeset);

// The locale's character set (LC_CTYPE from the environment): UTF-8 when the
// locale names none but ASCII, or one that iconv cannot convert.
const char* locale_codeset();

// Text of the host in codeset (a path, a command-line argument) as the logic
// holds text: Shift-JIS. A byte that does not belong to a character whose
// Shift-JIS form converts back to the same bytes (a broken sequence, a
// character Shift-JIS lacks) is kept as a code of the user-defined area with
// lead byte 0xF0, so that sjis_to_host gives every host text back unchanged.
std::string host_to_sjis(std::string_view host, const char* codeset = locale_codeset());

// Shift-JIS to text of the host in codeset, the inverse of host_to_sjis: the
// codes that keep a byte give it back, a character the codeset cannot hold
// becomes "?". A Shift-JIS codeset takes the bytes as they are, both ways.
std::string sjis_to_host(std::string_view sjis, const char* codeset = locale_codeset());

}  // namespace platform
