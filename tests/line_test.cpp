// The line backends: the telnet parser as byte scripts; opening lines by
// name; and the line hardware with its I/O thread against a real
// pseudo-terminal, a TCP listener on loopback, a scripted telnet peer and the
// demo socket pair, driven by the serial driver: a mebibyte each way with
// RS/CS flow control, a peer that hangs up, ER dropped, XOFF held, and no
// spinning while nothing can move.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "line/line_hardware.h"
#include "line/line_open.h"
#include "line/telnet.h"
#include "serial/serial_port.h"
#include "tests/fakes.h"

namespace {

using platform::LineHardware;
using platform::Telnet;

// IAC verb option.
std::string cmd(uint8_t verb, uint8_t option) {
    return {static_cast<char>(platform::TELNET_IAC), static_cast<char>(verb), static_cast<char>(option)};
}
std::string will(uint8_t o) { return cmd(platform::TELNET_WILL, o); }
std::string wont(uint8_t o) { return cmd(platform::TELNET_WONT, o); }
std::string do_(uint8_t o) { return cmd(platform::TELNET_DO, o); }
std::string dont(uint8_t o) { return cmd(platform::TELNET_DONT, o); }
std::string iac(uint8_t command) { return {'\xff', static_cast<char>(command)}; }

constexpr uint8_t BINARY = platform::TELNET_BINARY;
constexpr uint8_t ECHO = platform::TELNET_ECHO;
constexpr uint8_t SGA = platform::TELNET_SGA;
constexpr uint8_t TTYPE = 24;
constexpr uint8_t NAWS = 31;

const std::string OUR_REQUESTS = will(BINARY) + do_(BINARY) + will(SGA) + do_(SGA);

// Feeds a script in chunks of chunk bytes (0: at once).
void feed(Telnet& t, const std::string& in, std::size_t chunk, std::string& data, std::string& send) {
    std::size_t step = chunk ? chunk : in.size();
    for (std::size_t i = 0; i < in.size(); i += step) {
        std::size_t n = std::min(step, in.size() - i);
        t.receive(reinterpret_cast<const uint8_t*>(in.data() + i), n, data, send);
    }
}

TEST(TelnetParser, ScriptsGiveTheirDataAndAnswersInAnyChunks) {
    struct Case {
        const char* name;
        bool started;  // we sent our requests first
        std::string in;
        std::string data;
        std::string answers;
    };
    const Case cases[] = {
        {"text passes", false, "hello\r\n", "hello\r\n", ""},
        {"IAC IAC is 0xFF", false,
         "a\xff\xff"
         "b",
         "a\xff"
         "b",
         ""},
        {"NVT: CR NUL is a bare CR", false, std::string("a\r\0b\r\r\0", 7), "a\rb\r\r", ""},
        {"NVT: other NULs are data", false, std::string("\0x\n\0", 4), std::string("\0x\n\0", 4), ""},
        {"a NUL after CR and a command is data", false,
         "\r" + iac(platform::TELNET_NOP) + std::string(1, '\0'), std::string("\r\0", 2), ""},
        {"commands are swallowed", false,
         "a" + iac(platform::TELNET_NOP) + iac(platform::TELNET_GA) + iac(platform::TELNET_BRK) + iac(246) +
             iac(242) + iac('Q') + iac(platform::TELNET_SE) + "b",
         "ab", ""},
        {"subnegotiation is swallowed, IAC IAC and IAC x inside", false,
         "a" + iac(platform::TELNET_SB) +
             "\x18\x01"
             "x\xff\xffy\xff"
             "Q" +
             iac(platform::TELNET_SE) + "b",
         "ab", ""},
        {"SE alone inside a subnegotiation does not end it", false,
         iac(platform::TELNET_SB) + "\x18\xf0z" + iac(platform::TELNET_SE) + "c", "c", ""},
        {"the peer's ECHO is accepted", false, will(ECHO), "", do_(ECHO)},
        {"our ECHO is refused", false, do_(ECHO), "", wont(ECHO)},
        {"other options are refused once", false, will(TTYPE) + will(TTYPE) + do_(NAWS) + do_(NAWS), "",
         dont(TTYPE) + wont(NAWS)},
        {"a refusal taken back may be asked again", false, will(TTYPE) + wont(TTYPE) + will(TTYPE), "",
         dont(TTYPE) + dont(TTYPE)},
        {"unasked BINARY and SGA are agreed to", false, will(BINARY) + do_(SGA), "", do_(BINARY) + will(SGA)},
        {"turning off what is on is acknowledged once", false, will(SGA) + wont(SGA) + wont(SGA), "",
         do_(SGA) + dont(SGA)},
        {"WONT for what is off is not answered", false, wont(TTYPE) + dont(TTYPE), "", ""},
        {"answers to our requests are not answered", true, do_(BINARY) + will(BINARY) + do_(SGA) + will(SGA),
         "", ""},
        {"refusals of our requests are not answered", true,
         dont(BINARY) + wont(BINARY) + dont(SGA) + wont(SGA), "", ""},
        {"binary data is exact", true, will(BINARY) + std::string("\r\0\xff\xff\r\n", 6),
         std::string("\r\0\xff\r\n", 5), ""},
        {"option 255", false, will(255) + "x", "x", dont(255)},
        {"a sequence cut off at the end gives nothing", false, "z" + iac(platform::TELNET_WILL), "z", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t chunk : {0, 1, 2}) {
            SCOPED_TRACE(chunk);
            Telnet t;
            std::string start, data, send;
            if (c.started) t.start(start);
            feed(t, c.in, chunk, data, send);
            EXPECT_EQ(data, c.data);
            EXPECT_EQ(send, c.answers);
        }
    }
}

TEST(TelnetParser, StartAsksForBinaryAndSuppressGoAheadBothWays) {
    Telnet t;
    std::string send;
    t.start(send);
    EXPECT_EQ(send, OUR_REQUESTS);
    EXPECT_FALSE(t.send_binary());
    std::string data;
    feed(t, do_(BINARY) + will(BINARY) + will(ECHO), 0, data, send);
    EXPECT_TRUE(t.send_binary());
    EXPECT_TRUE(t.receive_binary());
    EXPECT_TRUE(t.remote_echo());
}

TEST(TelnetParser, APeerThatFlipsOptionsGetsOneAnswerPerChange) {
    Telnet t;
    std::string start, data, send;
    t.start(start);
    std::string storm;
    for (int i = 0; i < 1000; ++i)
        storm += will(BINARY) + wont(BINARY) + will(TTYPE) + do_(ECHO) + dont(ECHO);
    feed(t, storm, 7, data, send);
    // BINARY: the first WILL answers our DO; every later WILL and WONT is a
    // change, answered once. TTYPE: refused once and asked again without
    // being taken back. ECHO: refused each time it was taken back and asked again.
    std::string expected = dont(BINARY) + dont(TTYPE) + wont(ECHO);
    for (int i = 1; i < 1000; ++i) expected += do_(BINARY) + dont(BINARY) + wont(ECHO);
    EXPECT_EQ(send, expected);
    EXPECT_LE(send.size(), storm.size());
    EXPECT_EQ(data, "");
}

TEST(TelnetParser, EncodesIacDoubledAndCrByTheBinaryState) {
    Telnet nvt;
    std::string wire;
    for (char c : std::string("a\r\n\xff")) nvt.encode(static_cast<uint8_t>(c), wire);
    EXPECT_EQ(wire, std::string("a\r\0\n\xff\xff", 6));

    Telnet binary;
    std::string start, data, send;
    binary.start(start);
    feed(binary, do_(BINARY), 0, data, send);
    wire.clear();
    for (char c : std::string("\r\0\xff", 3)) binary.encode(static_cast<uint8_t>(c), wire);
    EXPECT_EQ(wire, std::string("\r\0\xff\xff", 4));

    wire.clear();
    Telnet::encode_break(wire);
    EXPECT_EQ(wire, iac(platform::TELNET_BRK));
}

TEST(LineOpen, NamesThatCannotBeOpenedSayWhy) {
    struct Case {
        std::string name;
        std::string says;
    };
    const Case cases[] = {
        {"modem", "modem: not a line"},
        {"serial:", "serial:: not a line"},
        {"serial:/nonexistent/tty", "serial:/nonexistent/tty: No such file or directory"},
        {"serial:/dev/null", "serial:/dev/null: not a serial device"},
        {"tcp:127.0.0.1", "tcp:127.0.0.1: write tcp:HOST:PORT"},
        {"tcp::23", "tcp::23: write tcp:HOST:PORT"},
        {"tcp:::1:23", "tcp:::1:23: write tcp:HOST:PORT"},
        {"telnet:[::1", "telnet:[::1: write telnet:HOST"},
        {"tcp:127.0.0.1:1", "tcp:127.0.0.1:1: Connection refused"},
    };
    for (const Case& c : cases) {
        platform::OpenedLine line = platform::open_line(c.name, 9600);
        EXPECT_EQ(line.hardware, nullptr) << c.name;
        EXPECT_EQ(line.error.substr(0, c.says.size()), c.says);
    }
}

TEST(LineOpen, TheNameComesFromTheArgumentThenLbnLineThenTheDefault) {
    const char* saved = std::getenv("LBN_LINE");
    std::string kept = saved ? saved : "";
    setenv("LBN_LINE", "tcp:h:1", 1);
    EXPECT_EQ(platform::line_name("demo"), "demo");
    EXPECT_EQ(platform::line_name(nullptr), "tcp:h:1");
    setenv("LBN_LINE", "", 1);
    EXPECT_EQ(platform::line_name(nullptr), "serial:/dev/ttyS0");
    unsetenv("LBN_LINE");
    EXPECT_EQ(platform::line_name(nullptr), "serial:/dev/ttyS0");
    if (saved) setenv("LBN_LINE", kept.c_str(), 1);
}

// ---------------------------------------------------------------------------
// The hardware on real descriptors.

using Clock = std::chrono::steady_clock;

// Writes everything to a blocking descriptor; false when it broke.
bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads what comes within timeout_ms; empty at the end or on time-out.
std::string read_some(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return "";
    char buf[65536];
    ssize_t n = ::read(fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

// True when the descriptor reads end of file within timeout_ms.
bool reads_end(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char c;
    return ::read(fd, &c, 1) <= 0;
}

// The processor time the whole process has used.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The processor time used while the test thread sleeps for 200 ms: a thread
// that spins uses about as much as that; a blocked one, nearly none.
double cpu_while_idle() {
    double before = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return cpu_seconds() - before;
}
constexpr double IDLE_CPU_LIMIT = 0.04;

// A TCP listener on 127.0.0.1.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), length) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            ADD_FAILURE() << "no listener: " << std::strerror(errno);
        }
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd_); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    int accept() { return ::accept(fd_, nullptr, nullptr); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A pseudo-terminal: the test holds the master, the line opens the slave.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ADD_FAILURE() << "no pty";
        slave = ::ptsname(master);
    }
};

