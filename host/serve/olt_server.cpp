// The simulated host's TCP server: sockets, the per-client telnet framing and
// the one poll() loop (see olt_server.h for what it guarantees).
//
// Each round of the loop lets the host act up to now, lets through what each
// client's pace allows, closes the clients past a time limit, moves the
// host's output of every user into that client's buffer (while it holds less
// than OUTPUT_BOUND) and writes what the socket takes, drops the clients that
// stopped reading or went away, then sleeps in poll() until a socket is
// ready, the wake-up pipe is written or the next thing is due. A client is
// read one chunk per round and only while none of its input waits, so a
// client that floods us cannot starve the others.
#include "host/serve/olt_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/serve/input_pace.h"
#include "host/serve/poll_timeout.h"
#include "host/serve/wall_clock_start.h"
#include "line/telnet.h"
#include "text/sjis_literal.h"

namespace platform {
namespace {

#ifdef MSG_NOSIGNAL
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;
#endif

constexpr int LISTEN_BACKLOG = 16;
// The kernel's send buffer of a client socket: with OUTPUT_BOUND, what a
// client that does not read can make us hold.
constexpr int SOCKET_BUFFER = 64 * 1024;
constexpr olt::Millis ACCEPT_PAUSE_MS = 1000;

// The lines a client is closed with.
const std::string ROOM_FULL_TEXT = "-------- ただいま満員です（"_sj;
const std::string ROOM_FULL_END = " 人）。しばらくしてから接続してください。\r\n"_sj;
const std::string SILENT_TEXT = "-------- 一定時間入力がなかったため切断します。\r\n"_sj;

// Makes a descriptor non-blocking and close-on-exec.
void make_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The server's side of one telnet connection: the receive parser, the option
// states and the encoding of data bytes.
class ServerTelnet {
public:
    // Bytes from the client: data to data, answers to send.
    void receive(const char* bytes, std::size_t length, std::string& data, std::string& send) {
        for (std::size_t i = 0; i < length; ++i) step(static_cast<uint8_t>(bytes[i]), data, send);
    }

    // Data bytes for the wire: IAC doubled; while our BINARY is off, a CR
    // that is not followed by LF is sent as CR NUL.
    void encode(const std::string& data, std::string& wire) const {
        bool binary = us_[TELNET_BINARY] == Side::yes;
        for (std::size_t i = 0; i < data.size(); ++i) {
            char c = data[i];
            wire.push_back(c);
            if (static_cast<uint8_t>(c) == TELNET_IAC) wire.push_back(c);
            if (c == '\r' && !binary && (i + 1 == data.size() || data[i + 1] != '\n')) wire.push_back('\0');
        }
    }

private:
    enum class State : uint8_t { ground, command, option, subnegotiation, subnegotiation_command };
    // An option of one side: off, on, or off with the client's request refused.
    enum class Side : uint8_t { no, yes, refused };

    static bool wanted_of_us(uint8_t option) {
        return option == TELNET_BINARY || option == TELNET_SGA || option == TELNET_ECHO;
    }
    static bool wanted_of_client(uint8_t option) { return option == TELNET_BINARY || option == TELNET_SGA; }

    static void answer(uint8_t verb, uint8_t option, std::string& send) {
        send.push_back(static_cast<char>(TELNET_IAC));
        send.push_back(static_cast<char>(verb));
        send.push_back(static_cast<char>(option));
    }

    void step(uint8_t byte, std::string& data, std::string& send) {
        switch (state_) {
            case State::ground:
                if (byte == TELNET_IAC) {
                    state_ = State::command;
                } else {
                    data.push_back(static_cast<char>(byte));
                }
                break;
            case State::command:
                state_ = State::ground;
                if (byte == TELNET_IAC) {
                    data.push_back(static_cast<char>(byte));
                } else if (byte >= TELNET_WILL && byte <= TELNET_DONT) {
                    verb_ = byte;
                    state_ = State::option;
                } else if (byte == TELNET_SB) {
                    state_ = State::subnegotiation;
                }  // any other command (NOP, GA, BRK, AYT, ...) is dropped
                break;
            case State::option:
                negotiate(verb_, byte, send);
                state_ = State::ground;
                break;
            case State::subnegotiation:
                if (byte == TELNET_IAC) state_ = State::subnegotiation_command;
                break;
            case State::subnegotiation_command:
                state_ = byte == TELNET_SE ? State::ground : State::subnegotiation;
                break;
        }
    }

