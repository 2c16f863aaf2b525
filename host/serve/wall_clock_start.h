// The simulated host's clock set to the local wall clock, shared by the demo
// line and the standalone server: the minute of the day and how far into it,
// read at the moment the caller's own clock starts at 0.
#pragma once

#include <time.h>

#include <chrono>

#include "host/olt_host.h"

namespace platform {

// Sets the options' start to the local time now, to the millisecond.
inline void set_wall_clock_start(olt::HostOptions& options) {
    using namespace std::chrono;
    auto since_epoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    time_t seconds = static_cast<time_t>(since_epoch / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    options.start_minute_of_day = local.tm_hour * 60 + local.tm_min;
    options.start_ms_into_minute = static_cast<olt::Millis>(local.tm_sec) * 1000 + since_epoch % 1000;
}

}  // namespace platform