// What the peer's side of the wire looks like for one kind of line.
struct Wire {
    std::function<std::string(const std::string&)> encode;  // data → bytes on the wire
    std::function<void(char, std::string&)> decode;         // one byte off the wire → data
};

std::string as_is(const std::string& s) { return s; }

Wire plain_wire() {
    return {as_is, [](char c, std::string& data) { data.push_back(c); }};
}

// The scripted telnet peer's view: its data with IAC doubled; what it reads
// has IAC IAC made 0xFF and every command (IAC x, IAC verb option) dropped.
Wire telnet_wire() {
    auto encode = [](const std::string& s) {
        std::string out;
        for (char c : s) {
            out.push_back(c);
            if (c == '\xff') out.push_back(c);
        }
        return out;
    };
    auto state = std::make_shared<int>(0);  // 0 data, 1 after IAC, 2 before the option byte
    auto decode = [state](char c, std::string& data) {
        uint8_t b = static_cast<uint8_t>(c);
        if (*state == 2) {
            *state = 0;
        } else if (*state == 1) {
            *state = b == 0xFF ? 0 : (b >= platform::TELNET_WILL ? 2 : 0);
            if (b == 0xFF) data.push_back(c);
        } else if (b == 0xFF) {
            *state = 1;
        } else {
            data.push_back(c);
        }
    };
    return {encode, decode};
}

