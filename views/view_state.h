// The state of the views: the back-scroll pane, the message box, the line
// editor and the help pager, in one record that each view keeps its own
// fields of.
#pragma once

#include <cstdint>

struct LineNode;
struct PagerLine;

struct ViewState {
    // The back-scroll pane.
    // -1 while the pane is closed; else the row of its separator (its text rows
    // are 1 to back_rows - 1).
    int16_t back_rows = -1;
    // The node shown on the pane's first row.
    LineNode* bp_view = nullptr;
    // 1 while paste mode is on.
    int16_t paste_mode = 0;
    // The paste cursor: the node of the highlighted line.
    LineNode* bp_pas = nullptr;

    // The message box.
    // Rows of message text of the open box; 0 when none is open.
    int16_t box_lines = 0;
    // Set when a waiting box ran out of time.
    int16_t box_timed_out = 0;
    // The box's line: the kind's prefix and the formatted message.
    char box_text[257] = {};

    // The line editor.
    // The cursor's byte offset in the buffer edit_line last returned from.
    int16_t edit_cursor = 0;

    // The help pager: the lines of the file, and those shown.
    PagerLine* pager_head = nullptr;    // the first line of the file
    PagerLine* pager_tail = nullptr;    // the last line
    PagerLine* pager_top = nullptr;     // the line shown in row 1
    PagerLine* pager_bottom = nullptr;  // the line shown in row pager_rows - 1
    // The row of the window's separator line; the file's lines fill rows 1 to
    // pager_rows - 1. -1 while the pager is closed.
    int16_t pager_rows = -1;
    // The file's name as shown in the separator line (at most 21 bytes).
    char pager_name[22] = {};
    // Lines read at the last opening; shown on function key 2 in debug mode.
    int16_t pager_lines_read = 0;
};
extern ViewState view_state;

// Every view closed and its state as loaded (tests): the pager's lines are
// freed.
void reset_view_state();
