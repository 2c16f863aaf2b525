// The lines of the ring on the screen's rows: how a view draws a stored line
// on a row of its own, and how it gives the conversation area back the rows
// it covered.
#pragma once

struct LineNode;

// Blanks the row in the current colour and draws the node's text at column 0
// as the receive pump drew it, a stored line end as the pump's mark; a null
// node or a node without text leaves the row blank.
void draw_ring_line(int row, const LineNode* node);

// The node whose line the conversation area shows on the row: back_top on
// the area's cursor row, each row above it one line further back. Null below
// the cursor row and above the oldest line the ring keeps.
const LineNode* line_for_row(int row);

// Repaints the rows last down to first with the lines that belong to them.
void repaint_conversation_rows(int first, int last);

// Opens a window over rows 0 .. rows - 1: when the conversation area has
// room below its cursor row, its rows move down below the window (and its
// cursor row with them); the area then starts below the window, and the
// window's rows are blank in white text.
void open_top_window(int rows);
