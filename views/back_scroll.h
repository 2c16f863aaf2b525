// The back-scroll pane: earlier received lines from the line ring, shown at
// the top of the screen while the conversation area below goes on scrolling;
// in paste mode a highlighted cursor line that can be handed to the input
// line.
#pragma once

#include <cstdint>

#include "views/view_state.h"

struct LineNode;

// Opens the pane with at most `rows` of the newest completed lines; 0 when it
// is open already or rows > screen_last_row - 5.
int open_back_scroll(int rows);
// Closes the pane (paste mode ends too) and repaints the rows it covered from
// the line ring; 0 when it is closed.
int close_back_scroll();
int back_scroll_is_open();
// n lines towards older or newer text; in paste mode the cursor moves
// instead. 0 when refused (the screen then stays as it was).
int back_scroll_up(int n);
int back_scroll_down(int n);
// Switches paste mode on (null) or off: then the text of the cursor's line as
// the ring stores it, line end included (valid until the ring reuses it).
const char* back_scroll_paste();
// One row shorter or taller (n must be 1); 0 when refused.
int shrink_back_scroll(int n);
int grow_back_scroll(int n);

// Back to the state at load (tests).
void reset_back_scroll();
