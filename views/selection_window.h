// The list windows at the top of the screen: one picks an entry of a list,
// the other toggles a mark on each entry. Ten entries a page; while a window
// waits for a key the receive pump runs and the conversation goes on
// scrolling below it.
#pragma once

#include <cstdint>

// Entry rows of a page.
inline constexpr int SELECT_ROWS = 10;

// Shows the list (texts ended by a null pointer) under the title and returns
// the index of the entry chosen, or -1 for ESC.
int selection_window(const char* const* list, const char* title);

// Shows the list with a mark per entry (marks: 0 unmarked, else marked; the
// window writes 0 or 1) and lets the user toggle them. Returns 0 for Enter,
// -1 for ESC, or the code of the key of ending_keys (ended by 0; may be
// null) that closed it. The marks keep every change whatever the result.
int marking_window(const char* const* list, int16_t* marks, const uint16_t* ending_keys, const char* title);
