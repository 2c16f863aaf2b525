// The kinds of line and how a name opens one.
//
// Each kind is a LineDevice on one non-blocking descriptor: a serial device
// in raw mode (8 data bits, no parity, no termios flow control, modem lines
// through TIOCMGET/TIOCMBIS/TIOCMBIC and their changes waited for with
// TIOCMIWAIT where the system has it, break through TIOCSBRK/TIOCCBRK), a TCP
// socket (the connection is the carrier; dropping ER hangs up), the same with
// telnet framing, or one end of a socket pair. Sockets never raise SIGPIPE. A
// name that cannot be opened gives an error text and no line; nothing else is
// touched.
#include "line/line_open.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "line/telnet.h"

namespace platform {
namespace {

constexpr int CONNECT_TIMEOUT_MS = 10000;
constexpr char TELNET_PORT[] = "23";

#ifdef MSG_NOSIGNAL
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

// Makes a descriptor non-blocking and close-on-exec.
void make_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// A LineDevice on one descriptor, read and written with read()/write().
class FdDevice : public LineDevice {
public:
    explicit FdDevice(int fd) : fd_(fd) {}
    ~FdDevice() override { FdDevice::close(); }
    int fd() const override { return fd_; }
    void close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    long read_some(uint8_t* bytes, std::size_t size) override {
        while (true) {
            ssize_t n = ::read(fd_, bytes, size);
            if (n > 0) return n;
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        }
    }
    long write_some(const uint8_t* bytes, std::size_t size) override {
        while (true) {
            ssize_t n = ::write(fd_, bytes, size);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
    }

protected:
    int fd_;
};

// The termios speed constant of a speed in bit/s; false when there is none.
bool speed_constant(long speed, speed_t& out) {
    static constexpr struct {
        long speed;
        speed_t constant;
    } SPEEDS[] = {{75, B75},       {150, B150},     {300, B300},     {600, B600},
                  {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                  {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
    for (const auto& s : SPEEDS) {
        if (s.speed == speed) {
            out = s.constant;
            return true;
        }
    }
    return false;
}

// A serial device. Where it has no modem lines (a pseudo-terminal), CS and CD
// read active and ER, RS and break change nothing.
class TtyDevice final : public FdDevice {
public:
    TtyDevice(int fd, const termios& settings, bool modem_lines)
        : FdDevice(fd), settings_(settings), has_modem_lines_(modem_lines) {}

    void set_speed(long speed) override {
        speed_t constant;
        if (!speed_constant(speed, constant)) return;
        cfsetispeed(&settings_, constant);
        cfsetospeed(&settings_, constant);
        tcsetattr(fd_, TCSANOW, &settings_);
    }

    // The 8251A mode byte: bits 2-3 character length, 4-5 parity, 6-7 stop bits.
    void write_mode(uint8_t mode) override {
        static constexpr tcflag_t SIZES[4] = {CS5, CS6, CS7, CS8};
        settings_.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
        settings_.c_cflag |= SIZES[(mode >> 2) & 3];
        if (mode & 0x10) settings_.c_cflag |= (mode & 0x20) ? PARENB : (PARENB | PARODD);
        if ((mode >> 6) >= 2) settings_.c_cflag |= CSTOPB;
        tcsetattr(fd_, TCSANOW, &settings_);
    }

    bool apply_command(uint8_t previous, uint8_t command, std::string&) override {
        uint8_t changed = first_command_ ? 0xFF : static_cast<uint8_t>(previous ^ command);
        first_command_ = false;
        if (has_modem_lines_) {
            if (changed & COMMAND_ER) set_line(TIOCM_DTR, command & COMMAND_ER);
            if (changed & COMMAND_RS) set_line(TIOCM_RTS, command & COMMAND_RS);
        }
        if (changed & COMMAND_BREAK) ::ioctl(fd_, (command & COMMAND_BREAK) ? TIOCSBRK : TIOCCBRK);
        return true;
    }

    uint8_t modem_lines() override {
        int bits = 0;
        if (!has_modem_lines_ || ::ioctl(fd_, TIOCMGET, &bits) != 0) return MODEM_CI;
        return static_cast<uint8_t>(((bits & TIOCM_CAR) ? 0 : MODEM_CD) |
                                    ((bits & TIOCM_CTS) ? 0 : MODEM_CS) |
                                    ((bits & TIOCM_RNG) ? 0 : MODEM_CI));
    }

    bool modem_lines_change_unseen() const override { return has_modem_lines_; }

    // TIOCMIWAIT where the system has it: CTS, CD, DSR or RI changed.
    bool wait_modem_change() override {
#ifdef TIOCMIWAIT
        return ::ioctl(fd_, TIOCMIWAIT, TIOCM_CTS | TIOCM_CAR | TIOCM_DSR | TIOCM_RNG) == 0 || errno == EINTR;
#else
        return false;
#endif
    }

private:
    void set_line(int line, bool on) { ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line); }

    termios settings_;
    bool has_modem_lines_;
    bool first_command_ = true;
};

// A stream socket: connected is the carrier and CS; dropping ER hangs up.
class SocketDevice : public FdDevice {
public:
    explicit SocketDevice(int fd, int peer_fd = -1) : FdDevice(fd), peer_fd_(peer_fd) {}
    ~SocketDevice() override {
        if (peer_fd_ >= 0) ::close(peer_fd_);
    }
    long write_some(const uint8_t* bytes, std::size_t size) override {
        while (true) {
            ssize_t n = ::send(fd_, bytes, size, SEND_FLAGS);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
    }
    bool apply_command(uint8_t previous, uint8_t command, std::string&) override {
        return !((previous & COMMAND_ER) && !(command & COMMAND_ER));
    }
    uint8_t modem_lines() override { return MODEM_CI; }
    int take_peer_fd() override {
        int fd = peer_fd_;
        peer_fd_ = -1;
        return fd;
    }

private:
    int peer_fd_;
};

// A TCP socket that speaks telnet.
class TelnetDevice final : public SocketDevice {
public:
    explicit TelnetDevice(int fd) : SocketDevice(fd) {}
    void start(std::string& send) override { telnet_.start(send); }
    void decode(const uint8_t* bytes, std::size_t length, std::string& data, std::string& send) override {
        telnet_.receive(bytes, length, data, send);
    }
    void encode(uint8_t byte, std::string& send) override { telnet_.encode(byte, send); }
    bool apply_command(uint8_t previous, uint8_t command, std::string& send) override {
        if ((command & COMMAND_BREAK) && !(previous & COMMAND_BREAK)) Telnet::encode_break(send);
        return SocketDevice::apply_command(previous, command, send);
    }

private:
    Telnet telnet_;
};

OpenedLine failure(const std::string& name, const std::string& why) { return {nullptr, name + ": " + why}; }

OpenedLine opened(std::unique_ptr<LineDevice> device) {
    return {std::make_unique<LineHardware>(std::move(device)), ""};
}

// serial:PATH
OpenedLine open_serial(const std::string& name, const std::string& path, long speed) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return failure(name, std::strerror(errno));
    make_nonblocking(fd);
    termios settings{};
    if (!::isatty(fd) || tcgetattr(fd, &settings) != 0) {
        ::close(fd);
        return failure(name, "not a serial device");
    }
    cfmakeraw(&settings);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | HUPCL);
#ifdef CRTSCTS
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    speed_t constant;
    if (speed_constant(speed, constant)) {
        cfsetispeed(&settings, constant);
        cfsetospeed(&settings, constant);
    }
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        int error = errno;
        ::close(fd);
        return failure(name, std::strerror(error));
    }
    int bits = 0;
    bool modem_lines = ::ioctl(fd, TIOCMGET, &bits) == 0;
    return opened(std::make_unique<TtyDevice>(fd, settings, modem_lines));
}

// Splits HOST:PORT (HOST may be [IPv6]); an absent port is default_port
// (null: the port is required). False when the text is not of that form.
bool split_host_port(const std::string& text, const char* default_port, std::string& host,
                     std::string& port) {
    std::size_t colon;
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find(']');
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        colon = close + 1;
        if (colon < text.size() && text[colon] != ':') return false;
    } else {
        colon = text.find(':');
        if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) return false;
        host = text.substr(0, colon);
    }
    if (colon < text.size()) {
        port = text.substr(colon + 1);
    } else if (default_port) {
        port = default_port;
    } else {
        return false;
    }
    return !host.empty() && !port.empty();
}

// Waits for a non-blocking connect; 0 or the error.
int finish_connect(int fd) {
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, CONNECT_TIMEOUT_MS);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

// Connects to host:port, trying each address; the socket, or -1 with why.
int connect_tcp(const std::string& host, const std::string& port, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found)) {
        why = ::gai_strerror(error);
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        make_nonblocking(fd);
        int error = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) error = finish_connect(fd);
        if (error) {
            why = std::strerror(error);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd >= 0) {
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#ifdef SO_NOSIGPIPE
        ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    }
    return fd;
}