    // A request of the client; answered only when it changes an option.
    void negotiate(uint8_t verb, uint8_t option, std::string& send) {
        Side& him = him_[option];
        Side& us = us_[option];
        switch (verb) {
            case TELNET_WILL:
                if (wanted_of_client(option) && him != Side::yes) {
                    him = Side::yes;
                    answer(TELNET_DO, option, send);
                } else if (!wanted_of_client(option) && him == Side::no) {
                    him = Side::refused;
                    answer(TELNET_DONT, option, send);
                }
                break;
            case TELNET_WONT:
                if (him == Side::yes) {
                    him = Side::no;
                    answer(TELNET_DONT, option, send);
                }
                break;
            case TELNET_DO:
                if (wanted_of_us(option) && us != Side::yes) {
                    us = Side::yes;
                    answer(TELNET_WILL, option, send);
                } else if (!wanted_of_us(option) && us == Side::no) {
                    us = Side::refused;
                    answer(TELNET_WONT, option, send);
                }
                break;
            case TELNET_DONT:
                if (us == Side::yes) {
                    us = Side::no;
                    answer(TELNET_WONT, option, send);
                }
                break;
        }
    }

    State state_ = State::ground;
    uint8_t verb_ = 0;
    Side us_[256] = {};
    Side him_[256] = {};
};

// One connected client. Its times are on the wall clock.
struct Client {
    explicit Client(int lines_per_second) : pace(lines_per_second) {}
    ~Client() {
        if (fd >= 0) ::close(fd);
    }

    int fd = -1;
    int number = 0;       // 1..max_clients, in its ID and handle
    int user = -1;        // its user of the host
    bool telnet = false;  // it has sent an IAC
    ServerTelnet negotiation;
    InputPace pace;              // its data on the way to the host
    bool ended_a_line = false;   // it has sent its first line
    olt::Millis connected = 0;   // when it was accepted
    olt::Millis last_heard = 0;  // when it last sent data
    olt::Millis last_taken = 0;  // when the socket last took output, or out was last empty
    std::string out;             // bytes for the wire not yet written
    bool closing = false;        // its session ended: dropped once out is written
    bool gone = false;           // to be dropped
};

// The client's ID and handle for its number.
std::string client_id(int number) {
    char id[24];  // room for any int
    std::snprintf(id, sizeof id, "GUEST%03d", number);
    return id;
}
std::string client_handle(int number) { return "ゲスト"_sj + std::to_string(number); }

// True for 127.0.0.0/8, ::1 and ::ffff:127.0.0.0/104.
bool is_loopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// The server run by run_olt_server, for the signal handler: stop() only
// writes to a pipe, which a signal handler may do.
std::atomic<OltServer*> signalled_server{nullptr};

extern "C" void on_stop_signal(int) {
    int saved = errno;
    if (OltServer* server = signalled_server.load()) server->stop();
    errno = saved;
}

// Writes a last line to a connection about to be closed, as far as the
// socket takes it at once, and ends our side of it.
void say_before_close(int fd, const std::string& line) {
    // Unread input would make the close a reset, which can lose the line;
    // what the socket holds now is read and dropped (a bounded amount).
    char drained[4096];
    for (int i = 0; i < 16 && ::read(fd, drained, sizeof drained) > 0; ++i) {
    }
    ssize_t sent;
    do {
        sent = ::send(fd, line.data(), line.size(), SEND_FLAGS);
    } while (sent < 0 && errno == EINTR);
    ::shutdown(fd, SHUT_WR);
}

}  // namespace

// Splits ADDR:PORT ([IPv6]:PORT); false when the text is not of that form
// or the port is beyond 65535.
bool split_listen_address(const std::string& text, std::string& host, std::string& port) {
    std::size_t colon;
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = text.find(':');
        if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return false;
        host = text.substr(0, colon);
    }
    port = text.substr(colon + 1);
    if (host.empty() || port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    return std::stol(port) <= 65535;
}

struct OltServer::State {
    int listen_fd = -1;
    int port = 0;
    int wake[2] = {-1, -1};
    OltServerOptions options;
    std::unique_ptr<olt::Host> host;
    std::vector<std::unique_ptr<Client>> clients;  // touched by run() only
    std::atomic<int> client_count{0};
    olt::Millis accept_paused_until = 0;  // out of descriptors: the listener rests until then
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    // The wall clock: milliseconds since listen().
    olt::Millis now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    }
    // The room's clock at a time of the wall clock.
    olt::Millis room(olt::Millis wall) const { return wall * options.time_scale; }
    // The wall clock's time at a time of the room's clock (the first one not before it).
    olt::Millis wall(olt::Millis room) const { return (room + options.time_scale - 1) / options.time_scale; }

