// The one-line editor of the input line and the prompts.
#pragma once

#include <cstdint>

#include "views/view_state.h"

// Edits buf (NUL-terminated) from (x0, y0); the text grows to at most max - 2
// bytes and buf holds at least max + 1. Returns the key that ended the editing
// (Enter, ESC, TAB, a code above 255, or SHIFT/GRPH/CTRL with left or right)
// and leaves edit_cursor. A typed byte that does not fit is ignored; pasted
// text that does not fit is cut before the first character that does not,
// with the bell, and the rest of its line is dropped.
int edit_line(char* buf, int x0, int y0, int max);

// No cursor offset (tests).
void reset_line_editor();
