// The main loop: the input line with its three modes and the history of sent
// lines, and the dispatch of the keys that end the editing.
#pragma once

#include <cstdint>

#include "core/core_state.h"

// Runs until the end of the program is confirmed; returns 0.
int main_loop();

// Inserts the text into the input line at the editor's cursor, leaving out
// its control bytes, as far as it fits without splitting a double-byte
// character; the rest of the line follows it.
void insert_at_cursor(const char* text);

// Back to the state at load (tests).
void reset_main_loop();