    void accept_clients();
    void refuse(int fd);
    void read_client(Client& client, olt::Millis now);
    void pass_input(Client& client, olt::Millis now);
    void close_with(Client& client, const std::string& line);
    void enforce_limits(olt::Millis now);
    olt::Millis next_due(olt::Millis now) const;
    void flush_client(Client& client, olt::Millis now);
    void collect_output(olt::Millis now);
    bool drop_gone(olt::Millis now);
    void close_all();
};

// Tells a connection that finds the room full why, and closes it.
void OltServer::State::refuse(int fd) {
    say_before_close(fd, ROOM_FULL_TEXT + std::to_string(options.max_clients) + ROOM_FULL_END);
    ::close(fd);
}

// Takes the waiting connections; beyond max_clients they are told the room
// is full and closed at once.
void OltServer::State::accept_clients() {
    for (int taken = 0; taken < LISTEN_BACKLOG; ++taken) {
        int fd = ::accept(listen_fd, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR) continue;
            // Out of descriptors the connection stays waiting and the listener
            // readable: rest a while instead of polling it again at once.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                accept_paused_until = now() + ACCEPT_PAUSE_MS;
            return;  // EAGAIN, or an error of that one connection
        }
        make_nonblocking(fd);
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#ifdef SO_NOSIGPIPE
        ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
        int buffer = SOCKET_BUFFER;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        std::vector<bool> used(static_cast<std::size_t>(options.max_clients) + 1, false);
        for (const auto& c : clients) used[static_cast<std::size_t>(c->number)] = true;
        int number = 1;
        while (number <= options.max_clients && used[static_cast<std::size_t>(number)]) ++number;
        if (number > options.max_clients) {
            refuse(fd);
            continue;
        }
        olt::Millis wall_now = now();
        int user = host->connect(client_id(number), client_handle(number), room(wall_now));
        if (user < 0) {
            refuse(fd);
            continue;
        }
        auto client = std::make_unique<Client>(options.lines_per_second);
        client->fd = fd;
        client->number = number;
        client->user = user;
        client->connected = client->last_heard = client->last_taken = wall_now;
        clients.push_back(std::move(client));
        client_count = static_cast<int>(clients.size());
    }
}

