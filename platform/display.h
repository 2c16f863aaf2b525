// What the renderer shows: the machine's screen as a grid of display cells,
// already decoded from the machine's own cell format (Shift-JIS or PC-98 JIS
// words, PC-98 or AT attributes) into Unicode characters and colours.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

enum DisplayFlags : uint8_t {
    DISPLAY_WIDE = 1,     // ch takes this cell and the next (whose ch is 0)
    DISPLAY_REVERSE = 2,  // foreground and background swapped
    DISPLAY_HIDDEN = 4,   // the character is not shown (PC-98 attribute bit 0 clear)
};

struct DisplayCell {
    char32_t ch = U' ';    // the character; 0 in the right half of a wide one
    char fallback = ' ';   // ASCII shown instead when the terminal cannot draw ch in its cells
    uint8_t fg = 7;        // colour 0..7 (black red green yellow blue magenta cyan white), +8 bright
    uint8_t bg = 0;        // the same for the background
    uint8_t flags = 0;     // DisplayFlags

    bool operator==(const DisplayCell&) const = default;
};

// A whole screen, row by row.
struct DisplayFrame {
    int columns = 0;
    int rows = 0;
    std::vector<DisplayCell> cells;  // rows x columns
    int cursor_column = 0;
    int cursor_row = 0;
    bool cursor_visible = false;

    DisplayCell& at(int column, int row) { return cells[static_cast<std::size_t>(row * columns + column)]; }
    const DisplayCell& at(int column, int row) const {
        return cells[static_cast<std::size_t>(row * columns + column)];
    }
};

}  // namespace platform
