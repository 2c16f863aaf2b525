// term_putc throughput on both machines: received chat text (ASCII and
// Shift-JIS, CR LF line ends) written into the conversation area, scrolling
// included, in bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/chat_text.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "machine/host_machine.h"

namespace {

void bench_term_putc(benchmark::State& state, platform::MachineKind kind) {
    platform::HostMachine machine(kind, 80, 25);
    reset_screen_state();
    detect_machine(machine);
    TermWindow window{};
    set_term_margins(window, 1, 4);
    const std::string text = chat_text();
    for (auto _ : state) {
        for (char c : text) screen_ops.term_putc(window, static_cast<uint8_t>(c));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    reset_screen_state();
}

void BM_TermPutcPc98(benchmark::State& state) { bench_term_putc(state, platform::MachineKind::pc98); }
void BM_TermPutcDosv(benchmark::State& state) { bench_term_putc(state, platform::MachineKind::dosv); }

BENCHMARK(BM_TermPutcPc98);
BENCHMARK(BM_TermPutcDosv);

}  // namespace
