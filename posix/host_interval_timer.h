// The host's interval timers: a thread each, on a condition variable.
#pragma once

#include <chrono>
#include <memory>

#include "platform/interval_timer.h"

namespace platform {

// The host's timer of TICK_INTERVAL, one for the process; its thread starts
// with the first arm() and is stopped and joined when the process ends.
IntervalTimer& host_interval_timer();

// A host timer of its own with any interval (tests drive the tick fast).
// Destroying it stops its thread after a run in progress has ended.
std::unique_ptr<IntervalTimer> make_host_interval_timer(std::chrono::microseconds interval);

}  // namespace platform
