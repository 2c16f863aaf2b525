// The fatal-error report, through which any subsystem may end the program.
#pragma once

#include <string>

// Shows the error screen (the banner, "ERROR: " and the message when one is
// given, the usage text), closes the line and the log, and ends the program
// with the exit code. It uses only the console streams and the console
// input, so it works before the screen is set up.
[[noreturn]] void fatal_error(const char* message, int code);

// Where the error at hand lies (a line of the configuration file, the
// places searched for it): a fatal error raised while it is set shows it on
// a line of its own after the message. An empty text clears it.
void set_fatal_error_place(std::string place);

// Writes the lines (the list ends with an empty text) to the standard error
// stream, pausing for a key with "more" whenever the screen is full; the
// screen's first rows_taken rows already hold text.
void write_paged_lines(const char* const* lines, int rows_taken = 7);