// tcp:HOST:PORT and telnet:HOST[:PORT]
OpenedLine open_tcp(const std::string& name, const std::string& address, bool telnet) {
    std::string host, port;
    if (!split_host_port(address, telnet ? TELNET_PORT : nullptr, host, port)) {
        return failure(name, telnet ? "write telnet:HOST or telnet:HOST:PORT ([HOST] for IPv6)"
                                    : "write tcp:HOST:PORT ([HOST] for IPv6)");
    }
    std::string why;
    int fd = connect_tcp(host, port, why);
    if (fd < 0) return failure(name, why);
    if (telnet) return opened(std::make_unique<TelnetDevice>(fd));
    return opened(std::make_unique<SocketDevice>(fd));
}

// demo: a socket pair, the other end kept for the simulated host.
OpenedLine open_demo(const std::string& name) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return failure(name, std::strerror(errno));
    make_nonblocking(fds[0]);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
    int on = 1;
    ::setsockopt(fds[0], SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return opened(std::make_unique<SocketDevice>(fds[0], fds[1]));
}

// True when text starts with prefix; rest is what follows.
bool starts_with(const std::string& text, const char* prefix, std::string& rest) {
    std::size_t n = std::strlen(prefix);
    if (text.compare(0, n, prefix) != 0) return false;
    rest = text.substr(n);
    return true;
}

}  // namespace

namespace {

// Opens the line by the kind its name gives.
OpenedLine open_by_kind(const std::string& name, long speed) {
    std::string rest;
    if (name == "demo") return open_demo(name);
    if (starts_with(name, "serial:", rest) && !rest.empty()) return open_serial(name, rest, speed);
    if (starts_with(name, "tcp:", rest)) return open_tcp(name, rest, false);
    if (starts_with(name, "telnet:", rest)) return open_tcp(name, rest, true);
    return failure(name, "not a line; write demo, serial:PATH, tcp:HOST:PORT or telnet:HOST[:PORT]");
}

}  // namespace

// The opened line also becomes the one the idle wait wakes for.
OpenedLine open_line(const std::string& name, long speed) {
    OpenedLine line = open_by_kind(name, speed);
    if (line.hardware) set_idle_line(line.hardware.get());
    return line;
}

bool is_connection_line(const std::string& name) {
    return name == "demo" || name.starts_with("tcp:") || name.starts_with("telnet:");
}

std::string line_name(const char* argument_or_null) {
    if (argument_or_null) return argument_or_null;
    const char* variable = std::getenv("LBN_LINE");
    if (variable && *variable) return variable;
    return DEFAULT_LINE;
}

}  // namespace platform
