// The host's idle wait: the program has nothing to do, so it sleeps until a
// key is typed, the line delivers a byte, or the clock reaches its next
// second (the timers tick on whole seconds) — in fast mode at most a tenth
// of a second, the interval of its tick. Nothing spins.
#include "platform/host_idle.h"

#include <ctime>

namespace platform {
namespace {

LineHardware* watched_line = nullptr;

}  // namespace

void set_idle_line(LineHardware* line) { watched_line = line; }

LineHardware* idle_line() { return watched_line; }

int ms_to_next_second() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return 1000 - static_cast<int>(t.tv_nsec / 1000000) + 1;
}

}  // namespace platform
