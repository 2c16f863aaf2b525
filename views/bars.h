// The title bar and the bottom bar, and the animations of the start and the
// end of a run around them.
#pragma once

#include <string>

// The title: the yellow and the red bar grow towards each other around row
// m, the banner between them waits for a key, and the five rows are blanked.
void show_title(int m);

// The yellow bar moves up to row 0 and the red bar down to row L - 3.
void open_curtain(int m);

// The title bar on the given row and the bottom bar on row L - 3.
void draw_bars(int title_row);

// The yellow bar moves down from the top and the red bar up from the bottom;
// they meet around the goodbye line. Returns the goodbye line's row.
int close_curtain();

// The goodbye line stays a moment; then both bars are wiped in white.
void wipe_goodbye(int c);

// Draws the title bar (on status_row) and the bottom bar again.
void redraw_bars();

// The bottom bar's text: the product line, 80 bytes.
const std::string& bottom_bar_text();
