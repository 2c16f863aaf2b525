// Received bytes per second on a TCP loopback connection whose peer sends as
// fast as it can: through the line hardware (its I/O thread, one handler pass
// per run of received bytes), the driver's receive ring with RS/CS flow
// control and the driver's take (a block at a time with serial_get_block, as
// the receive pump takes them, and one byte at a time with serial_get),
// against plain read() calls of 4096 bytes on the same kind of socket. The
// line benchmarks report the counter "of_plain_read": their rate divided by
// the plain one measured just before in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "line/line_open.h"
#include "serial/serial_port.h"

namespace {

constexpr std::size_t CHUNK = 1 << 20;  // bytes taken per iteration

double plain_bytes_per_second = 0;  // BM_PlainRead's last rate

// Bytes per second of the iterations run since start.
double rate(const benchmark::State& state, std::chrono::steady_clock::time_point start) {
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    return static_cast<double>(state.iterations() * CHUNK) / seconds.count();
}

// A listening TCP socket on 127.0.0.1 and its port.
int listen_loopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), length);
    ::listen(fd, 1);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    return fd;
}

// A peer that keeps sending until it is destroyed.
class Flood {
public:
    explicit Flood(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~Flood() {
        ::shutdown(fd_, SHUT_RDWR);  // wakes a blocked send
        thread_.join();
        ::close(fd_);
    }

private:
    void run() {
        char buf[65536];
        for (std::size_t i = 0; i < sizeof buf; ++i) buf[i] = static_cast<char>(i * 7);
        while (::send(fd_, buf, sizeof buf, MSG_NOSIGNAL) > 0) {
        }
    }
    int fd_;
    std::thread thread_;
};

void BM_PlainRead(benchmark::State& state) {
    int port = 0;
    int listener = listen_loopback(port);
    int ours = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::connect(ours, reinterpret_cast<sockaddr*>(&a), sizeof a);
    Flood flood(::accept(listener, nullptr, nullptr));
    char buf[4096];
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::size_t taken = 0;
        while (taken < CHUNK) {
            ssize_t n = ::read(ours, buf, std::min(sizeof buf, CHUNK - taken));
            if (n <= 0) break;
            taken += static_cast<std::size_t>(n);
        }
        benchmark::DoNotOptimize(buf[0]);
    }
    plain_bytes_per_second = rate(state, start);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CHUNK));
    ::close(ours);
    ::close(listener);
}

// Takes what the driver has received, up to `want` bytes: into out, the count.
using Take = std::size_t (*)(uint8_t* out, std::size_t want);

std::size_t take_single(uint8_t* out, std::size_t want) {
    std::size_t n = 0;
    while (n < want && serial_get(out + n)) ++n;
    return n;
}

std::size_t take_block(uint8_t* out, std::size_t want) {
    std::size_t n = 0;
    while (n < want) {
        int got = serial_get_block(out + n, static_cast<int>(std::min<std::size_t>(want - n, RX_SIZE)));
        if (got == 0) break;
        n += static_cast<std::size_t>(got);
    }
    return n;
}

// CHUNK bytes an iteration from the flooding peer through the line and the
// driver, taken by `take`, sleeping on the line while the ring is empty.
void line_to_serial(benchmark::State& state, Take take) {
    int port = 0;
    int listener = listen_loopback(port);
    platform::OpenedLine line = platform::open_line("tcp:127.0.0.1:" + std::to_string(port), 9600);
    if (!line.hardware) {
        state.SkipWithError(line.error.c_str());
        ::close(listener);
        return;
    }
    platform::LineHardware& hw = *line.hardware;
    reset_serial_port();
    serial_attach(&hw, nullptr);
    serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 0, 0}, 7);
    Flood flood(::accept(listener, nullptr, nullptr));
    static uint8_t buf[RX_SIZE];
    unsigned sum = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::size_t taken = 0;
        while (taken < CHUNK) {
            hw.clear_received();
            std::size_t got;
            while (taken < CHUNK && (got = take(buf, std::min(sizeof buf, CHUNK - taken))) > 0) {
                sum += buf[0] + buf[got - 1];
                taken += got;
            }
            if (taken < CHUNK) hw.wait_received(100);
        }
    }
    benchmark::DoNotOptimize(sum);
    if (plain_bytes_per_second > 0)
        state.counters["of_plain_read"] = rate(state, start) / plain_bytes_per_second;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CHUNK));
    serial_close();
    reset_serial_port();
    ::close(listener);
}

void BM_LineToSerialGetBlock(benchmark::State& state) { line_to_serial(state, take_block); }

void BM_LineToSerialGet(benchmark::State& state) { line_to_serial(state, take_single); }

}  // namespace

BENCHMARK(BM_PlainRead)->UseRealTime();
BENCHMARK(BM_LineToSerialGetBlock)->UseRealTime();
BENCHMARK(BM_LineToSerialGet)->UseRealTime();
