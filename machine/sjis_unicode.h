// The characters of Shift-JIS double-byte codes, for showing the machine's
// text buffers: one lookup in a table built once from the C library's CP932
// conversion.
#pragma once

#include <cstdint>

namespace platform {

// The Unicode character of the double-byte Shift-JIS code lead << 8 | trail
// as CP932 maps it, or 0 when the code is not a character that can be shown
// (not a valid pair, or mapped into the private-use area). Builds the table
// on its first call.
char32_t sjis_code_point(uint16_t code);

}  // namespace platform
