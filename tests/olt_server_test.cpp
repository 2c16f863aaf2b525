// The simulated host as it is run: the standalone server with clients on
// loopback TCP connections (two users chatting, a telnet client's
// negotiation, lbn's own telnet line, a client that never reads, the limits
// that keep one client from denying the others, the room's clock, the
// listen address check and the command line), and the demo line, the host
// on the far end of the "demo" line driven by the serial driver. The host
// runs in real time here, so every wait has a deadline; the limits are given
// short values.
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
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/serve/demo_line.h"
#include "host/serve/input_pace.h"
#include "host/serve/server_options.h"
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
// room starts empty and the members do nothing on their own (a fixture
// derived from this one may change the options in its constructor).
class OltServerThreaded : public ::testing::Test {
protected:
    OltServerThreaded() {
        options.listen = "127.0.0.1:0";
        options.host.lively = false;
    }
    void SetUp() override {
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

    platform::OltServerOptions options;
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

// A server that drops a client once it has read nothing for half a second,
// and lets a client send fast.
class OltServerStallThreaded : public OltServerThreaded {
protected:
    OltServerStallThreaded() {
        options.stall_ms = 500;
        options.lines_per_second = 1000;
    }
};

TEST_F(OltServerStallThreaded, AClientThatNeverReadsIsDroppedWithoutHoldingUpTheOthers) {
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

TEST_F(OltServerStallThreaded, AClientQuietForLongerThanTheStallIsKeptWhileItReads) {
    TcpClient t(server.port());
    ASSERT_TRUE(t.expect(CONFIRM));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    t.send(iac(253, 1));  // DO ECHO: its answer is the first output in a while
    EXPECT_EQ(t.next(3), iac(251, 1));
    t.send("Y\r");
    EXPECT_TRUE(t.expect(LIST_TITLE));
    EXPECT_EQ(server.clients(), 1);
}

const std::string ROOM_FULL = "-------- ただいま満員です（2 人）。しばらくしてから接続してください。\r\n"_sj;
const std::string SILENT = "-------- 一定時間入力がなかったため切断します。\r\n"_sj;

// A room of two clients at most, a first line due within 400 ms and nothing
// sent for 1.5 s closing a client.
class OltServerLimitsThreaded : public OltServerThreaded {
protected:
    OltServerLimitsThreaded() {
        options.max_clients = 2;
        options.first_line_ms = 400;
        options.idle_ms = 1500;
    }
};

TEST_F(OltServerLimitsThreaded, SilentClientsLoseTheirSlotsInTimeAndAClientRefusedIsToldWhy) {
    auto connected = Clock::now();
    TcpClient silent1(server.port()), silent2(server.port());
    ASSERT_TRUE(silent1.expect(CONFIRM));
    ASSERT_TRUE(silent2.expect(CONFIRM));
    TcpClient refused(server.port());
    EXPECT_TRUE(refused.ends());
    EXPECT_EQ(refused.seen, ROOM_FULL) << "refused with its reason in one line";

    EXPECT_TRUE(silent1.ends());
    EXPECT_TRUE(silent2.ends());
    EXPECT_GE(Clock::now() - connected, std::chrono::milliseconds(400)) << "closed before its time";
    EXPECT_TRUE(silent1.expect(SILENT));
    EXPECT_TRUE(silent2.expect(SILENT));
    EXPECT_TRUE(clients_become(0));

    // The slots are free again; a client that speaks keeps its slot past the
    // first line's limit, until it has sent nothing for the idle limit.
    TcpClient speaker_client(server.port());
    ASSERT_TRUE(speaker_client.expect(CONFIRM));
    speaker_client.send("Y\r");
    auto spoke = Clock::now();
    ASSERT_TRUE(speaker_client.expect(LIST_TITLE));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(server.clients(), 1)
        << "a client that sent its first line was closed by the first line's limit";
    EXPECT_TRUE(speaker_client.ends());
    EXPECT_GE(Clock::now() - spoke, std::chrono::milliseconds(1500)) << "closed before the idle limit";
    EXPECT_TRUE(speaker_client.expect(SILENT));
}

// One client's lines at 20 a second, in bursts of 20.
class OltServerRateThreaded : public OltServerThreaded {
protected:
    OltServerRateThreaded() { options.lines_per_second = 20; }
};

TEST_F(OltServerRateThreaded, AFlooderIsSlowedAndCannotGetAReadingClientDropped) {
    TcpClient reader(server.port()), flooder(server.port());
    ASSERT_TRUE(reader.expect(CONFIRM));
    ASSERT_TRUE(flooder.expect(CONFIRM));
    reader.send("Y\r");
    ASSERT_TRUE(reader.expect(LIST_TITLE));
    flooder.send("Y\r");
    ASSERT_TRUE(flooder.expect(LIST_TITLE));

    // The flooder sends as fast as its socket takes lines for two seconds
    // (and reads nothing); the reader takes 1 KiB each 10 ms, far slower
    // than the server could relay an unpaced flood.
    constexpr auto FLOOD = std::chrono::seconds(2);
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        const std::string line = "flood\r";
        while (flooding) {
            pollfd p{flooder.fd, POLLOUT, 0};
            if (::poll(&p, 1, 10) > 0)
                ::send(flooder.fd, line.data(), line.size(), SEND_FLAGS | MSG_DONTWAIT);
        }
    });
    auto start = Clock::now();
    std::string got;
    bool reader_ended = false;
    while (Clock::now() - start < FLOOD + std::chrono::milliseconds(500) && !reader_ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        char bytes[1024];
        ssize_t n = ::recv(reader.fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) reader_ended = true;
        if (n > 0) got.append(bytes, static_cast<std::size_t>(n));
        if (Clock::now() - start >= FLOOD) flooding = false;
    }
    flooding = false;
    flood.join();
    auto seconds = std::chrono::duration<double>(Clock::now() - start).count();

    EXPECT_FALSE(reader_ended) << "the reading client was dropped";
    const std::string flood_line = speaker("01", 202, "ゲスト2"_sj, "flood");
    std::size_t lines = 0;
    for (std::size_t at = got.find(flood_line); at != std::string::npos; at = got.find(flood_line, at + 1))
        ++lines;
    EXPECT_GE(lines, 20u) << "the flooder's burst did not reach the room";
    EXPECT_LE(static_cast<double>(lines), 20 + 20 * seconds + 2)
        << "more than the flooder's rate reached the room";
    EXPECT_EQ(server.clients(), 2) << "the flooder is slowed, not dropped";
    reader.send("まだいます\r"_sj);
    EXPECT_TRUE(reader.expect(speaker("01", 201, "ゲスト1"_sj, "まだいます"_sj)));
}

// A lively room whose clock runs a thousand times as fast as the wall clock.
class OltServerTimeScaleThreaded : public OltServerThreaded {
protected:
    OltServerTimeScaleThreaded() {
        options.host.lively = true;
        options.time_scale = 1000;
    }
};

TEST_F(OltServerTimeScaleThreaded, TheRoomLivesAThousandTimesAsFast) {
    TcpClient client(server.port());
    ASSERT_TRUE(client.expect(CONFIRM));
    client.send("Y\r");
    ASSERT_TRUE(client.expect(LIST_TITLE));
    // Two seconds of the wall clock are over half an hour of the room's:
    // its members (one thing every 15 s on average) fill the channel.
    auto until = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < until) client.next(1);
    std::size_t member_lines = 0;
    for (std::size_t at = client.seen.find("\r\n["); at != std::string::npos;
         at = client.seen.find("\r\n[", at + 1))
        ++member_lines;
    EXPECT_GE(member_lines, 10u) << client.seen.size() << " bytes seen";
}