// Reads one chunk from the client and lets through what its pace allows.
void OltServer::State::read_client(Client& client, olt::Millis now) {
    char bytes[READ_CHUNK];
    ssize_t n;
    do {
        n = ::read(client.fd, bytes, sizeof bytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        client.gone = true;
        return;
    }
    std::size_t length = static_cast<std::size_t>(n);
    std::string data;
    if (!client.telnet && std::memchr(bytes, TELNET_IAC, length)) client.telnet = true;
    if (client.telnet) {
        std::string answers;
        client.negotiation.receive(bytes, length, data, answers);
        if (client.out.empty()) client.last_taken = now;  // the stall is counted from here
        client.out += answers;
    } else {
        data.assign(bytes, length);
    }
    if (data.empty()) return;
    client.last_heard = now;
    client.pace.add(data);
    pass_input(client, now);
}

// Gives the host what the client's pace lets through now.
void OltServer::State::pass_input(Client& client, olt::Millis now) {
    bool line_ended = false;
    std::string passed = client.pace.take(now, line_ended);
    if (line_ended) client.ended_a_line = true;
    if (!passed.empty()) host->receive(client.user, passed, room(now));
}

// Sends the client a last line and drops it.
void OltServer::State::close_with(Client& client, const std::string& line) {
    if (client.telnet) {
        std::string wire;
        client.negotiation.encode(line, wire);
        client.out += wire;
    } else {
        client.out += line;
    }
    say_before_close(client.fd, client.out);
    client.out.clear();
    client.gone = true;
}

// Closes the clients that sent no line in time or nothing for too long, and
// drops those that stopped reading.
void OltServer::State::enforce_limits(olt::Millis now) {
    for (auto& c : clients) {
        if (c->gone) continue;
        if (!c->ended_a_line && now - c->connected >= options.first_line_ms) {
            close_with(*c, SILENT_TEXT);
        } else if (options.idle_ms > 0 && now - c->last_heard >= options.idle_ms) {
            close_with(*c, SILENT_TEXT);
        } else if (!c->out.empty() && now - c->last_taken >= options.stall_ms) {
            c->gone = true;
        }
    }
}

// The wall clock's time when something is next due: the host's next event,
// a client's pace or time limit; -1 for nothing.
olt::Millis OltServer::State::next_due(olt::Millis now) const {
    olt::Millis next = -1;
    auto consider = [&next](olt::Millis at) {
        if (at >= 0 && (next < 0 || at < next)) next = at;
    };
    olt::Millis room_next = host->next_event();
    if (room_next >= 0) consider(wall(room_next));
    if (now < accept_paused_until) consider(accept_paused_until);
    for (const auto& c : clients) {
        consider(c->pace.resume_at());
        if (!c->ended_a_line) consider(c->connected + options.first_line_ms);
        if (options.idle_ms > 0) consider(c->last_heard + options.idle_ms);
        if (!c->out.empty()) consider(c->last_taken + options.stall_ms);
    }
    return next;
}

// Writes what the socket takes; a client that cannot be written to is gone.
void OltServer::State::flush_client(Client& client, olt::Millis now) {
    while (!client.out.empty() && !client.gone) {
        ssize_t n = ::send(client.fd, client.out.data(), client.out.size(), SEND_FLAGS);
        if (n > 0) {
            client.out.erase(0, static_cast<std::size_t>(n));
            client.last_taken = now;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) client.gone = true;
            break;
        }
    }
}

// The host's output for every client that holds less than OUTPUT_BOUND,
// encoded and written as far as it goes (for one that holds more it waits
// with the host); a client whose session ended closes once its output is
// written.
void OltServer::State::collect_output(olt::Millis now) {
    for (auto& c : clients) {
        if (c->gone || c->out.size() >= OUTPUT_BOUND) continue;
        if (c->out.empty()) c->last_taken = now;
        std::string said = host->take_output(c->user);
        if (c->telnet) {
            c->negotiation.encode(said, c->out);
        } else {
            c->out += said;
        }
        if (host->finished(c->user)) c->closing = true;
        flush_client(*c, now);
        if (c->closing && c->out.empty()) c->gone = true;
    }
}

// Drops the clients that went away or overflowed, the host sees them leave;
// true when there were any.
bool OltServer::State::drop_gone(olt::Millis now) {
    for (auto& c : clients)
        if (c->gone) host->disconnect(c->user, room(now));
    std::size_t dropped = std::erase_if(clients, [](const std::unique_ptr<Client>& c) { return c->gone; });
    client_count = static_cast<int>(clients.size());
    return dropped > 0;
}

void OltServer::State::close_all() {
    clients.clear();
    client_count = 0;
}

OltServer::OltServer() : state_(std::make_unique<State>()) {
    if (::pipe(state_->wake) == 0) {
        for (int fd : state_->wake) make_nonblocking(fd);
    }
}

OltServer::~OltServer() {
    state_->close_all();
    if (state_->listen_fd >= 0) ::close(state_->listen_fd);
    for (int fd : state_->wake)
        if (fd >= 0) ::close(fd);
}

