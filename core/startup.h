// Start-up and shutdown: bringing every subsystem into service in order, and
// taking them down again after the main loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console/term_window.h"
#include "platform/platform.h"

// The scrolling conversation area that received text is written into.
extern TermWindow conversation_window;

// The log file received text is appended to, and whether it is written.
extern std::unique_ptr<platform::OutputFile> log_file;
extern int16_t recording;

// The date and time at the end of start-up.
struct StartTime {
    int16_t year, month, day, hour, minute, second;
};
extern StartTime start_time;

// Why the line could not be opened at start-up (empty when it was).
extern std::string line_error;

// True while the line start-up opened is a connection (TCP, telnet, demo)
// that is gone: it could not be opened, it was lost or cut. Never for a
// serial line, nor with no line (/r).
bool line_connection_gone();

// Closes the serial driver and the line (the bytes still to send are lost).
void close_the_line();

// Closes the log file, if it is open; nothing is recorded afterwards.
void close_log();

// Runs the start-up steps; returns 1.
int startup();

// Runs the shutdown steps; returns 0.
int shutdown();

// Draws the title bar (on status_row) and the bottom bar again.
void redraw_bars();

// The bottom bar's text: the product line, 80 bytes.
const std::string& bottom_bar_text();