// A mebibyte of every byte value, in an order that is not a short cycle.
std::string test_data(unsigned seed) {
    std::mt19937 random(seed);
    std::string s(1 << 20, '\0');
    for (char& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
}

// The minimal handler of the hardware-level tests: counts its passes, takes
// a received byte (or, with run_max set, a run of up to that many) only when
// told to.
struct CountingHandler {
    static inline LineHardware* hw = nullptr;
    static inline std::atomic<int> passes{0};
    static inline std::atomic<bool> take{true};
    static inline int run_max = 0;
    static inline std::string taken;      // written in the pass, read after a wait
    static inline std::vector<int> runs;  // the length of each run taken
    static void pass() {
        ++passes;
        if (take && run_max > 0) {
            uint8_t bytes[64];
            int n = hw->read_run(bytes, run_max);
            if (n > 0) runs.push_back(n);
            taken.append(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(n));
        } else if (take && (hw->status() & platform::STATUS_RX_READY)) {
            taken.push_back(static_cast<char>(hw->read_data()));
        }
    }
};

// What the counting handler has taken once it has n bytes (or after 5 s).
std::string taken_within(LineHardware& hw, std::size_t n) {
    auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until) {
        {
            platform::InterruptsDisabled guard(hw);  // the pass writes taken under this lock
            if (CountingHandler::taken.size() >= n) return CountingHandler::taken;
        }
        hw.wait_received(100);
        hw.clear_received();
    }
    platform::InterruptsDisabled guard(hw);
    return CountingHandler::taken;
}

