// The simulated host as it is run: the standalone server with clients on
// loopback TCP connections (two users chatting, a telnet client's
// negotiation, lbn's own telnet line, a client that never reads, the listen
// address check), and the demo line, the host on the far end of the "demo"
// line driven by the serial driver. The host runs in real time here, so
// every wait has a deadline.
#include "host/serve/olt_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "host/serve/demo_line.h"
#include "line/line_open.h"
#include "serial/serial_port.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::string_literals;
constexpr auto DEADLINE = std::chrono::seconds(10);

#ifdef MSG_NOSIGNAL
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;
#endif

const std::string CONFIRM = "よろしいですか (Y/N) ? "_sj;
const std::string CHANNEL_PROMPT = "チャンネル番号またはコマンド"_sj;
const std::string LIST_TITLE = "-------- 現在のご利用者一覧"_sj;
const std::string GOODBYE = "-------- ご利用ありがとうございました。\r\n"_sj;

// The handle field: cut or blank-padded to 12 bytes.
std::string field(std::string handle) {
    handle.resize(12, ' ');
    return handle;
}

std::string speaker(const std::string& channel, int number, const std::string& handle,
                    const std::string& text) {
    return "[" + channel + ":" + std::to_string(number) + ":" + field(handle) + "] " + text + "\r\n";
}

std::string event(const std::string& channel, int number, const std::string& handle,
                  const std::string& text) {
    return "-------- [" + channel + ":" + std::to_string(number) + ":" + field(handle) + "]" + text + "\r\n";
}

// Texts arriving one after another: each expect() looks for its text after
// the one found before, reading (through `more`) until it arrives or the
// deadline passes.
class Arrivals {
public:
    std::string seen;

    bool expect(const std::string& text) {
        auto until = Clock::now() + DEADLINE;
        while (true) {
            std::size_t at = seen.find(text, mark_);
            if (at != std::string::npos) {
                mark_ = at + text.size();
                return true;
            }
            if (Clock::now() >= until || !more()) return false;
        }
    }
    // The next n bytes after the last text found (fewer at the deadline).
    std::string next(std::size_t n) {
        auto until = Clock::now() + DEADLINE;
        while (seen.size() < mark_ + n && Clock::now() < until && more()) {
        }
        std::string got = seen.substr(mark_, n);
        mark_ += got.size();
        return got;
    }

protected:
    ~Arrivals() = default;
    // Waits a little for bytes and adds them to seen; false once no more can come.
    virtual bool more() = 0;

private:
    std::size_t mark_ = 0;
};

// A client on a loopback TCP connection.
class TcpClient final : public Arrivals {
public:
    explicit TcpClient(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "connect: " << std::strerror(errno);
        }
    }
    ~TcpClient() { close(); }
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    void send(const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, SEND_FLAGS);
            if (n <= 0) return ADD_FAILURE() << "send: " << std::strerror(errno);
            sent += static_cast<std::size_t>(n);
        }
    }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // True once the server has closed the connection (within the deadline).
    bool ends() {
        auto until = Clock::now() + DEADLINE;
        while (!ended_ && Clock::now() < until) more();
        return ended_;
    }

    int fd = -1;

private:
    bool more() override {
        if (ended_) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) return true;
        char bytes[4096];
        ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        seen.append(bytes, static_cast<std::size_t>(n));
        return true;
    }

    bool ended_ = false;
};

// The program's side: a line opened by its name with the serial driver on
// it, as lbn has it (the driver's state is global: one at a time, under a
// FakeMachine).
class DriverLine final : public Arrivals {
public:
    ~DriverLine() { close(); }

    bool open(const std::string& name) {
        reset_serial_port();
        line = platform::open_line(name, 2400);
        if (!line.hardware) {
            ADD_FAILURE() << line.error;
            return false;
        }
        serial_attach(line.hardware.get(), nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 1, 0, 0, 0}, 5);
        return true;
    }
    void close() {
        if (!line.hardware) return;
        serial_close();
        line.hardware->set_handler(nullptr);
        reset_serial_port();
        line.hardware.reset();
    }
    void send(const std::string& text) { serial_send_string(text.c_str(), 0); }

    platform::OpenedLine line;

