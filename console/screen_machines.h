// What the two machines' screen operations share, inside console/ only: their
// tables and run writers, and the cell arithmetic that keeps every write,
// move and refresh inside the text buffer whatever position a caller gives.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "console/machine.h"
#include "console/term_window.h"

// The operations of each machine, installed by detect_machine with the
// machine's run writer.
extern const ScreenOps PC98_SCREEN_OPS;
extern const ScreenOps DOSV_SCREEN_OPS;

// term_write of each machine: the run of bytes as its term_putc writes them
// one by one.
void dosv_term_write(TermWindow& window, const char* bytes, std::size_t count);
void pc98_term_write(TermWindow& window, const char* bytes, std::size_t count);

// The BIOS of the detected machine.
inline platform::Bios& screen_bios() { return *screen_state.bios; }

// The low byte of current_attr, the one that reaches the screen.
inline uint8_t write_attr() { return static_cast<uint8_t>(screen_state.current_attr & 0xFF); }

// A byte in 0x80-0x9F or 0xE0-0xFF: the first half of a double-byte character
// unless it follows one (the DOS/V writers keep track of that).
inline bool is_first_half(uint8_t b) { return (b & 0xE0) == 0x80 || (b & 0xE0) == 0xE0; }

// A Shift-JIS lead byte, 0x81-0x9F or 0xE0-0xFC.
inline bool is_sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// A Shift-JIS trail byte, 0x40-0x7E or 0x80-0xFC.
inline bool is_sjis_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Whether cell p is in the last column.
inline bool in_last_column(long p, int columns) { return p % columns == columns - 1; }

// A run of cells.
struct CellRun {
    long first;
    long count;
};

// The part of [first, first + count) that lies in cells 0 .. cells - 1; a run
// wholly outside keeps its place at the nearer end with count 0.
inline CellRun clip_run(long first, long count, long cells) {
    long begin = std::clamp(first, 0L, cells);
    long end = std::clamp(first + std::max(count, 0L), begin, cells);
    return {begin, end - begin};
}

// Moves count cells of `size` bytes from cell `from` to cell `to` as memmove
// does, leaving out every cell whose source or destination lies outside the
// buffer of `cells` cells.
inline void move_cells(uint8_t* base, long cells, int size, long to, long from, long count) {
    if (base == nullptr || count <= 0) return;
    long skip = std::max({0L, -to, -from});
    long stop = std::min({count, cells - to, cells - from});
    if (stop <= skip) return;
    std::memmove(base + (to + skip) * size, base + (from + skip) * size,
                 static_cast<std::size_t>((stop - skip) * size));
}

// The scrolling area of a window, in cells: [start, end).
struct TermArea {
    long start;
    long end;
};

// Brings the window's writing position back onto the screen when it lies off
// it, and gives the window's area with its rows kept on the screen (at least
// one row). A window inside the screen is left as it is.
TermArea term_area(TermWindow& window, int columns, int last_row);
