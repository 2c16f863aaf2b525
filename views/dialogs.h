// The message box at the bottom of the conversation area, the yes/no
// question and the one-line prompt; every wait runs the receive pump.
#pragma once

#include <cstdint>

#include "views/view_state.h"

inline constexpr int BOX_PLAIN = 0;    // no prefix, white
inline constexpr int BOX_WARNING = 1;  // "Warning : ", yellow
inline constexpr int BOX_ERROR = 2;    // "ERROR : ", red

// Shows a message of the kind (another kind shows as plain); wait 0 leaves
// the box open, -1 waits for a key, n > 0 for a key or n seconds; the key is
// consumed. 1 when shown, 0 while another box is open.
int message_box(int kind, int wait, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Removes the box and gives the conversation area its rows back; 1 (also
// when no box is open, which changes nothing).
int close_message_box();
// Asks the question with " : (Y/N)"; 1 for yes, 0 for no.
int ask_yes_no(const char* question);
// Shows the prompt and edits a line in the bottom rows until Enter or ESC;
// buffer holds 3 x columns + 1 bytes, or is null for a new zeroed buffer of
// 256 bytes (3 x columns + 1 when that is more; the caller frees it with
// delete[]; std::bad_alloc when there is no memory). Returns the buffer,
// emptied before the editing began.
char* prompt_line(const char* prompt, char* buffer);

// Back to the state at load (tests).
void reset_dialogs();
