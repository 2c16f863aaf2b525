// The member window: the users of the OLT, as the host's user list last
// named them, two to a row at the top of the screen while the conversation
// goes on below.
//
// n users take n / 2 + n mod 2 rows from row 1 and the window keeps one row
// more, blank, between them and the conversation area, whose top reserve is
// the window's rows plus one. Each user shows as "%8s [%2d:%3d:%12s] (IDS)"
// with its ID, channel, number and handle, odd ones at column 0, even ones
// at column 40. Closing blanks the window's rows, gives the area its top
// reserve of 1 back and repaints the rows from the line ring. A list too long
// for the screen (more rows than L - 5) shows nothing, yet counts as open
// until it is closed, which then changes nothing on the screen.
#pragma once

#include <cstdint>

#include "automation/automation_state.h"

// Opens the window when it is closed and the user list is not empty: 1 when
// it was drawn, else 0.
int open_member_window();

// Closes the window: 1, or 0 when it was not open.
int close_member_window();

// Closed (tests).
void reset_member_window();
