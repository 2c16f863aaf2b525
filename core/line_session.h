// The line of one run: opened at start-up from the command line's name (or
// LBN_LINE), watched for the end of a connection, closed on every way out.
#pragma once

#include "core/core_state.h"

// Opens the line named on the command line (or by LBN_LINE) and the serial
// driver on it, unless /r said to use none. A line that cannot be opened
// leaves the program without one, as with /r; the reason is kept in
// line_error and shown in an ERROR box.
void open_line_session();

// Registers the tick watcher that shows, once, that an open connection has
// ended.
void watch_line_loss_from_now();

// True while the line start-up opened is a connection (TCP, telnet, demo)
// that is gone: it could not be opened, it was lost or cut. Never for a
// serial line, nor with no line (/r).
bool line_connection_gone();

// Closes the serial driver and the line (the bytes still to send are lost).
void close_the_line();

// No line (tests).
void reset_line_session();
