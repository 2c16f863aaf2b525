// The host's clock as the receive pump reads it, once per received byte: the
// local date and time now, in calls per second.
#include <benchmark/benchmark.h>

#include "platform/platform.h"
#include "posix/host_platform.h"

namespace {

void BM_HostClockNow(benchmark::State& state) {
    platform::Clock& clock = *platform::host().clock;
    for (auto _ : state) {
        platform::DateTime now = clock.now();
        benchmark::DoNotOptimize(now);
    }
}

BENCHMARK(BM_HostClockNow);

}  // namespace
