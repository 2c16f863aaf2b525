// Opening the line by its name.
//
//   serial:PATH           a serial device: raw mode, 8 data bits, no parity,
//                         termios flow control off; ER, RS, CS, CD, break are
//                         its DTR, RTS, CTS, DCD and break (a device without
//                         modem lines, such as a pseudo-terminal, has CS and
//                         CD always active)
//   tcp:HOST:PORT         a raw TCP connection; CD = connected, CS = connected
//                         (can write); dropping ER closes it
//   telnet:HOST[:PORT]    TCP (port 23 by default) with telnet negotiation;
//                         break is IAC BRK; dropping ER closes it
//   demo                  one end of a socket pair; the simulated host takes
//                         the other with LineHardware::take_peer_fd()
//
// A HOST that is an IPv6 address is written in brackets: tcp:[::1]:2323.
#pragma once

#include <memory>
#include <string>

#include "line/line_hardware.h"

namespace platform {

// The line by default, with no argument and no LBN_LINE.
inline constexpr char DEFAULT_LINE[] = "serial:/dev/ttyS0";

// The opened line, or why it could not be opened.
struct OpenedLine {
    std::unique_ptr<LineHardware> hardware;  // null when the line could not be opened
    std::string error;                       // then: a sentence for the ERROR box
};

// Opens the named line at speed bit/s (a serial device only; the driver sets
// it again with set_speed). A TCP connection is given 10 seconds.
OpenedLine open_line(const std::string& name, long speed);

// The line's name: the argument when given, else $LBN_LINE when set and not
// empty, else DEFAULT_LINE.
std::string line_name(const char* argument_or_null);

// True when the name is of a line whose carrier is a connection: demo, tcp:
// and telnet:.
bool is_connection_line(const std::string& name);

}  // namespace platform
