// The received-bytes signal: a wake-up pipe poked once per clear, and the
// wait on it.
#include "line/received_signal.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "line/io_thread.h"

namespace platform {

void ReceivedSignal::clear_locked() {
    if (!signalled_) return;
    pipe_.drain();
    signalled_ = false;
}

// While the I/O thread is awake (moving bytes, or waiting awake for the
// driver) the next signal is usually microseconds away: the wait stays awake
// too, yielding, for up to TAKE_SPIN, and sleeps in poll() only after that or
// once the I/O thread sleeps.
bool ReceivedSignal::wait(int timeout_ms, const IoThread& io) const {
    if (timeout_ms != 0) {
        auto until = std::chrono::steady_clock::now() + IoThread::TAKE_SPIN;
        while (!signalled_ && !io.sleeping() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    pollfd fd{pipe_.read_fd(), POLLIN, 0};
    while (true) {
        int ready = ::poll(&fd, 1, timeout_ms);
        if (ready >= 0 || errno != EINTR) return ready > 0;
    }
}

}  // namespace platform