TEST(InputPace, LinesPassAtTheRateInBurstsOfOneSecondsWorth) {
    platform::InputPace pace(4);  // 4 lines a second: one each 250 ms, 4 at once
    bool ended = false;
    pace.add("a\rb\r\nc\nd\re\rf\r");
    EXPECT_EQ(pace.take(1000, ended), "a\rb\r\nc\nd\re") << "the burst: four lines, CR LF one line end";
    EXPECT_TRUE(ended);
    EXPECT_EQ(pace.resume_at(), 1250);
    ended = false;
    EXPECT_EQ(pace.take(1249, ended), "");
    EXPECT_FALSE(ended);
    EXPECT_EQ(pace.take(1250, ended), "\rf") << "the rest of an unfinished line passes at once";
    EXPECT_EQ(pace.resume_at(), 1500);
    EXPECT_EQ(pace.take(1500, ended), "\r");
    EXPECT_TRUE(pace.empty());
    EXPECT_EQ(pace.resume_at(), -1);

    // Later the burst is whole again; "/r" ends a line as the host takes it,
    // and 256 bytes without a line end count as a line.
    pace.add("g/rh\ri\rj\rpartial");
    EXPECT_EQ(pace.take(3000, ended), "g/rh\ri\rj\rpartial");
    pace.add(std::string(300, 'x'));
    EXPECT_EQ(pace.take(3000, ended), std::string(256 - 7 - 1, 'x'))
        << "the 256th byte of \"partial...\" waits";
    EXPECT_EQ(pace.take(3250, ended), std::string(300 - 248, 'x'));
    EXPECT_TRUE(pace.empty());
}

