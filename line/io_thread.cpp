// The I/O thread: its sleep in poll(), its spin policy, and the loop it runs
// over the line hardware's state.
//
// Locks: the loop holds the state lock except while a pass runs the handler,
// while it waits awake for the main flow, and while it sleeps in poll(); a run
// of passes takes the interrupt lock first, as everything does.
#include "line/io_thread.h"

#include <poll.h>

#include <string>

#include "line/line_hardware.h"

namespace platform {

int IoThread::sleep_locked(std::unique_lock<std::mutex>& state, int fd, short events, int timeout_ms,
                           short& revents) {
    pollfd fds[2] = {{wake_.read_fd(), POLLIN, 0}, {fd, events, 0}};
    sleeping_ = true;
    state.unlock();
    int ready = ::poll(fds, 2, timeout_ms);
    state.lock();
    sleeping_ = false;
    if (fds[0].revents) {
        wake_.drain();
        wake_pending_ = false;
    }
    revents = fds[1].revents;
    return ready;
}

void IoThread::await_take_locked(const std::atomic<unsigned long>& touches) {
    awaiting_take_ = true;
    take_touches_ = touches;
    take_since_ = std::chrono::steady_clock::now();
}

// Remembers whether the awaited change took longer than TAKE_SPIN.
void IoThread::note_take_locked(const std::atomic<unsigned long>& touches) {
    if (!awaiting_take_ || touches == take_touches_) return;
    awaiting_take_ = false;
    driver_slow_ = std::chrono::steady_clock::now() - take_since_ > TAKE_SPIN;
}

// While the main flow that was just signalled is expected to take the bytes
// within TAKE_SPIN (it did last time), the I/O thread stays awake, yielding,
// until it does or that time is up: a sleep in poll() and the wake-up after it
// cost far more than moving a ring's worth of bytes. True when the main flow
// changed something meanwhile.
bool IoThread::wait_awake_locked(std::unique_lock<std::mutex>& state,
                                 const std::atomic<unsigned long>& touches) {
    if (!awaiting_take_ || driver_slow_) return false;
    auto until = take_since_ + TAKE_SPIN;
    state.unlock();
    while (touches == take_touches_ && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    state.lock();
    return touches != take_touches_;
}

// The I/O thread: passes while they move bytes (with a round of descriptor
// I/O after every run of them, so that a long send does not hold up
// reading), then I/O, then sleep.
void LineHardware::run() {
    std::unique_lock<std::mutex> state(state_);
    bool passed = false;  // a run of passes came since the last round of I/O
    while (!io_.stopping()) {
        bool pending = handler_ && !quiet_ && event_pending_locked();
        if (pending && !passed) {
            passed = true;
            state.unlock();
            interrupt_passes();
            state.lock();
            continue;
        }
        passed = false;
        if (!io_step_locked() && !pending && !io_.wait_awake_locked(state, touches_)) sleep_locked(state);
        io_.note_take_locked(touches_);
    }
}

// Up to PASSES_BETWEEN_IO handler passes under one hold of the interrupt
// lock, each begun by offering the next byte, while each moves something; a
// pass that moves nothing leaves the events quiet.
void LineHardware::interrupt_passes() {
    std::lock_guard<std::mutex> interrupts(interrupt_);
    std::unique_lock<std::mutex> state(state_);
    for (int pass = 0; pass < IoThread::PASSES_BETWEEN_IO && !io_.stopping() && !quiet_; ++pass) {
        regs_.offer_byte();
        if (!handler_ || !event_pending_locked()) break;
        Handler handler = handler_;
        unsigned long before = progress_;
        in_pass_ = true;
        taken_in_pass_ = false;
        state.unlock();
        handler();
        state.lock();
        in_pass_ = false;
        ++passes_;
        pass_done_.notify_all();
        if (progress_ == before) quiet_ = true;
        if (taken_in_pass_) {
            received_.raise_locked();
            if (regs_.bytes_unread()) io_.await_take_locked(touches_);
        }
        if (regs_.send.size() >= UsartRegisters::SEND_BOUND) flush_locked();
    }
    interrupted_.notify_all();
}

// A byte held (or to be offered) with the receive event on, or the
// transmitter ready for an enabled transmit event while CS is active.
bool LineHardware::event_pending_locked() {
    return regs_.receive_event() || (regs_.transmit_event() && !(modem_locked() & MODEM_CS));
}

// True while a transmit event waits for a CS that poll() cannot report.
bool LineHardware::waiting_for_cs_locked() {
    return connected_ && handler_ && (regs_.enables & (ENABLE_TX_READY | ENABLE_TX_EMPTY)) &&
           device_->modem_lines_change_unseen() && (device_->modem_lines() & MODEM_CS);
}

// Reads from the descriptor once the read buffer is empty; true when bytes
// came or the connection ended.
bool LineHardware::fill_locked() {
    if (!connected_ || !regs_.read_buffer_empty()) return false;
    long n = device_->read_some(io_.read_buffer(), io_.read_buffer_size());
    if (n == 0 && !hung_up_) return false;
    if (n <= 0) {
        lose_locked();
        return true;
    }
    regs_.restart_read_buffer();
    device_->decode(io_.read_buffer(), static_cast<std::size_t>(n), regs_.received, regs_.send);
    return true;
}

// Writes what the send buffer holds, as far as the descriptor takes it; true
// when bytes went out or writing ended.
bool LineHardware::flush_locked() {
    std::string& send = regs_.send;
    if (write_dead_) send.clear();  // answers a telnet peer is owed, with nowhere to go
    if (!connected_ || send.empty()) return false;
    long n = device_->write_some(reinterpret_cast<const uint8_t*>(send.data()), send.size());
    if (n == 0 && !hung_up_) return false;
    if (n <= 0) {
        write_dead_ = true;  // the peer may still have bytes for us: the end comes from reading
        send.clear();
        return true;
    }
    send.erase(0, static_cast<std::size_t>(n));
    return true;
}

// One round of descriptor I/O; true when something moved.
bool LineHardware::io_step_locked() {
    if (!connected_ && device_->fd() >= 0) {
        watch_.stop();
        device_->close();
    }
    bool moved = flush_locked();
    moved = fill_locked() || moved;
    hung_up_ = false;
    if (moved) {
        ++progress_;
        quiet_ = false;
    }
    return moved;
}

// Sleeps in poll() until the descriptor is ready for what is waiting, the
// wake-up pipe is written (also by the watch thread), or, waiting for a CS
// that nothing watches, a few milliseconds passed.
void LineHardware::sleep_locked(std::unique_lock<std::mutex>& state) {
    short events = 0;
    if (connected_ && regs_.read_buffer_empty()) events |= POLLIN;
    if (connected_ && !write_dead_ && !regs_.send.empty()) events |= POLLOUT;
    int fd = events ? device_->fd() : -1;
    int timeout = -1;
    if (waiting_for_cs_locked()) timeout = watch_.look_ms();
    short revents = 0;
    int ready = io_.sleep_locked(state, fd, events, timeout, revents);
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) hung_up_ = true;
    if (watch_.take_change() || ready == 0) quiet_ = false;  // CS may have come back
}

}  // namespace platform
