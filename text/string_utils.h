// Byte-string routines shared by the subsystems: copying a field out of a
// received line, replacing a pattern, and normalising the blanks of member
// handles. All strings are NUL-terminated Shift-JIS bytes, handled byte by
// byte; no routine keeps state between calls.
#pragma once

#include <cstdint>

// Copies from src, skipping start - 1 bytes (none for 0 or 1), at most max
// bytes, stopping before the stop byte or NUL; terminates dest. Returns src.
const char* copy_field(char* dest, const char* src, uint8_t start, uint8_t max, char stop);

// Copies src to dest up to NUL or the stop byte, replacing every occurrence of
// pattern by repl (an abandoned partial match is not retried from its second
// byte). src and dest may be the same buffer. Returns the number of
// replacements, or -1 when the in-place copy cannot be allocated.
int replace_all(const char* src, const char* pattern, const char* repl, char* dest, char stop);

// Turns ideographic spaces into two blanks, then removes the blanks at the end.
char* trim_right(char* s);

// Turns ideographic spaces into two blanks, then removes the blanks at the start.
char* trim_left(char* s);

// Turns ideographic spaces into two blanks, then removes every blank.
void remove_blanks(char* s);
