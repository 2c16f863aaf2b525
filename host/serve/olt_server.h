// The standalone server of the simulated OLT host: one olt::Host, and every
// TCP client connected to it one user of that host.
//
// One thread serves everything with poll(): the listening socket, the
// clients, a wake-up pipe (stop(), SIGINT, SIGTERM) and the host's next event
// as the time-out. Clients are assigned their ID and handle ("GUEST001",
// "ゲスト1"; the lowest number free). Sockets are non-blocking; each client's
// input is read in bounded chunks and its output is kept in a bounded buffer:
// a client whose buffer overflows (it does not read) is dropped, so it cannot
// stall the others.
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
#pragma once

#include <memory>
#include <string>

#include "host/olt_host.h"

namespace platform {

inline constexpr char OLT_SERVER_DEFAULT_LISTEN[] = "127.0.0.1:2323";

struct OltServerOptions {
    std::string listen = OLT_SERVER_DEFAULT_LISTEN;  // ADDR:PORT, [IPv6]:PORT; port 0: any free port
    bool allow_remote = false;                       // listen on an address that is not loopback
    olt::HostOptions host;
};

class OltServer {
public:
    static constexpr int MAX_CLIENTS = 64;
    static constexpr std::size_t READ_CHUNK = 4096;          // read from one client per round
    static constexpr std::size_t OUTPUT_BOUND = 256 * 1024;  // kept for a client that does not read

    enum class Listen { ok, refused_remote, failed };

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

// The server as a program: ignores SIGPIPE, starts the host's clock at the
// local time, listens, serves until SIGINT or SIGTERM. Its messages
// go to stderr. Returns the exit code: 0, 1 when it cannot listen, 2 for an
// address that is not loopback without allow_remote.
int run_olt_server(const OltServerOptions& options);

}  // namespace platform
