// The I/O thread of a line: it runs the handler passes, moves bytes between
// the descriptor and the buffers, and sleeps in poll().
//
// It loops: while the handler is installed, an enabled event is pending and
// the last pass moved a byte, it runs more passes (up to PASSES_BETWEEN_IO of
// them under one hold of the interrupt lock); else it moves bytes between the
// descriptor and the buffers (non-blocking); else it sleeps in poll() on the
// descriptor (in for reading only while the read buffer is empty, for writing
// only while the send buffer holds bytes) and on its wake-up pipe. Every
// change the main flow makes (an enable, a command, a byte written or taken,
// the handler) wakes it. A pass that moves no byte leaves the events quiet
// until something changes (a byte arrives, the send buffer drains, the main
// flow writes an enable, a command or a byte), so nothing spins.
//
// `IoThread` holds what belongs to the thread alone: the thread, its wake-up
// pipe, its read buffer and the spin policy below; the line hardware's state
// lock guards its fields but `sleeping`, which waits read without it. The loop itself works on all of the
// line's state, so it is the line hardware's own (`LineHardware::run` and the steps after it, in
// io_thread.cpp).
//
// The spin policy. While bytes stream, a wake-up per ring's worth of bytes
// would cost more than moving them: after a pass that took received bytes
// with more waiting, the thread first waits awake (yielding) for the main
// flow's next change, for up to TAKE_SPIN and only while the main flow
// answered that fast the last time, so a slow taker is not spun for and an
// idle line sleeps at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "line/wake_pipe.h"

namespace platform {

class IoThread {
public:
    // Bytes read from the descriptor at once, once the read buffer is empty:
    // one read() per 64 KiB while bytes stream, for 64 KiB of memory a line.
    static constexpr std::size_t READ_BUFFER = 64 * 1024;
    // Handler passes in a row, under one hold of the interrupt lock, before
    // the descriptor is looked at again. Taking the lock once per pass made
    // the driver and the thread fight for it once per byte; a longer run makes
    // the main flow (waiting for the lock) and the descriptor (not served
    // meanwhile) wait longer. 64 passes take the lock and wake its waiters
    // once per 64 bytes even when each pass moves a single byte, and the
    // run still ends at the first pass that moves nothing.
    static constexpr int PASSES_BETWEEN_IO = 64;
    // How long the I/O thread, and a wait for received bytes, stay awake
    // (yielding) for the other side's next step while bytes stream before
    // they sleep. It trades a processor kept busy for that long against a
    // sleep in poll() and the wake-up after it, which cost far more than
    // moving a ring's worth of bytes. The main flow, once signalled, usually
    // answers within microseconds; 50 µs covers that, and the spin is made
    // only while the main flow answered within it the last time, so a slow
    // taker or an idle line costs no spinning.
    static constexpr std::chrono::microseconds TAKE_SPIN{50};

    IoThread() : raw_(READ_BUFFER) {}

    // Starts the thread on body; on it, on_this_thread() is true.
    template <class Body>
    void start(Body body) {
        thread_ = std::thread([this, body = std::move(body)] {
            current_ = this;
            body();
        });
    }
    // Tells the thread to stop (the state lock held), then wake() and join().
    void stop_locked() { stopping_ = true; }
    bool stopping() const { return stopping_; }
    void join() { thread_.join(); }
    // True on this I/O thread: changes the handler makes are part of its
    // pass, not news for the thread.
    bool on_this_thread() const { return current_ == this; }

    // What one read of the descriptor gave.
    uint8_t* read_buffer() { return raw_.data(); }
    std::size_t read_buffer_size() const { return raw_.size(); }

    // The pipe that wakes the thread from poll() (also poked by the watch
    // thread).
    WakePipe& wake_pipe() { return wake_; }
    void wake() { wake_.poke(); }
    // A change from outside the pass: wakes the thread if it sleeps, once
    // per sleep.
    void wake_locked() {
        if (sleeping_ && !wake_pending_) {
            wake_pending_ = true;
            wake();
        }
    }
    // True while the thread is in (or entering) poll(); read without the lock.
    bool sleeping() const { return sleeping_; }
    // Sleeps in poll() on the wake-up pipe and on fd for events (fd -1: the
    // pipe alone) for up to timeout_ms, the state lock let go meanwhile; the
    // count poll() gave, with what fd reported in revents.
    int sleep_locked(std::unique_lock<std::mutex>& state, int fd, short events, int timeout_ms,
                     short& revents);

    // The spin policy, all with the state lock held; touches counts the main
    // flow's changes.
    // A pass took received bytes while more wait: looks out for the main
    // flow's next change (its take).
    void await_take_locked(const std::atomic<unsigned long>& touches);
    // Once the awaited change has come, remembers whether it was slow.
    void note_take_locked(const std::atomic<unsigned long>& touches);
    // Waits awake for the awaited change while it is expected within
    // TAKE_SPIN; true when it came.
    bool wait_awake_locked(std::unique_lock<std::mutex>& state, const std::atomic<unsigned long>& touches);

private:
    // The I/O thread running here, if any.
    static inline thread_local constinit const IoThread* current_ = nullptr;

    WakePipe wake_;
    std::vector<uint8_t> raw_;
    std::atomic<bool> sleeping_{false};  // the I/O thread is in (or entering) poll()
    bool wake_pending_ = false;
    bool stopping_ = false;
    bool awaiting_take_ = false;      // a pass took received bytes, more wait, no change since
    unsigned long take_touches_ = 0;  // the main flow's changes at that pass
    std::chrono::steady_clock::time_point take_since_;  // ... and its time
    bool driver_slow_ = false;  // the last awaited change came after more than TAKE_SPIN
    std::thread thread_;
};

}  // namespace platform