private:
    bool more() override {
        line.hardware->clear_received();
        std::size_t had = seen.size();
        uint8_t b;
        while (serial_get(&b)) seen.push_back(static_cast<char>(b));
        if (seen.size() == had) line.hardware->wait_received(100);
        return true;
    }
};

// A server on an ephemeral loopback port, served by a thread of its own; the
// room starts empty and the members do nothing on their own.
class OltServerThreaded : public ::testing::Test {
protected:
    void SetUp() override {
        platform::OltServerOptions options;
        options.listen = "127.0.0.1:0";
        options.host.lively = false;
        std::string error;
        ASSERT_EQ(server.listen(options, error), platform::OltServer::Listen::ok) << error;
        thread = std::thread([this] { server.run(); });
    }
    void TearDown() override {
        server.stop();
        if (thread.joinable()) thread.join();
    }

    // Waits until the server has n clients.
    bool clients_become(int n) {
        auto until = Clock::now() + DEADLINE;
        while (server.clients() != n && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return server.clients() == n;
    }

    platform::OltServer server;
    std::thread thread;
};

TEST_F(OltServerThreaded, TwoClientsSeeEachOtherEnterSpeakMessageAndLeave) {
    TcpClient a(server.port());
    ASSERT_TRUE(a.expect(CONFIRM));  // the first client is GUEST001, ゲスト1, member 201
    TcpClient b(server.port());
    ASSERT_TRUE(b.expect(CONFIRM));
    const std::string a_handle = "ゲスト1"_sj, b_handle = "ゲスト2"_sj;

    b.send("Y\r");
    ASSERT_TRUE(b.expect(LIST_TITLE));
    a.send("Y\r");
    ASSERT_TRUE(a.expect(LIST_TITLE));
    EXPECT_TRUE(b.expect(event("01", 201, a_handle, " がアクセスしました。"_sj)));

    a.send("こんばんは\r"_sj);
    EXPECT_TRUE(b.expect(speaker("01", 201, a_handle, "こんばんは"_sj)));
    EXPECT_TRUE(a.expect(speaker("01", 201, a_handle, "こんばんは"_sj))) << "the sender's own line";
    b.send("やあ\n"_sj);  // a lone LF ends a line as well
    EXPECT_TRUE(a.expect(speaker("01", 202, b_handle, "やあ"_sj)));

    a.send("/CA202\r");
    ASSERT_TRUE(a.expect("\r\n>"));
    a.send("ないしょ\r"_sj);
    EXPECT_TRUE(b.expect("[01:201:GUEST001:" + field(a_handle) + "]" + " からのメッセージです。\r\n"_sj +
                         "ないしょ"_sj));

    a.close();
    EXPECT_TRUE(b.expect(event("01", 201, a_handle, " が終了しました。　　"_sj)));
    EXPECT_TRUE(clients_become(1));

    b.send("/E\r");
    EXPECT_TRUE(b.expect(GOODBYE));
    EXPECT_TRUE(b.ends()) << "the session ended: the server closes the connection";
    EXPECT_TRUE(clients_become(0));
    EXPECT_EQ(b.seen.find('\xff'), std::string::npos) << "a raw client was sent an IAC";
}

std::string iac(uint8_t verb, uint8_t option) {
    return {'\xff', static_cast<char>(verb), static_cast<char>(option)};
}

TEST_F(OltServerThreaded, ATelnetClientIsAnsweredOncePerChangeAndItsCommandsLeaveTheData) {
    constexpr uint8_t WILL = 251, WONT = 252, DO = 253, DONT = 254;
    constexpr uint8_t BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;
    TcpClient t(server.port());
    ASSERT_TRUE(t.expect(CONFIRM));
    struct Case {
        std::string request, answer;
    };
    const Case cases[] = {
        {iac(DO, ECHO), iac(WILL, ECHO)},  // the host echoes
        {iac(DO, SGA), iac(WILL, SGA)},
        {iac(DO, BINARY), iac(WILL, BINARY)},
        {iac(WILL, SGA), iac(DO, SGA)},
        {iac(WILL, ECHO), iac(DONT, ECHO)},  // the client must not echo what we send
        {iac(DO, TTYPE), iac(WONT, TTYPE)},
        {iac(WILL, NAWS), iac(DONT, NAWS)},
        {iac(DO, ECHO), ""},               // already on: no answer
        {iac(WILL, NAWS), ""},             // already refused: no answer
        {"\xff\xfa\x18\x01\xff\xf0", ""},  // a subnegotiation is dropped
        {"\xff\xf1", ""},                  // NOP
        {iac(DONT, ECHO), iac(WONT, ECHO)},
    };
    std::string requests, answers;
    for (const Case& c : cases) {
        requests += c.request;
        answers += c.answer;
    }
    t.send(requests);
    EXPECT_EQ(t.next(answers.size()), answers);
    t.send("Y\r\0"s + "h\xff\xffi\r\0"s);  // CR NUL as NVT sends it; IAC IAC, a 0xFF, is no character
    EXPECT_TRUE(t.expect(speaker("01", 201, "ゲスト1"_sj, "hi")));
}

TEST_F(OltServerThreaded, LbnOnATelnetLineNegotiatesAndChats) {
    FakeMachine machine;
    DriverLine lbn;
    ASSERT_TRUE(lbn.open("telnet:127.0.0.1:" + std::to_string(server.port())));
    ASSERT_TRUE(lbn.expect(CONFIRM));
    lbn.send("Y\r");
    ASSERT_TRUE(lbn.expect(LIST_TITLE));
    lbn.send("テレネットです\r"_sj);
    EXPECT_TRUE(lbn.expect(speaker("01", 201, "ゲスト1"_sj, "テレネットです"_sj)));
    EXPECT_EQ(lbn.seen.find('\xff'), std::string::npos) << "a telnet command reached the data";
}

TEST_F(OltServerThreaded, AClientThatNeverReadsIsDroppedWithoutHoldingUpTheOthers) {
    TcpClient flooder(server.port());  // GUEST001
    ASSERT_TRUE(clients_become(1));
    TcpClient a(server.port());
    ASSERT_TRUE(a.expect(CONFIRM));
    std::atomic<bool> refused{false};
    std::thread flood([&] {
        // Lines the host echoes, far more than a socket and the output bound hold.
        const std::string line = std::string(200, 'x') + "\r";
        auto until = Clock::now() + DEADLINE;
        while (Clock::now() < until) {
            pollfd p{flooder.fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            if (::send(flooder.fd, line.data(), line.size(), SEND_FLAGS | MSG_DONTWAIT) < 0 &&
                errno != EAGAIN && errno != EWOULDBLOCK) {
                refused = true;
                return;
            }
        }
    });
    a.send("Y\r");
    EXPECT_TRUE(a.expect(LIST_TITLE));
    a.send("hello\r");
    EXPECT_TRUE(a.expect(speaker("01", 202, "ゲスト2"_sj, "hello")));
    flood.join();
    EXPECT_TRUE(refused) << "the client that never reads was not dropped";
    EXPECT_TRUE(clients_become(1));
    a.send("again\r");
    EXPECT_TRUE(a.expect(speaker("01", 202, "ゲスト2"_sj, "again")));
}

TEST(OltServerListen, OnlyLoopbackUnlessAllowedAndOnlyAddrColonPort) {
    using Listen = platform::OltServer::Listen;
    struct Case {
        const char* address;
        Listen expected;
    } cases[] = {
        {"127.0.0.1:0", Listen::ok},         {"localhost:0", Listen::ok},
        {"127.0.0.5:0", Listen::ok},         {"0.0.0.0:0", Listen::refused_remote},
        {"[::]:0", Listen::refused_remote},  {"192.0.2.1:2323", Listen::refused_remote},
        {"127.0.0.1", Listen::failed},       {"127.0.0.1:", Listen::failed},
        {"127.0.0.1:99999", Listen::failed}, {"127.0.0.1:http", Listen::failed},
        {"::1:2323", Listen::failed},        {"[::1]2323", Listen::failed},
        {":2323", Listen::failed},
    };
    for (const Case& c : cases) {
        platform::OltServer server;
        platform::OltServerOptions options;
        options.listen = c.address;
        std::string error;
        EXPECT_EQ(server.listen(options, error), c.expected) << c.address << ": " << error;
        if (c.expected == Listen::ok) {
            EXPECT_GT(server.port(), 0) << c.address;
        } else {
            EXPECT_NE(error.find(c.address), std::string::npos) << error;
        }
    }
    platform::OltServerOptions remote;
    remote.listen = "0.0.0.0:2323";
    EXPECT_EQ(platform::run_olt_server(remote), 2);
}

TEST(DemoLineUser, TheLoginNameMadeAnIdAndAHandle) {
    struct Case {
        const char* login;
        const char* id;
        const char* handle;
    } cases[] = {
        {"alice", "ALICE", "alice"},
        {"mary.ann-o_brien", "MARYANNO", "mary.ann-o_b"},
        {"a b\t\x1b[2J", "AB2J", "ab[2J"},
        {"日本語", "GUEST", "GUEST"},
        {"", "GUEST", "GUEST"},
        {nullptr, "GUEST", "GUEST"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::demo_user_id(c.login), c.id) << (c.login ? c.login : "(none)");
        EXPECT_EQ(platform::demo_user_handle(c.login), c.handle) << (c.login ? c.login : "(none)");
    }
}

// The host on the far end of the demo line.
class DemoLineThreaded : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lbn.open("demo"));
        olt::HostOptions options;
        options.lively = false;
        ASSERT_TRUE(platform::start_demo_host(*lbn.line.hardware, options));
    }
    void TearDown() override {
        lbn.close();
        platform::stop_demo_hosts();
    }

    // Waits until the demo hosts' threads have all ended.
    bool demo_threads_end() {
        auto until = Clock::now() + DEADLINE;
        while (platform::demo_hosts_running() > 0 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return platform::demo_hosts_running() == 0;
    }

    FakeMachine machine;
    DriverLine lbn;
};

