// Received chat text through the whole receive pump (the screen, the log,
// the line ring and a line watcher), in bytes per second, against copying the
// same bytes through a pipe with read and write in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "bench/chat_text.h"
#include "config/settings.h"
#include "console/machine.h"
#include "core/startup.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"

namespace {

int lines_seen = 0;
void count_line(char*) {
    if (line_ready) ++lines_seen;
}

void BM_ReceivePump(benchmark::State& state) {
    FakeMachine machine;
    machine.clock.idle_advances = false;
    detect_machine(machine.screen_machine);
    set_term_margins(conversation_window, 1, 4);
    build_line_ring(1000);
    log_file = machine.files.open_append("olt.log");
    recording = 1;
    register_watcher(WATCH_LINE, count_line);
    FakeSerialHardware line;
    serial_attach(&line, nullptr);
    serial_open(LineParams{FLOW_NONE, 3, 0, 0, 0, 2, -1}, 7);
    const std::string text = chat_text();
    for (auto _ : state) {
        for (size_t at = 0; at < text.size(); at += 2048) {
            line.receive(text.substr(at, 2048));
            line.pump();
            while (serial_rx_count() > 0) {
                receive_pump();
                line.pump();
            }
        }
        machine.files.files["olt.log"].clear();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    serial_close();
    serial_attach(nullptr, nullptr);
    reset_serial_port();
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

BENCHMARK(BM_ReceivePump);
BENCHMARK(BM_PipeCopy);

}  // namespace
