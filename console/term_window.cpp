// The conversation area's margins, the run writer, and the area as the
// writers see it.
//
// `set_term_margins` follows its rule to the letter, comparing the row
// with the arguments it was given even when they are -1; a row the rule would
// leave off the screen is brought back onto it. The column stays while the
// row does, so a line half received when a view or box narrows or widens the
// area goes on where it stopped (brought onto the screen like the row); a
// row pulled into the new limits starts at column 0. `term_area` is the guard of
// both machines' term_putc: whatever a window holds, the cells it makes them
// touch lie on the screen, and a window that is on the screen is not changed.
// `term_write` hands a run to the run writer installed beside the table,
// which takes the screen's geometry and area once for the run; a table
// installed without one has its term_putc called for each byte.
#include "console/term_window.h"

#include <algorithm>

#include "console/machine.h"
#include "console/screen_machines.h"

void set_term_margins(TermWindow& window, int top, int bottom) {
    if (top != -1) window.top = static_cast<int16_t>(top);
    if (bottom != -1) window.bottom = static_cast<int16_t>(bottom);
    int last_row = screen_ops.screen_last_row();
    int row = window.row;
    if (row < top) row = top;
    if (last_row - bottom < row) row = last_row - bottom;
    row = std::clamp(row, 0, std::max(last_row, 0));
    int last_column = std::max(screen_ops.screen_columns() - 1, 0);
    window.col = static_cast<int16_t>(row != window.row ? 0 : std::clamp<int>(window.col, 0, last_column));
    window.row = static_cast<int16_t>(row);
}

void term_write(TermWindow& window, const char* bytes, std::size_t count) {
    if (screen_table.term_write != nullptr) {
        screen_table.term_write(window, bytes, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) screen_ops.term_putc(window, static_cast<uint8_t>(bytes[i]));
}

TermArea term_area(TermWindow& window, int columns, int last_row) {
    window.row = static_cast<int16_t>(std::clamp<int>(window.row, 0, last_row));
    window.col = static_cast<int16_t>(std::clamp<int>(window.col, 0, columns - 1));
    int top = std::clamp<int>(window.top, 0, last_row);
    int area_last = std::clamp(last_row - window.bottom, top, last_row);
    return {static_cast<long>(top) * columns, static_cast<long>(area_last + 1) * columns};
}
