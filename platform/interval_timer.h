// The 100 ms interval timer of fast mode.
//
// On the PC-98 the timer BIOS runs a routine once an interval has passed, and
// the routine arms the timer again for the next one. This interface keeps that
// shape: each arm() makes the routine run once, about one interval later, on
// the timer's own thread (the host) or when a test fires it (the fake). At most
// one run is pending: arming again before the run replaces it. Whoever waits
// for the timer to fall quiet sleeps until it has, never polling.
#pragma once

#include <chrono>

namespace platform {

class IntervalTimer {
public:
    using Routine = void (*)();
    virtual ~IntervalTimer() = default;
    // Makes the routine run once, one interval from now.
    virtual void arm(Routine routine) = 0;
    // True while a run is armed or the routine is running; false when nothing
    // will run until the next arm().
    virtual bool pending() = 0;
    // Sleeps until nothing is pending (the armed run has run and did not arm
    // again) or the limit has passed; true when nothing is pending. Not for
    // the routine itself.
    virtual bool wait_idle(std::chrono::milliseconds limit) = 0;
};

// The interval of the PC-98 timer BIOS as fast mode uses it.
inline constexpr std::chrono::milliseconds TICK_INTERVAL{100};

}  // namespace platform
