// Shift-JIS to JIS X 0208 by arithmetic.
//
// The PC-98 character plane holds JIS codes, so every double-byte character
// written there is converted first. The conversion is the standard mapping,
// done in 16-bit arithmetic on any input: callers check the byte ranges.
#include "console/sjis_jis.h"

uint16_t sjis_to_jis(uint16_t code) {
    int s1 = code >> 8;
    int s2 = code & 0xFF;
    int j1 = s1 <= 0x9F ? 2 * (s1 - 0x71) + 1 : 2 * (s1 - 0xB1) + 1;
    if (s2 > 0x7F) s2 -= 1;
    int j2;
    if (s2 >= 0x9E) {
        j2 = s2 - 0x7D;
        j1 += 1;
    } else {
        j2 = s2 - 0x1F;
    }
    return static_cast<uint16_t>(static_cast<uint16_t>(static_cast<unsigned>(j1) << 8) |
                                 static_cast<uint16_t>(j2));
}
