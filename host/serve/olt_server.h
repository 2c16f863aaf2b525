// The standalone server of the simulated OLT host: one olt::Host, and every
// TCP client connected to it one user of that host.
//
// One thread serves everything with poll(): the listening socket, the
// clients, a wake-up pipe (stop(), SIGINT, SIGTERM) and the next thing due
// (the host's next event, a client's pace or time limit) as the time-out.
// Clients are assigned their ID and handle ("GUEST001", "ゲスト1"; the lowest
// number free). Sockets are non-blocking; each client's input is read in
// bounded chunks and its output is kept in a bounded buffer.
//
// No client can deny the others: beyond max_clients a client is told the
// room is full in one line and closed; a client that sends no line within
// first_line_ms of connecting, or nothing for idle_ms after that, is told so
// and closed; one client's lines reach the room at most at its rate (its
// input waits and the server stops reading it, so its own TCP window slows
// it); a client is dropped only when it stops reading (nothing of its
// waiting output taken for stall_ms), and while it reads slowly the host's
// output for it waits with the host, whose own bound then drops whole texts.
//
// A client speaks raw TCP until it sends a telnet IAC; from then on it is a
// telnet client: commands are removed from its data and answered, and IAC is
// doubled in what it is sent. We agree to BINARY and SUPPRESS-GO-AHEAD both
// ways and to ECHO on our side (the host does the echoing); everything else,
// the client's ECHO included, is refused, and a request is answered only when
// it changes an option, so negotiation is bounded. A raw client never sees an
// IAC it did not cause. Line ends go to the host as they come (it takes CR,
// LF and CR LF, and drops the NUL of telnet's CR NUL). A client whose session
// ended (/E) is closed once its last output is written.
//
// The limits run on the wall clock; the room's clock (the host's) runs
// time_scale times as fast, so a long stretch of chat can be had in less.
#pragma once

#include <memory>
#include <string>

#include "host/olt_host.h"

namespace platform {

inline constexpr char OLT_SERVER_DEFAULT_LISTEN[] = "127.0.0.1:2323";

inline constexpr int OLT_SERVER_MAX_CLIENTS = 100;  // the users the host takes

struct OltServerOptions {
    std::string listen = OLT_SERVER_DEFAULT_LISTEN;  // ADDR:PORT, [IPv6]:PORT; port 0: any free port
    bool allow_remote = false;                       // listen on an address that is not loopback
    olt::HostOptions host;
    int max_clients = 64;               // 1..OLT_SERVER_MAX_CLIENTS
    olt::Millis first_line_ms = 60000;  // a client must end its first line within this
    olt::Millis idle_ms = 3600000;      // a client that sends nothing for this long is closed; 0: never
    olt::Millis stall_ms = 60000;       // a client that takes nothing of its output for this long is dropped
    int lines_per_second = 10;          // one client's lines into the room, in bursts of as many
    int time_scale = 1;                 // the room's clock runs this many times as fast as the wall clock
};

class OltServer {
public:
    static constexpr std::size_t READ_CHUNK = 4096;          // read from one client per round
    static constexpr std::size_t OUTPUT_BOUND = 256 * 1024;  // taken from the host for a slow reader

    // bad_address: not ADDR:PORT, or a port beyond 65535.
    enum class Listen { ok, bad_address, refused_remote, failed };

    OltServer();
    ~OltServer();
    OltServer(const OltServer&) = delete;
    OltServer& operator=(const OltServer&) = delete;

    // Resolves the address and listens on it; anything but ok leaves a
    // sentence in error.
    Listen listen(const OltServerOptions& options, std::string& error);
    // The port listened on.
    int port() const;
    // Serves until stop() (or a signal, see run_olt_server); closes every
    // client at the end.
    void run();
    // Makes run() return; safe from any thread.
    void stop();
    // The clients connected now; safe from any thread.
    int clients() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Splits ADDR:PORT ([IPv6]:PORT) into the address and the port; false when
// the text is not of that form or the port is beyond 65535.
bool split_listen_address(const std::string& text, std::string& host, std::string& port);

// The server as a program: ignores SIGPIPE, starts the host's clock at the
// local time, listens, serves until SIGINT or SIGTERM. Its messages
// go to stderr. Returns the exit code: 0, 1 when it cannot listen, 2 for an
// address that is not ADDR:PORT or not loopback without allow_remote.
int run_olt_server(const OltServerOptions& options);

}  // namespace platform
