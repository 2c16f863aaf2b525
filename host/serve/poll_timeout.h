// The poll() time-out until a planned event, shared by the threads that serve
// the simulated host.
#pragma once

#include <climits>
#include <cstdint>

namespace platform {

// Milliseconds from `now` until an event at `next` on the same clock: -1 for
// none planned (next < 0), at least 1 so that a due event cannot make a busy
// loop, at most INT_MAX.
inline int poll_timeout_until(int64_t next, int64_t now) {
    if (next < 0) return -1;
    int64_t wait = next - now;
    if (wait < 1) return 1;
    return wait > INT_MAX ? INT_MAX : static_cast<int>(wait);
}

}  // namespace platform
