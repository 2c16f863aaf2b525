// The pager: a text file shown in a window at the top of the screen while
// received text goes on scrolling in the shrunken conversation area below it.
#pragma once

#include <cstdint>
#include <string>

#include "views/view_state.h"

// One line of the file, as read (with its line end).
struct PagerLine {
    PagerLine* prev;
    std::string text;
    PagerLine* next;
};

// Looks for the file in the current directory, beside the program and in the
// installed data folder, reads it and opens a window of the wanted rows (1 to
// screen_last_row - 5) on it. A file that cannot be found or read is reported
// in an ERROR box that waits for a key, and the pager stays closed. 1 when it
// opened, else 0.
int pager_open(const char* name, int rows);
// Closes the window and repaints its rows from the line ring; 0 when closed.
int pager_close();
// 1 while the window is open.
int pager_is_open();
// Scrolls n lines towards the start of the file; 0 when it cannot.
int pager_back(int n);
// Scrolls n lines (1 to pager_rows) towards the end; 0 when it cannot.
int pager_forward(int n);
// One row less (down to one line of text); 0 when it cannot.
int pager_shrink();
// One row more (while rows and lines are left); 0 when it cannot.
int pager_grow();

// Back to the state at load (tests).
void reset_pager();
