// Conversions between Shift-JIS, as the logic holds all text, and the
// encodings of the host (UTF-8 and the terminal's), through the C library's
// iconv with the CP932 tables.
#pragma once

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

}  // namespace platform
