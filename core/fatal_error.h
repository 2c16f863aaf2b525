// The fatal-error report, through which any subsystem may end the program.
#pragma once

// Shows the error screen (the banner, "ERROR: " and the message when one is
// given, the usage text), closes the line and the log, and ends the program
// with the exit code. It uses only the console streams and the console
// input, so it works before the screen is set up.
[[noreturn]] void fatal_error(const char* message, int code);

// Writes the lines (the list ends with an empty text) to the standard error
// stream, pausing for a key with "more" whenever the screen is full.
void write_paged_lines(const char* const* lines);
