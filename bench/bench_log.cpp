// Received chat text appended to a real log file the way the receive pump
// writes it (one call per byte, CR LF as one call), in bytes per second:
// handing the file to the system at every completed line against leaving it
// to the host's file (at least every 100 ms) and the pump's idle wait. The
// second reports the counter "of_flush_per_line": its rate divided by the
// first one's, measured just before in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/chat_text.h"
#include "charset/encoding.h"
#include "posix/host_files.h"

namespace {

double per_line_bytes_per_second = 0;  // BM_LogFlushPerLine's last rate

void append_log(benchmark::State& state, bool flush_per_line) {
    char dir[] = "/tmp/lbn-bench-log-XXXXXX";
    if (!::mkdtemp(dir)) {
        state.SkipWithError("mkdtemp");
        return;
    }
    std::string path = std::string(dir) + "/olt.log";
    platform::HostFiles files;
    std::unique_ptr<platform::OutputFile> log = files.open_append(platform::host_to_sjis(path));
    const std::string text = chat_text();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (char c : text) {
            if (c == '\r') continue;
            if (c != '\n') {
                log->write(std::string_view(&c, 1));
                continue;
            }
            log->write("\r\n");
            if (flush_per_line) log->flush();
        }
        log->flush();  // the idle wait after the burst
    }
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    double rate =
        static_cast<double>(state.iterations()) * static_cast<double>(text.size()) / seconds.count();
    if (flush_per_line)
        per_line_bytes_per_second = rate;
    else if (per_line_bytes_per_second > 0)
        state.counters["of_flush_per_line"] = rate / per_line_bytes_per_second;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    log.reset();
    ::unlink(path.c_str());
    ::rmdir(dir);
}

void BM_LogFlushPerLine(benchmark::State& state) { append_log(state, true); }
void BM_LogFlushWhenDue(benchmark::State& state) { append_log(state, false); }

BENCHMARK(BM_LogFlushPerLine)->UseRealTime();
BENCHMARK(BM_LogFlushWhenDue)->UseRealTime();

}  // namespace
