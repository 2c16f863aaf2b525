// The receive pump's wake-up: a descriptor readable once received bytes may
// wait in the driver's receive ring.
//
// It becomes readable when a handler pass has taken a received byte (so the
// driver's receive ring may hold one) or the connection was lost. The waiter
// clears it, then empties the ring, and only then sleeps in poll() on `fd()`
// (with the console and its timer deadline) or in `wait`: a byte that arrives
// after the clear always wakes it. `wait` stays awake for up to TAKE_SPIN
// first while the I/O thread is awake, since the next signal is then usually
// microseconds away.
#pragma once

#include <atomic>

#include "line/wake_pipe.h"

namespace platform {

class IoThread;

class ReceivedSignal {
public:
    // Readable while received bytes may be waiting or the connection ended.
    int fd() const { return pipe_.read_fd(); }
    // Makes fd() readable, once until cleared; the state lock held.
    void raise_locked() {
        if (signalled_) return;
        signalled_ = true;
        pipe_.poke();
    }
    // Takes the signal back; the state lock held.
    void clear_locked();
    // Sleeps until fd() is readable or timeout_ms passed (-1: no limit); true
    // when it is readable.
    bool wait(int timeout_ms, const IoThread& io) const;

private:
    WakePipe pipe_;
    std::atomic<bool> signalled_{false};  // fd() is readable (read unlocked by waits)
};

}  // namespace platform