TEST_F(DemoLineThreaded, TheHostGreetsAndALineSentComesBackAsTheUsersSpeakerLine) {
    EXPECT_TRUE(lbn.expect("＊＊＊"_sj));
    ASSERT_TRUE(lbn.expect(CONFIRM));
    lbn.send("N\r");
    ASSERT_TRUE(lbn.expect(CHANNEL_PROMPT));
    lbn.send("3\r");
    ASSERT_TRUE(lbn.expect(LIST_TITLE));
    lbn.send("テストです\r"_sj);
    EXPECT_TRUE(
        lbn.expect(speaker("03", 201, platform::demo_user_handle(std::getenv("USER")), "テストです"_sj)));
    lbn.send("/E\r");
    EXPECT_TRUE(lbn.expect(GOODBYE));
    auto until = Clock::now() + DEADLINE;
    while (serial_cd() && Clock::now() < until) lbn.line.hardware->wait_received(100);
    EXPECT_EQ(serial_cd(), 0) << "the session ended: the demo line hangs up";
    EXPECT_TRUE(demo_threads_end());
}

TEST_F(DemoLineThreaded, TheHostStopsWhenTheProgramClosesTheLine) {
    ASSERT_TRUE(lbn.expect(CONFIRM));
    EXPECT_EQ(platform::demo_hosts_running(), 1);
    lbn.close();
    EXPECT_TRUE(demo_threads_end());
}

}  // namespace
