// The member table: the handles seen in the chat, most recent first, each
// with the number it came with and whether the member is in the room.
//
// At most 50 members; the used entries are contiguous from index 0 and the
// first null entry ends them. A new member goes in at index 0 and pushes the
// others up; when the table is full the oldest (index 49) falls out. Members
// are never removed otherwise: one who leaves stays with `present` 0.
#pragma once

#include <cstdint>

#include "receive/chat_state.h"
// Bytes of a handle that tell two members apart.
inline constexpr int HANDLE_BYTES = 12;

struct Member {
    char* name;        // heap copy of the handle as first seen, owned by the table
    int16_t number;    // the member number it was added with; not updated later
    int16_t present;   // 1 while taken to be in the room
    int16_t selected;  // 1 when the user chose it in the handle selection window
};

// The index of the first member whose handle equals the given one in its
// first 12 bytes (shorter handles compare whole); -1 when there is none.
int find_member(const char* handle);

// The number of used entries.
int member_count();

// Puts a new member at index 0 (selected 0), dropping the oldest when the
// table is full. In debug mode first prints the number, the count before the
// add and the handle at column 55 of row 0, between the two marks of
// debug_marks ("<>" prints "< %3d(%2d):%-12s >"). No memory ends the program
// (exit code 255).
void add_member(const char* handle, int16_t number, int16_t present, const char* debug_marks);

// Empties the table (tests).
void reset_member_table();
