// The line of one run: opened at start-up from the command line's name (or
// LBN_LINE), watched for the end of a connection, closed on every way out.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

struct LineSession {
    // The line the serial driver drives, while one is open.
    std::unique_ptr<platform::SerialHardware> the_line;
    // The name of the line start-up opened or tried to open, as the ERROR
    // boxes show it; whether it is a connection (its carrier is the
    // connection).
    std::string line_shown_name;
    bool line_is_connection = false;
    // Set once the loss of the line has been shown, so it is shown once.
    bool line_loss_shown = false;
    // Why the line could not be opened at start-up (empty when it was).
    std::string line_error;
};
extern LineSession line_session;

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
