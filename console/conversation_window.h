// The scrolling conversation area that received text is written into, and
// that every view takes rows from and gives back.
#pragma once

#include "console/term_window.h"

extern TermWindow conversation_window;

// The whole screen as the area, no reserves (tests).
void reset_conversation_window();
