// The scrolling area that received text is written into.
//
// A TermWindow names the rows kept free above and below the area and the cell
// where the next byte goes; `term_putc` of the screen table writes into it and
// scrolls it, `term_write` writes a run of bytes as term_putc would one by
// one. Views narrow the area with `set_term_margins` while they are open and
// give the rows back when they close.
#pragma once

#include <cstddef>
#include <cstdint>

struct TermWindow {
    int16_t top = 0;     // rows above the area: the area starts at row top
    int16_t bottom = 0;  // rows below: the area ends with row screen_last_row - bottom
    int16_t col = 0;     // column of the next byte
    int16_t row = 0;     // row of the next byte
};

// Sets the reserves (-1 keeps one) and pulls the row into the new limits;
// the column stays unless the row was pulled (then column 0), so a half
// received line goes on where it stopped.
void set_term_margins(TermWindow& window, int top, int bottom);

// Writes count bytes into the window: the cells, the window's position and
// the double-byte state come out as after term_putc of each byte in turn, and
// so does what the screen shows (the DOS/V refreshes are joined into as few
// calls as show the same). With a table installed without a run writer it
// calls its term_putc for each byte.
void term_write(TermWindow& window, const char* bytes, std::size_t count);
