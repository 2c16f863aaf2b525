// The "demo" line's far end: the simulated OLT host, run in real time on a
// thread of its own on the peer end of the line's socket pair.
//
// The thread reads what the program sends, hands it to the host with the
// monotonic time, writes the host's output back and lets the host's members
// act when their next event is due; between these it sleeps in poll(). It
// ends when the program closes its end of the line (the line hardware is
// destroyed or hangs up), when the user ends the session with /E (the line is
// hung up once the host's last output is written), when stop_demo_hosts() is
// called, or at the normal end of the program; it is always joined. The
// program is the one user of the host, known by the login name ($USER) or
// else "GUEST".
#pragma once

#include <string>

#include "host/olt_host.h"

namespace platform {

class LineHardware;

// The average pause between two things the scripted members do on their own.
inline constexpr olt::Millis DEMO_MEAN_PAUSE_MS = 20000;

// The host options of the demo: lively, a seed from the time, the host's
// clock started at the local time.
olt::HostOptions demo_host_options();

// The user's 8-byte ID and 12-byte handle made from a login name: printable
// ASCII only (the ID upper case, letters and digits), cut to length; "GUEST"
// when nothing is left.
std::string demo_user_id(const char* login_or_null);
std::string demo_user_handle(const char* login_or_null);

// Takes the peer end of the demo line and starts the host on it. False when
// the line has no peer end (not a demo line, or taken already) or the thread
// cannot be started; then nothing runs.
bool start_demo_host(LineHardware& line, const olt::HostOptions& options = demo_host_options());

// Stops every running demo host and joins its thread.
void stop_demo_hosts();

// The demo hosts whose thread has not yet ended.
int demo_hosts_running();

}  // namespace platform