OltServer::Listen OltServer::listen(const OltServerOptions& options, std::string& error) {
    if (state_->wake[0] < 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return Listen::failed;
    }
    std::string host, port;
    if (!split_listen_address(options.listen, host, port)) {
        error = options.listen + ": write ADDR:PORT, the port 0 to 65535 ([ADDR]:PORT for IPv6)";
        return Listen::bad_address;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int failure = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found)) {
        error = options.listen + ": " + ::gai_strerror(failure);
        return Listen::failed;
    }
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (!options.allow_remote && !is_loopback(a->ai_addr)) {
            ::freeaddrinfo(found);
            error = options.listen + " is not a loopback address; give --allow-remote to listen on it";
            return Listen::refused_remote;
        }
    }
    error.clear();
    for (addrinfo* a = found; a && state_->listen_fd < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, LISTEN_BACKLOG) != 0) {
            error = std::strerror(errno);
            ::close(fd);
            continue;
        }
        make_nonblocking(fd);
        state_->listen_fd = fd;
    }
    ::freeaddrinfo(found);
    if (state_->listen_fd < 0) {
        error = options.listen + ": " + (error.empty() ? "no address to listen on" : error);
        return Listen::failed;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(state_->listen_fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        state_->port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                         : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    }
    state_->options = options;
    state_->options.max_clients = std::clamp(options.max_clients, 1, OLT_SERVER_MAX_CLIENTS);
    state_->options.time_scale = std::max(1, options.time_scale);
    state_->host = std::make_unique<olt::Host>(options.host);
    state_->start = std::chrono::steady_clock::now();
    return Listen::ok;
}

int OltServer::port() const { return state_->port; }

int OltServer::clients() const { return state_->client_count.load(); }

void OltServer::stop() {
    char byte = 's';
    while (::write(state_->wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

void OltServer::run() {
    State& s = *state_;
    if (s.listen_fd < 0 || !s.host) return;
    std::vector<pollfd> fds;
    while (true) {
        olt::Millis now = s.now();
        s.host->advance(s.room(now));
        for (auto& c : s.clients)
            if (!c->pace.empty()) s.pass_input(*c, now);
        s.enforce_limits(now);
        do {
            s.collect_output(now);  // the others see a dropped client leave
        } while (s.drop_gone(now));
        bool accepting = now >= s.accept_paused_until;
        fds.assign({{s.wake[0], POLLIN, 0}, {s.listen_fd, static_cast<short>(accepting ? POLLIN : 0), 0}});
        for (const auto& c : s.clients) {
            bool reading = !c->closing && c->pace.empty();
            short events = static_cast<short>((reading ? POLLIN : 0) | (c->out.empty() ? 0 : POLLOUT));
            fds.push_back({c->fd, events, 0});
        }
        int ready = ::poll(fds.data(), fds.size(), poll_timeout_until(s.next_due(now), now));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if (fds[0].revents) break;  // stop() or a signal
        // Clients accepted below are polled from the next round on.
        std::size_t polled = s.clients.size();
        now = s.now();
        for (std::size_t i = 0; i < polled; ++i) {
            Client& c = *s.clients[i];
            short events = fds[i + 2].revents;
            if (events & POLLOUT) s.flush_client(c, now);
            // A client that is closing or whose input waits is not read: a
            // hang-up ends it (else it would make poll() return at once).
            if ((c.closing || !c.pace.empty()) && (events & (POLLHUP | POLLERR))) c.gone = true;
            bool reading = !c.gone && !c.closing && c.pace.empty();
            if (reading && (events & (POLLIN | POLLHUP | POLLERR))) s.read_client(c, now);
        }
        if (fds[1].revents & POLLIN) s.accept_clients();
    }
    char drained[64];
    while (::read(s.wake[0], drained, sizeof drained) > 0) {
    }
    s.close_all();
}

int run_olt_server(const OltServerOptions& options) {
    ::signal(SIGPIPE, SIG_IGN);
    OltServerOptions adjusted = options;
    set_wall_clock_start(adjusted.host);

    OltServer server;
    std::string error;
    OltServer::Listen result = server.listen(adjusted, error);
    if (result != OltServer::Listen::ok) {
        std::fprintf(stderr, "lbn-olt-host: %s\n", error.c_str());
        return result == OltServer::Listen::failed ? 1 : 2;
    }
    std::fprintf(stderr, "lbn-olt-host: listening on %s (port %d); stop with Ctrl-C\n",
                 adjusted.listen.c_str(), server.port());

    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous_int {
    }, previous_term{};
    signalled_server = &server;
    ::sigaction(SIGINT, &action, &previous_int);
    ::sigaction(SIGTERM, &action, &previous_term);
    server.run();
    ::sigaction(SIGINT, &previous_int, nullptr);
    ::sigaction(SIGTERM, &previous_term, nullptr);
    signalled_server = nullptr;
    std::fprintf(stderr, "lbn-olt-host: stopped\n");
    return 0;
}

}  // namespace platform
