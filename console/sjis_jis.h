// Shift-JIS to JIS X 0208, the code the PC-98 text VRAM stores.
#pragma once

#include <cstdint>

// The JIS code (row byte high, cell byte low) of a double-byte Shift-JIS code;
// the arithmetic alone, no validation.
uint16_t sjis_to_jis(uint16_t code);
