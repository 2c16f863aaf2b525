// Received chat text through the whole receive pump (the screen, the log,
// the line ring and a line watcher), in bytes per second, against iconv
// converting the same bytes from CP932 to UTF-8 and against copying them
// through a pipe with read and write in the same run. The pump is measured
// on the played DOS/V and PC-98 screens with the bytes stored straight into
// the driver's receive ring, and on DOS/V with them taken in from a fake
// USART by the driver's handler. Each reports the counter "of_iconv": its
// rate divided by iconv's on the same text, iconv timed in every iteration
// right after the pump, so that both see the same moments of a shared
// machine; the iteration's time is the pump's alone.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "bench/chat_text.h"
#include "bench/ring_feed.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "machine/host_machine.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/received_log.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"

namespace {

// Converts text from CP932 to UTF-8 through an output buffer of 8 KiB;
// false when iconv fails.
bool convert(iconv_t cd, const std::string& text) {
    char out[8192];
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    while (in_left > 0) {
        char* to = out;
        size_t out_left = sizeof out;
        if (iconv(cd, &in, &in_left, &to, &out_left) == static_cast<size_t>(-1) && errno != E2BIG)
            return false;
        benchmark::DoNotOptimize(out[0]);
    }
    return true;
}

iconv_t open_cp932() { return iconv_open("UTF-8", "CP932"); }
bool opened(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

// The same text from CP932 to UTF-8 alone.
void BM_Iconv(benchmark::State& state) {
    iconv_t cd = open_cp932();
    if (!opened(cd)) {
        state.SkipWithError("iconv_open");
        return;
    }
    const std::string text = chat_text();
    for (auto _ : state) {
        if (!convert(cd, text)) {
            state.SkipWithError("iconv");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    iconv_close(cd);
}

int lines_seen = 0;
void count_line(char*) {
    if (line_store.line_ready) ++lines_seen;
}

// The pump set up as at start-up on the played DOS/V screen, with the log
// recording and a line watcher; `feed` hands each 2 KiB of the text to the
// driver, and the pump runs until the ring is empty.
template <class Feed>
void bench_receive_pump(benchmark::State& state, platform::MachineKind kind, Feed feed) {
    FakeMachine machine;
    machine.clock.idle_advances = false;
    platform::HostMachine screen(kind, 80, 25);
    build_world(screen, 1000);
    received_log.log_file = machine.files.open_append("olt.log");
    received_log.recording = 1;
    register_watcher(WATCH_LINE, count_line);
    FakeSerialHardware line;
    serial_attach(&line, nullptr);
    serial_open(LineParams{FLOW_NONE, 3, 0, 0, 0, 2, -1}, 7);
    const std::string text = chat_text();
    iconv_t cd = open_cp932();
    if (!opened(cd)) {
        state.SkipWithError("iconv_open");
        return;
    }
    lines_seen = 0;
    double pump_seconds = 0, iconv_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (size_t at = 0; at < text.size(); at += 2048)
            feed(line, text.data() + at, std::min<size_t>(2048, text.size() - at));
        auto pumped = std::chrono::steady_clock::now();
        machine.files.files["olt.log"].clear();
        auto converting = std::chrono::steady_clock::now();
        if (!convert(cd, text)) state.SkipWithError("iconv");
        auto converted = std::chrono::steady_clock::now();
        double seconds = std::chrono::duration<double>(pumped - start).count();
        pump_seconds += seconds;
        iconv_seconds += std::chrono::duration<double>(converted - converting).count();
        state.SetIterationTime(seconds);
    }
    iconv_close(cd);
    if (pump_seconds > 0) state.counters["of_iconv"] = iconv_seconds / pump_seconds;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    if (lines_seen == 0) state.SkipWithError("no line reached the watcher");
    remove_watcher(WATCH_LINE, count_line);
    received_log.log_file.reset();
    received_log.recording = 0;
    serial_close();
    serial_attach(nullptr, nullptr);
    reset_serial_port();
}

// The pump alone: the bytes stored straight into the receive ring.
void store_and_pump(FakeSerialHardware& line, const char* bytes, std::size_t n) {
    store_in_ring(line, bytes, n);
    while (serial_rx_count() > 0) receive_pump();
}

void BM_ReceivePump(benchmark::State& state) {
    bench_receive_pump(state, platform::MachineKind::dosv, store_and_pump);
}

void BM_ReceivePumpPc98(benchmark::State& state) {
    bench_receive_pump(state, platform::MachineKind::pc98, store_and_pump);
}

// The pump with the bytes taken in by the driver's handler from the fake
// USART, a pass per byte, between pump calls.
void BM_ReceivePumpThroughHandler(benchmark::State& state) {
    bench_receive_pump(state, platform::MachineKind::dosv,
                       [](FakeSerialHardware& line, const char* bytes, std::size_t n) {
                           line.receive(std::string(bytes, n));
                           line.pump();
                           while (serial_rx_count() > 0) {
                               receive_pump();
                               line.pump();
                           }
                       });
}

void BM_PipeCopy(benchmark::State& state) {
    int fds[2];
    if (pipe(fds) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    const std::string text = chat_text();
    char buf[4096];
    for (auto _ : state) {
        for (size_t at = 0; at < text.size(); at += sizeof buf) {
            size_t n = std::min(sizeof buf, text.size() - at);
            if (write(fds[1], text.data() + at, n) != static_cast<ssize_t>(n)) state.SkipWithError("write");
            if (read(fds[0], buf, n) != static_cast<ssize_t>(n)) state.SkipWithError("read");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    close(fds[0]);
    close(fds[1]);
}

BENCHMARK(BM_Iconv)->UseRealTime();
BENCHMARK(BM_ReceivePump)->UseManualTime();
BENCHMARK(BM_ReceivePumpPc98)->UseManualTime();
BENCHMARK(BM_ReceivePumpThroughHandler)->UseManualTime();
BENCHMARK(BM_PipeCopy);

}  // namespace