// Waits (at most 5 s) until the counting handler has made n passes.
void wait_for_passes(int n) {
    auto until = Clock::now() + std::chrono::seconds(5);
    while (CountingHandler::passes < n && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class LineThreaded : public ::testing::Test {
protected:
    void SetUp() override {
        reset_serial_port();
        CountingHandler::passes = 0;
        CountingHandler::take = true;
        CountingHandler::run_max = 0;
        CountingHandler::taken.clear();
        CountingHandler::runs.clear();
    }
    void TearDown() override {
        if (line.hardware) {
            serial_close();
            line.hardware->set_handler(nullptr);
        }
        reset_serial_port();
        line.hardware.reset();
        for (int fd : peer_fds) ::close(fd);
    }

    // Opens the named line; fails the test when it cannot.
    LineHardware& open(const std::string& name) {
        line = platform::open_line(name, 9600);
        if (!line.hardware) ADD_FAILURE() << line.error;
        return *line.hardware;
    }

    // Opens the line and the serial driver on it.
    LineHardware& open_driver(const std::string& name, uint8_t flow) {
        LineHardware& hw = open(name);
        serial_attach(&hw, nullptr);
        serial_open(LineParams{flow, 3, 0, 0, 0, 0, 0}, 7);
        return hw;
    }

    // The peer's end of each kind of line, opened through the line's name.
    int open_peer(const std::string& kind, uint8_t flow) {
        int fd = -1;
        if (kind == "pty") {
            Pty pty;
            fd = pty.master;
            open_driver("serial:" + pty.slave, flow);
        } else if (kind == "demo") {
            fd = open_driver("demo", flow).take_peer_fd();
        } else {
            Listener listener;
            std::thread dial([&] { open_driver(kind + ":" + listener.address(), flow); });
            fd = listener.accept();
            dial.join();
        }
        peer_fds.push_back(fd);
        return fd;
    }

    // The driver's rx_held and tx_held, read under the lock.
    bool peer_stopped() {
        platform::InterruptsDisabled guard(*line.hardware);
        return serial_port.rx_held != 0;
    }
    bool peer_held_us() {
        platform::InterruptsDisabled guard(*line.hardware);
        return serial_port.tx_held != 0;
    }

    // Sends ours through the driver while the peer sends theirs, each side
    // reading at once; now and then the receive ring is left to fill until
    // the driver stops the peer. Returns what the driver received; what the
    // peer received is in peer_received.
    std::string transfer(int peer, const Wire& wire, const std::string& ours, const std::string& theirs) {
        LineHardware& hw = *line.hardware;
        std::thread writer([&] { write_all(peer, wire.encode(theirs)); });
        std::thread reader([&] {
            while (peer_received.size() < ours.size()) {
                std::string bytes = read_some(peer, 10000);
                if (bytes.empty()) break;
                for (char c : bytes) wire.decode(c, peer_received);
            }
        });
        std::string got;
        std::size_t sent = 0;
        bool filling = false;
        auto last_move = Clock::now();  // a transfer that stalls for 10 s has lost bytes
        while ((got.size() < theirs.size() || sent < ours.size()) &&
               Clock::now() - last_move < std::chrono::seconds(10)) {
            hw.clear_received();
            bool moved = false;
            while (sent < ours.size() && serial_put(static_cast<uint8_t>(ours[sent]), 0)) {
                ++sent;
                moved = true;
            }
            if (filling) {
                if (peer_stopped()) {
                    ++stops;
                    filling = false;
                }
            } else {
                uint8_t b;
                while (!filling && serial_get(&b)) {
                    got.push_back(static_cast<char>(b));
                    moved = true;
                    filling = got.size() % (128 * 1024) == 0 && got.size() < theirs.size();
                }
            }
            if (moved) last_move = Clock::now();
            if (!moved) hw.wait_received(2);
        }
        for (auto until = Clock::now() + std::chrono::seconds(3);
             got.size() < theirs.size() && Clock::now() < until;) {
            uint8_t b;  // stalled: take what still comes, so that the peer's writer can finish
            while (serial_get(&b)) got.push_back(static_cast<char>(b));
            hw.wait_received(10);
        }
        if (got.size() < theirs.size()) ::shutdown(peer, SHUT_RDWR);
        writer.join();
        reader.join();
        return got;
    }

    FakeMachine machine;
    platform::OpenedLine line;
    std::vector<int> peer_fds;
    std::string peer_received;
    int stops = 0;
};

// The scripted telnet server's opening: it agrees to our requests, offers
// ECHO and asks for terminal types; it starts its data once our answers to
// those (DO ECHO, WONT TTYPE) have come.
void telnet_greeting(int peer) {
    std::string seen;
    auto until = Clock::now() + std::chrono::seconds(10);
    while (seen.find(OUR_REQUESTS) == std::string::npos && Clock::now() < until) seen += read_some(peer, 100);
    ASSERT_NE(seen.find(OUR_REQUESTS), std::string::npos);
    write_all(peer, do_(BINARY) + will(BINARY) + do_(SGA) + will(SGA) + will(ECHO) + do_(TTYPE));
    seen.clear();
    while (seen.size() < 6 && Clock::now() < until) seen += read_some(peer, 100);
    EXPECT_EQ(seen, do_(ECHO) + wont(TTYPE));
}

class LineThreadedKinds : public LineThreaded, public ::testing::WithParamInterface<const char*> {};

TEST_P(LineThreadedKinds, AMebibyteEachWayArrivesWholeWithRsCsFlowControl) {
    std::string kind = GetParam();
    int peer = open_peer(kind, FLOW_RS_CS);
    ASSERT_GE(peer, 0);
    if (kind == "telnet") telnet_greeting(peer);
    std::string ours = test_data(1), theirs = test_data(2);
    std::string got = transfer(peer, kind == "telnet" ? telnet_wire() : plain_wire(), ours, theirs);
    EXPECT_EQ(got.size(), theirs.size());
    EXPECT_TRUE(got == theirs) << "the received bytes differ";
    EXPECT_EQ(peer_received.size(), ours.size());
    EXPECT_TRUE(peer_received == ours) << "the sent bytes differ";
    EXPECT_EQ(stops, 7) << "the peer was not stopped by RS each time the ring filled";
    EXPECT_EQ(serial_cd(), 1);
}

TEST_P(LineThreadedKinds, APeerThatHangsUpDropsTheCarrierAndNothingSpins) {
    std::string kind = GetParam();
    int peer = open_peer(kind, FLOW_RS_CS);
    ASSERT_GE(peer, 0);
    LineHardware& hw = *line.hardware;
    if (kind == "telnet") telnet_greeting(peer);
    EXPECT_EQ(serial_cd(), 1);
    write_all(peer, "bye");
    std::string got;
    uint8_t b;
    while (got.size() < 3 && hw.wait_received(5000)) {
        hw.clear_received();
        while (serial_get(&b)) got.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(got, "bye");
    serial_put('x', 0);  // a byte queued to send as the line goes
    ::close(peer);
    peer_fds.clear();
    auto until = Clock::now() + std::chrono::seconds(10);
    while (serial_cd() && Clock::now() < until) hw.wait_received(100);
    EXPECT_EQ(serial_cd(), 0);
    EXPECT_FALSE(hw.connected());
    EXPECT_TRUE(hw.modem_status() & platform::MODEM_CD);
    EXPECT_TRUE(hw.wait_received(0)) << "the loss is signalled to the receive pump";
    // A sender is never left waiting for a lost line: queued bytes drain away.
    auto tx_waiting = [&] {
        hw.lock();
        int n = serial_port.tx_count;
        hw.unlock();
        return n;
    };
    serial_send_string(std::string(3000, 'y').c_str(), 0);
    until = Clock::now() + std::chrono::seconds(10);
    while (tx_waiting() > 0 && Clock::now() < until) hw.wait_received(10);
    EXPECT_EQ(tx_waiting(), 0);
    EXPECT_LT(cpu_while_idle(), IDLE_CPU_LIMIT);
}

INSTANTIATE_TEST_SUITE_P(Line, LineThreadedKinds, ::testing::Values("pty", "tcp", "telnet", "demo"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// A burst from a peer that sends as fast as the line takes it, while the
// driver's side now and then leaves its receive ring to fill: until the ring
// is full, or (RS/CS) until the driver has stopped the peer, or (XON/XOFF)
// until the peer, which finishes the 32 KiB it is writing before it obeys an
// XOFF, has stopped. Every byte must arrive, in order, in every flow mode.
struct BurstCase {
    const char* kind;
    uint8_t flow;
};

class LineThreadedBurst : public LineThreaded, public ::testing::WithParamInterface<BurstCase> {
protected:
    static constexpr std::size_t PEER_CHUNK = 32 * 1024;  // written at once, between looks for XOFF

    // Sends the stream in chunks; in XON/XOFF mode a chunk starts only while
    // the peer has not been stopped.
    void send_burst(int peer, const std::string& wire_bytes, bool obey_xoff) {
        for (std::size_t at = 0; at < wire_bytes.size() && !abandon; at += PEER_CHUNK) {
            if (obey_xoff) {
                std::unique_lock<std::mutex> lock(peer_mutex);
                if (xoffed) idle = true;
                peer_changed.wait(lock, [&] { return !xoffed || abandon; });
                idle = false;
            }
            if (!write_all(peer, wire_bytes.substr(at, PEER_CHUNK))) break;
        }
        writer_done = true;
    }

    // Reads what the driver sends the peer: XOFF stops the writer, XON lets it go on.
    void watch_flow_bytes(int peer) {
        while (!abandon) {
            std::string bytes = read_some(peer, 100);
            std::lock_guard<std::mutex> lock(peer_mutex);
            for (char c : bytes) {
                if (c == XOFF) ++xoffs_seen;
                if (c == XON) ++xons_seen;
                if (c == XOFF || c == XON) xoffed = c == XOFF;
            }
            peer_changed.notify_all();
        }
    }

    // True while the ring has been left long enough: the stop condition of the lag.
    bool lag_over(uint8_t flow) {
        if (flow == FLOW_RS_CS) return peer_stopped();
        if (serial_rx_count() == RX_SIZE) return true;
        std::lock_guard<std::mutex> lock(peer_mutex);
        return flow == FLOW_XON_XOFF && idle;
    }

    // Takes the burst through serial_get, lagging every 128 KiB; returns what came.
    std::string take_burst(uint8_t flow, std::size_t total) {
        LineHardware& hw = *line.hardware;
        std::string got;
        bool lagging = false;
        auto deadline = Clock::now() + std::chrono::seconds(120);
        while (got.size() < total && Clock::now() < deadline) {
            hw.clear_received();
            if (lagging) {
                if (!lag_over(flow)) {
                    hw.wait_received(1);
                    continue;
                }
                ++lags;
                lagging = false;
            }
            uint8_t b;
            bool moved = false;
            while (!lagging && serial_get(&b)) {
                got.push_back(static_cast<char>(b));
                moved = true;
                lagging = got.size() % (128 * 1024) == 0 && got.size() + 2 * PEER_CHUNK < total;
            }
            // Once the peer has written everything, two seconds without a byte end it.
            if (!moved && !hw.wait_received(writer_done ? 2000 : 100) && writer_done) break;
        }
        return got;
    }

    std::mutex peer_mutex;
    std::condition_variable peer_changed;
    bool xoffed = false;  // the driver's last flow byte was XOFF
    bool idle = false;    // the peer is waiting for XON
    int xoffs_seen = 0, xons_seen = 0;
    std::atomic<bool> writer_done{false}, abandon{false};
    int lags = 0;
};

TEST_P(LineThreadedBurst, AMebibyteArrivesWholeWhileTheRingFillsAgainAndAgain) {
    const BurstCase c = GetParam();
    std::string kind = c.kind;
    int peer = open_peer(kind, c.flow);
    ASSERT_GE(peer, 0);
    if (kind == "telnet") telnet_greeting(peer);
    std::string theirs = test_data(3);
    if (c.flow == FLOW_XON_XOFF) {  // flow-control bytes are the line's, not data
        for (char& ch : theirs)
            if (ch == XON || ch == XOFF) ch = static_cast<char>(ch ^ 0x80);
    }
    Wire wire = kind == "telnet" ? telnet_wire() : plain_wire();
    std::thread writer([&] { send_burst(peer, wire.encode(theirs), c.flow == FLOW_XON_XOFF); });
    std::thread watcher([&] { watch_flow_bytes(peer); });
    std::string got = take_burst(c.flow, theirs.size());
    {
        std::lock_guard<std::mutex> lock(peer_mutex);
        abandon = true;
        peer_changed.notify_all();
    }
    if (got.size() < theirs.size()) {  // a writer blocked on a line that stopped reading gives up
        serial_close();
        line.hardware.reset();
        ::shutdown(peer, SHUT_RDWR);
    }
    writer.join();
    watcher.join();
    EXPECT_EQ(got.size(), theirs.size()) << "bytes kept of the mebibyte";
    EXPECT_TRUE(got == theirs) << "the received bytes differ";
    EXPECT_EQ(lags, 7) << "the ring was not left to fill each time";
    if (c.flow == FLOW_XON_XOFF) {
        EXPECT_GE(xons_seen, 7) << "the driver restarted the peer with XON after each stop";
        EXPECT_GE(xoffs_seen, xons_seen) << "each stop was an XOFF";
    }
}

INSTANTIATE_TEST_SUITE_P(Line, LineThreadedBurst,
                         ::testing::Values(BurstCase{"pty", FLOW_NONE}, BurstCase{"pty", FLOW_XON_XOFF},
                                           BurstCase{"pty", FLOW_RS_CS}, BurstCase{"tcp", FLOW_NONE},
                                           BurstCase{"tcp", FLOW_XON_XOFF}, BurstCase{"tcp", FLOW_RS_CS},
                                           BurstCase{"telnet", FLOW_NONE}, BurstCase{"telnet", FLOW_XON_XOFF},
                                           BurstCase{"telnet", FLOW_RS_CS}),
                         [](const ::testing::TestParamInfo<BurstCase>& p) {
                             const char* flow = p.param.flow == FLOW_NONE    ? "NoFlow"
                                                : p.param.flow == FLOW_RS_CS ? "RsCs"
                                                                             : "XonXoff";
                             return std::string(p.param.kind) + flow;
                         });

TEST_F(LineThreaded, DroppingErHangsUpATcpConnection) {
    int peer = open_peer("tcp", FLOW_RS_CS);
    ASSERT_EQ(serial_cd(), 1);
    serial_set_er(0);
    EXPECT_EQ(serial_cd(), 0);
    EXPECT_TRUE(reads_end(peer, 5000));
    serial_set_er(1);  // raising it again dials nobody
    EXPECT_EQ(serial_cd(), 0);
}

TEST_F(LineThreaded, TelnetBreakIsIacBrk) {
    int peer = open_peer("telnet", FLOW_NONE);
    telnet_greeting(peer);
    {
        platform::InterruptsDisabled guard(*line.hardware);
        line.hardware->write_command(serial_port.command_image | platform::COMMAND_BREAK);
    }
    EXPECT_EQ(read_some(peer, 5000), iac(platform::TELNET_BRK));
}

TEST_F(LineThreaded, WhilePeerHoldsUsWithXoffNothingIsSentAndNothingSpins) {
    int peer = open_peer("demo", FLOW_XON_XOFF);
    write_all(peer, "\x13");
    auto until = Clock::now() + std::chrono::seconds(10);
    while (!peer_held_us() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    serial_send_string("held text", 0);
    EXPECT_EQ(read_some(peer, 100), "");
    EXPECT_LT(cpu_while_idle(), IDLE_CPU_LIMIT);
    write_all(peer, "\x11");
    std::string got;
    while (got.size() < 9) {
        std::string more = read_some(peer, 5000);
        if (more.empty()) break;
        got += more;
    }
    EXPECT_EQ(got, "held text");
}

TEST_F(LineThreaded, ATextLongerThanTheSendRingSleepsUntilThePeerTakesIt) {
    int peer = open_peer("pty", FLOW_NONE);  // a small buffer between us and the peer
    std::string text = test_data(4);
    for (char& c : text)
        if (c == '\0') c = '0';  // the text ends at its NUL
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        serial_send_string(text.c_str(), 0);
        sent = true;
    });
    auto ring_full = [&] {
        platform::InterruptsDisabled guard(*line.hardware);
        return serial_port.tx_count == TX_SIZE;
    };
    // The peer reads nothing: once the pty's buffer is full (what waits for
    // the peer no longer grows) the ring fills and stays full.
    auto waiting_for_peer = [&] {
        int n = 0;
        ::ioctl(peer, FIONREAD, &n);
        return n;
    };
    auto until = Clock::now() + std::chrono::seconds(30);
    for (int last = -1; Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int now = waiting_for_peer();
        if (now == last && ring_full()) break;
        last = now;
    }
    EXPECT_TRUE(ring_full());
    if (ring_full()) {
        EXPECT_LT(cpu_while_idle(), IDLE_CPU_LIMIT) << "the sender sleeps while the ring is full";
        EXPECT_FALSE(sent);
    }
    std::string got;
    while (got.size() < text.size()) {
        std::string more = read_some(peer, 5000);
        if (more.empty()) break;
        got += more;
    }
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text) << "the sent bytes differ";
}

// A line on a socket pair whose CS the test sets, with modem inputs that
// poll() cannot see: a test pipe says when they changed, or (unwatched) the
// device cannot wait for changes at all. Every look at the inputs is counted.
class CsDevice final : public platform::LineDevice {
public:
    CsDevice(int fd, bool watched) : fd_(fd), watched_(watched) {
        if (::pipe(change_) != 0) ADD_FAILURE() << "no pipe";
    }
    ~CsDevice() override {
        close();
        ::close(change_[0]);
        ::close(change_[1]);
    }
    // Sets CS and, watched, tells the watch thread.
    void set_cs(bool active) {
        cs_ = active;
        if (watched_) write_all(change_[1], "c");
    }
    std::atomic<int> looks{0};

    int fd() const override { return fd_; }
    void close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    long read_some(uint8_t* bytes, std::size_t size) override {
        ssize_t n = ::read(fd_, bytes, size);
        if (n > 0) return n;
        return n < 0 && errno == EAGAIN ? 0 : -1;
    }
    long write_some(const uint8_t* bytes, std::size_t size) override {
        ssize_t n = ::write(fd_, bytes, size);
        if (n >= 0) return n;
        return errno == EAGAIN ? 0 : -1;
    }
    bool apply_command(uint8_t, uint8_t, std::string&) override { return true; }
    uint8_t modem_lines() override {
        ++looks;
        return static_cast<uint8_t>(platform::MODEM_CI | (cs_ ? 0 : platform::MODEM_CS));
    }
    bool modem_lines_change_unseen() const override { return true; }
    // Blocks in poll() on the test pipe; a signal cuts it short.
    bool wait_modem_change() override {
        if (!watched_) return false;
        pollfd p{change_[0], POLLIN, 0};
        if (::poll(&p, 1, -1) > 0) {
            char c;
            (void)::read(change_[0], &c, 1);
        }
        return true;
    }

private:
    int fd_;
    int change_[2] = {-1, -1};
    bool watched_;
    std::atomic<bool> cs_{false};
};

TEST_F(LineThreaded, WhileCsHoldsUsTheLineSleepsUntilTheModemInputsChange) {
    for (bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched" : "unwatched");
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        auto owned = std::make_unique<CsDevice>(fds[0], watched);
        CsDevice& device = *owned;
        {
            LineHardware hw(std::move(owned));
            reset_serial_port();
            serial_attach(&hw, nullptr);
            serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 0, 0}, 7);
            serial_send_string("held", 0);
            EXPECT_EQ(read_some(fds[1], 100), "") << "nothing goes out while CS is inactive";
            int looks = device.looks;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (watched) {
                EXPECT_LE(device.looks - looks, 2) << "no looks at CS while nothing changes";
            } else {
                EXPECT_GE(device.looks - looks, 5) << "it looks every few milliseconds";
            }
            device.set_cs(true);
            std::string got;
            while (got.size() < 4) {
                std::string more = read_some(fds[1], 5000);
                if (more.empty()) break;
                got += more;
            }
            EXPECT_EQ(got, "held");
            serial_close();
            reset_serial_port();
        }  // the watch thread, blocked in its wait, is stopped
        ::close(fds[1]);
    }
}

TEST_F(LineThreaded, RsOffHoldsReceivedBytesBackUntilItComesOn) {
    LineHardware& hw = open("demo");
    int peer = hw.take_peer_fd();
    peer_fds.push_back(peer);
    CountingHandler::hw = &hw;
    hw.write_command(platform::COMMAND_ER);
    hw.set_interrupt_enables(platform::ENABLE_RX);
    hw.set_handler(CountingHandler::pass);
    write_all(peer, "abc");
    EXPECT_FALSE(hw.wait_received(200));
    EXPECT_EQ(hw.status() & platform::STATUS_RX_READY, 0);
    hw.write_command(platform::COMMAND_ER | platform::COMMAND_RS);
    EXPECT_EQ(taken_within(hw, 3), "abc");
}

TEST_F(LineThreaded, APassTakesTheBytesReadAsARunAsFarAsTheHandlerAsks) {
    LineHardware& hw = open("demo");
    int peer = hw.take_peer_fd();
    peer_fds.push_back(peer);
    CountingHandler::hw = &hw;
    CountingHandler::run_max = 4;
    hw.write_command(platform::COMMAND_ER | platform::COMMAND_RS);
    hw.set_interrupt_enables(platform::ENABLE_RX);
    hw.set_handler(CountingHandler::pass);
    write_all(peer, "abcdef");  // one write: read at once
    EXPECT_EQ(taken_within(hw, 6), "abcdef");
    platform::InterruptsDisabled guard(hw);
    EXPECT_EQ(CountingHandler::runs, (std::vector<int>{4, 2}))
        << "the held byte and three after it, then the rest";
}

TEST_F(LineThreaded, AHandlerThatMovesNothingIsNotCalledAgainUntilSomethingChanges) {
    LineHardware& hw = open("demo");
    int peer = hw.take_peer_fd();
    peer_fds.push_back(peer);
    CountingHandler::hw = &hw;
    CountingHandler::take = false;
    hw.write_command(platform::COMMAND_ER | platform::COMMAND_RS);
    hw.set_handler(CountingHandler::pass);
    hw.set_interrupt_enables(platform::ENABLE_RX);
    write_all(peer, "z");
    wait_for_passes(1);
    EXPECT_LT(cpu_while_idle(), IDLE_CPU_LIMIT);
    EXPECT_EQ(CountingHandler::passes, 1);
    hw.set_interrupt_enables(platform::ENABLE_RX | platform::ENABLE_TX_READY);  // a change: looked at again
    wait_for_passes(2);
    EXPECT_LT(cpu_while_idle(), IDLE_CPU_LIMIT);
    EXPECT_EQ(CountingHandler::passes, 2);
    CountingHandler::take = true;
    hw.set_interrupt_enables(platform::ENABLE_RX);
    EXPECT_EQ(taken_within(hw, 1), "z");
}

}  // namespace