TEST(OltHostCommandLine, AnswersAndExitCodesAsLbnGivesThem) {
    struct Case {
        std::vector<const char*> arguments;
        int exit_code;  // -1: it serves
        const char* out;
        const char* err;
    } cases[] = {
        {{"--version"}, 0, "lbn-olt-host  the simulated OLT host of lbn Ver 0.60β1\n", ""},
        {{"--seed", "3", "--help"}, 0, "usage: lbn-olt-host", ""},
        {{"-h"}, 0, "usage: lbn-olt-host", ""},
        {{"--listen", "127.0.0.1:99999"},
         2,
         "",
         "lbn-olt-host: not ADDR:PORT (port 0 to 65535): 127.0.0.1:99999\n"},
        {{"--listen", ":23999"}, 2, "", "lbn-olt-host: not ADDR:PORT (port 0 to 65535): :23999\n"},
        {{"--listen"}, 2, "", "lbn-olt-host: missing value: --listen\n"},
        {{"--rate", "0"}, 2, "", "lbn-olt-host: not a rate (1 to 1000 lines a second): 0\n"},
        {{"--clients", "101"}, 2, "", "lbn-olt-host: not a number of clients (1 to 100): 101\n"},
        {{"--first-line", "0"}, 2, "", "lbn-olt-host: not a number of seconds (1 to 604800): 0\n"},
        {{"--stall", "1x"}, 2, "", "lbn-olt-host: not a number of seconds (1 to 604800): 1x\n"},
        {{"--seed", "4294967296"}, 2, "", "lbn-olt-host: not a seed (0 to 4294967295): 4294967296\n"},
        {{"--time-scale"}, 2, "", "lbn-olt-host: missing value: --time-scale\n"},
        {{"--versio"}, 2, "", "lbn-olt-host: unknown option: --versio\n"},
        {{"--listen", "[::1]:0", "--quiet"}, -1, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"lbn-olt-host"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        platform::ServerCommand command =
            platform::parse_server_command(static_cast<int>(argv.size()), argv.data());
        std::string what = c.arguments.empty() ? "" : c.arguments[0];
        EXPECT_EQ(command.serve ? -1 : command.exit_code, c.exit_code) << what;
        EXPECT_EQ(command.out.substr(0, std::strlen(c.out)), c.out) << what;
        EXPECT_EQ(command.err.substr(0, std::strlen(c.err)), c.err) << what;
        if (c.exit_code == 2) {
            EXPECT_NE(command.err.find("\n\nusage: lbn-olt-host"), std::string::npos)
                << what << ": a bad option is followed by the usage";
        }
    }

    const char* all[] = {"lbn-olt-host",
                         "--clients",
                         "3",
                         "--first-line",
                         "5",
                         "--idle",
                         "0",
                         "--stall",
                         "9",
                         "--rate",
                         "7",
                         "--time-scale",
                         "6",
                         "--seed",
                         "42",
                         "--quiet",
                         "--allow-remote"};
    platform::ServerCommand command = platform::parse_server_command(static_cast<int>(std::size(all)), all);
    ASSERT_TRUE(command.serve);
    const platform::OltServerOptions& o = command.options;
    EXPECT_EQ(o.listen, platform::OLT_SERVER_DEFAULT_LISTEN);
    EXPECT_EQ(o.max_clients, 3);
    EXPECT_EQ(o.first_line_ms, 5000);
    EXPECT_EQ(o.idle_ms, 0);
    EXPECT_EQ(o.stall_ms, 9000);
    EXPECT_EQ(o.lines_per_second, 7);
    EXPECT_EQ(o.time_scale, 6);
    EXPECT_EQ(o.host.seed, 42u);
    EXPECT_FALSE(o.host.lively);
    EXPECT_TRUE(o.allow_remote);
}

TEST(OltHostCommandLine, TheManualPageNamesEveryOptionOfTheUsage) {
    const char* help[] = {"lbn-olt-host", "--help"};
    std::string usage = platform::parse_server_command(2, help).out;
    std::ifstream file(LBN_SOURCE_DIR "/man/lbn-olt-host.1");
    std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(page.empty());
    int options = 0;
    for (std::size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
        std::size_t end = usage.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
        std::string name = usage.substr(at, end - at), escaped;
        for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        bool entry = false;  // an option's entry: ".TP", then its name in bold
        for (const char* macro : {".B ", ".BI ", ".BR "})
            for (char after : {' ', '\n', '"'})
                entry = entry || page.find(".TP\n" + (macro + escaped) + after) != std::string::npos;
        EXPECT_TRUE(entry) << "lbn-olt-host(1) has no entry for " << name;
        ++options;
    }
    EXPECT_GE(options, 12);
}

TEST(OltServerListen, OnlyLoopbackUnlessAllowedAndOnlyAddrColonPort) {
    using Listen = platform::OltServer::Listen;
    struct Case {
        const char* address;
        Listen expected;
    } cases[] = {
        {"127.0.0.1:0", Listen::ok},
        {"localhost:0", Listen::ok},
        {"127.0.0.5:0", Listen::ok},
        {"0.0.0.0:0", Listen::refused_remote},
        {"[::]:0", Listen::refused_remote},
        {"192.0.2.1:2323", Listen::refused_remote},
        {"127.0.0.1", Listen::bad_address},
        {"127.0.0.1:", Listen::bad_address},
        {"127.0.0.1:99999", Listen::bad_address},
        {"127.0.0.1:http", Listen::bad_address},
        {"::1:2323", Listen::bad_address},
        {"[::1]2323", Listen::bad_address},
        {":2323", Listen::bad_address},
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
    for (const char* address : {"0.0.0.0:2323", "127.0.0.1:99999", ":23999"}) {
        platform::OltServerOptions bad;
        bad.listen = address;
        EXPECT_EQ(platform::run_olt_server(bad), 2) << address;
    }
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
