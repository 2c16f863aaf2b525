// The received-line store: the line now being received and the ring of
// completed lines that the back-scroll view reads.
#pragma once

#include <cstddef>
#include <cstdint>

// One line of the ring. `text` is null (never filled), a heap copy owned by
// the ring, or `line_buf` itself (the node at `back_top` once the ring has
// wrapped, so that a view shows the line being received).
struct LineNode {
    LineNode* prev;       // the older neighbour
    char* text;           // the line, or null
    uint16_t fill_count;  // lines stored in this node over time
    LineNode* next;       // the newer neighbour
};

// Received bytes a line holds before the next byte completes it.
inline constexpr int LINE_MAX_BYTES = 80;
// 81 bytes, or 80 and "\r\n", plus the terminator and a margin.
inline constexpr int LINE_BUF_SIZE = 88;

// The received-line store: the line being received, its flags, and the two
// ends of the ring of completed lines.
struct LineStore {
    char line_buf[LINE_BUF_SIZE] = {};  // the line being received, NUL-terminated
    int16_t line_len = 0;               // bytes in line_buf (0..80 while receiving)
    int16_t after_line = 0;             // 1 from a completed line until the next ordinary byte
    int16_t line_ready = 0;             // 1 only while the line watchers see a just completed line
    int16_t skip_lines = 0;             // completed lines the member watchers are to ignore
    LineNode* back_top = nullptr;       // the newest node: it receives the current line
    LineNode* back_tail = nullptr;      // the oldest node
};
extern LineStore line_store;

// Adds count ordinary bytes to the line being received, which stays
// NUL-terminated; line_len + count is at most LINE_MAX_BYTES.
void append_line_bytes(const char* bytes, int count);

// Builds the ring of `count` zeroed nodes (one when count < 2) and points
// back_top and back_tail at its first node. A ring built before is freed.
void build_line_ring(int count);

// Stores a heap copy of line_buf as the text of back_top. When the copy
// cannot be allocated the line is dropped: the node's text becomes null.
void store_line_copy();

// Counts the line in back_top and moves back_top on; back_tail moves on too
// when back_top reaches it, and the line-drop handler is then told.
void advance_back_top();

// Called when the ring drops its oldest line to make room: `dropped` is the
// node back_tail has just left (now back_top, still holding the old text
// until wrap_back_top). A view that shows lines of the ring registers one
// while it is open; one handler at a time, null for none.
using LineDropHandler = void (*)(LineNode* dropped);
void set_line_drop_handler(LineDropHandler handler);

// Once the ring has wrapped (the new back_top holds a text): frees that text
// unless it is line_buf, points the node at line_buf and empties line_buf.
void wrap_back_top();

// Where line copies come from: returns `size` bytes allocated as new char[],
// or null when there is no memory. Null puts back the default (tests).
using LineAllocator = char* (*)(std::size_t size);
void set_line_allocator(LineAllocator allocate);

// Frees the ring and every copy it owns, empties the current line and
// forgets the line-drop handler (tests).
void reset_line_ring();
