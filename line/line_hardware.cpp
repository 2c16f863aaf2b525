// The 8251A-like USART played on a host descriptor, its interrupts raised by
// an I/O thread.
//
// Two locks: the interrupt lock (the driver's "interrupts disabled", held
// around every handler pass) and the state lock (the registers and buffers,
// held briefly by every operation, also from inside the handler); the
// interrupt lock is always taken first. The I/O thread loops: while the
// handler is installed, an enabled event is pending and the last pass moved a
// byte, it runs more passes (up to PASSES_BETWEEN_IO of them under one hold
// of the interrupt lock); else it moves bytes between the descriptor and the
// buffers (non-blocking); else it sleeps in poll() on the descriptor (in
// for reading only while the read buffer is empty, for writing only while the
// send buffer holds bytes) and on its wake-up pipe. Every change the main flow
// makes (an enable, a command, a byte written or taken, the handler) wakes it.
// While bytes stream, a wake-up per ring's worth of bytes would cost more than
// moving them: after a pass that took received bytes with more waiting, the
// thread first waits awake (yielding) for the main flow's next change, for up
// to TAKE_SPIN and only while the main flow answered that fast the last time,
// so a slow taker is not spun for and an idle line sleeps at once.
//
// The transmit events are pending only while CS is active, as the 8251A's
// TxRDY output is gated by CTS. Where poll() cannot see CS change (a serial
// device's CTS) a watch thread blocks in the device's wait for a modem change
// and wakes the I/O thread; it is stopped, before the device is closed, with
// a signal that cuts that wait short. A pass that moves no byte (a driver
// held by XOFF, or one owing a flow-control byte it cannot write yet) marks
// the events quiet until the next change, which is what keeps a
// level-triggered event from spinning. While RS is off no new byte enters the
// holding register (nor a run): the line holds received bytes back the way a
// modem does for a DTE that dropped RTS, so RS/CS flow control is lossless on
// every kind of line. Nor does one while the driver's receive ring is full,
// in any flow mode: bytes are offered only while the ring has room (and with
// the interrupt lock held, so that nothing fills the ring between the offer
// and the pass that takes them), the read buffer then waits, the descriptor
// is not read, and the operating system's buffers and TCP's window hold the
// rest. Flow-control bytes still go out as the driver writes them; they only
// no longer have to win a race.
#include "line/line_hardware.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>

namespace platform {
namespace {

LineHardware* watched_line = nullptr;

// The line whose I/O thread is running here, if any: changes the handler
// makes are part of its pass, not news for the thread.
thread_local const LineHardware* io_line = nullptr;

// Handler passes in a row, under one hold of the interrupt lock, before the
// descriptor is looked at again.
constexpr int PASSES_BETWEEN_IO = 64;

// A non-blocking, close-on-exec pipe.
void open_pipe(int fds[2]) {
    if (::pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    for (int i = 0; i < 2; ++i) {
        ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
        ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    }
}

// Reads everything waiting in a non-blocking pipe.
void drain(int fd) {
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

// Writes one byte to a non-blocking pipe (a full pipe is readable anyway).
void poke(int fd) {
    char byte = 0;
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

// The signal that cuts the watch thread's wait short. A handler that does
// nothing is installed once, without SA_RESTART, unless the program has one.
constexpr int WATCH_SIGNAL = SIGURG;

void ignore_watch_signal(int) {}

void install_watch_signal() {
    static const bool installed = [] {
        struct sigaction old {};
        ::sigaction(WATCH_SIGNAL, nullptr, &old);
        if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) return true;
        struct sigaction action {};
        action.sa_handler = ignore_watch_signal;
        sigemptyset(&action.sa_mask);
        return ::sigaction(WATCH_SIGNAL, &action, nullptr) == 0;
    }();
    (void)installed;
}

}  // namespace

void LineDevice::decode(const uint8_t* bytes, std::size_t length, std::string& data, std::string&) {
    data.append(reinterpret_cast<const char*>(bytes), length);
}

void LineDevice::encode(uint8_t byte, std::string& send) { send.push_back(static_cast<char>(byte)); }

LineHardware::LineHardware(std::unique_ptr<LineDevice> device)
    : device_(std::move(device)), raw_(READ_BUFFER) {
    open_pipe(wake_);
    open_pipe(signal_);
    device_->start(send_);
    if (device_->modem_lines_change_unseen()) {
        install_watch_signal();
        watching_ = true;
        watch_ = std::thread([this] { watch_modem(); });
    }
    thread_ = std::thread([this] { run(); });
}

LineHardware::~LineHardware() {
    if (idle_line() == this) set_idle_line(nullptr);
    {
        std::lock_guard<std::mutex> state(state_);
        stopping_ = true;
    }
    poke(wake_[1]);
    thread_.join();
    stop_watch();
    device_->close();
    for (int fd : {wake_[0], wake_[1], signal_[0], signal_[1]}) ::close(fd);
}

// The I/O thread: passes while they move bytes (with a round of descriptor
// I/O after every run of them, so that a long send does not hold up
// reading), then I/O, then sleep.
void LineHardware::run() {
    io_line = this;
    std::unique_lock<std::mutex> state(state_);
    bool passed = false;  // a run of passes came since the last round of I/O
    while (!stopping_) {
        bool pending = handler_ && !quiet_ && event_pending_locked();
        if (pending && !passed) {
            passed = true;
            state.unlock();
            interrupt_passes();
            state.lock();
            continue;
        }
        passed = false;
        if (!io_step_locked() && !pending && !wait_awake_for_driver_locked(state)) sleep_locked(state);
        note_driver_take_locked();
    }
}

// The watch thread: each change of the modem inputs wakes the I/O thread.
// When the device cannot wait for them, the I/O thread is told to look.
void LineHardware::watch_modem() {
    sigset_t signal;
    sigemptyset(&signal);
    sigaddset(&signal, WATCH_SIGNAL);
    ::pthread_sigmask(SIG_UNBLOCK, &signal, nullptr);  // whatever mask it was started with
    while (!watch_stopping_ && device_->wait_modem_change()) {
        modem_changed_ = true;
        poke(wake_[1]);
    }
    watching_ = false;
    poke(wake_[1]);
}

// Stops the watch thread: the signal is sent again until it lands in the
// wait (it may come just before the wait begins).
void LineHardware::stop_watch() {
    if (!watch_.joinable()) return;
    watch_stopping_ = true;
    while (watching_) {
        ::pthread_kill(watch_.native_handle(), WATCH_SIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    watch_.join();
}

// Up to PASSES_BETWEEN_IO handler passes under one hold of the interrupt
// lock, each begun by offering the next byte, while each moves something; a
// pass that moves nothing leaves the events quiet.
void LineHardware::interrupt_passes() {
    std::lock_guard<std::mutex> interrupts(interrupt_);
    std::unique_lock<std::mutex> state(state_);
    for (int pass = 0; pass < PASSES_BETWEEN_IO && !stopping_ && !quiet_; ++pass) {
        offer_byte_locked();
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
            signal_locked();
            if (holding_ >= 0 || received_pos_ < received_.size()) await_driver_take_locked();
        }
        if (send_.size() >= SEND_BOUND) flush_locked();
    }
    interrupted_.notify_all();
}

// A byte held (or to be offered) with the receive event on, or the
// transmitter ready for an enabled transmit event while CS is active.
bool LineHardware::event_pending_locked() {
    if ((holding_ >= 0 || can_offer_locked()) && (enables_ & ENABLE_RX)) return true;
    bool ready = ((enables_ & ENABLE_TX_READY) && send_.size() < SEND_BOUND) ||
                 ((enables_ & ENABLE_TX_EMPTY) && send_.empty());
    return ready && !(modem_locked() & MODEM_CS);
}

// The modem inputs. With the connection gone, CD is inactive but CS stays
// active, so that bytes still queued drain into nothing instead of keeping a
// sender waiting for a line that will never take them.
uint8_t LineHardware::modem_locked() {
    if (!connected_) return MODEM_CD | MODEM_CI;
    return device_->modem_lines();
}

// True while a transmit event waits for a CS that poll() cannot report.
bool LineHardware::waiting_for_cs_locked() {
    return connected_ && handler_ && (enables_ & (ENABLE_TX_READY | ENABLE_TX_EMPTY)) &&
           device_->modem_lines_change_unseen() && (device_->modem_lines() & MODEM_CS);
}

// True when the next read byte may enter the empty holding register: RS is
// on and the driver's ring has room.
bool LineHardware::can_offer_locked() const {
    return holding_ < 0 && received_pos_ < received_.size() && (command_ & COMMAND_RS) && room_;
}

// Moves the next read byte into the holding register when it may go there.
void LineHardware::offer_byte_locked() {
    if (can_offer_locked()) holding_ = static_cast<uint8_t>(received_[received_pos_++]);
}

// Reads from the descriptor once the read buffer is empty; true when bytes
// came or the connection ended.
bool LineHardware::fill_locked() {
    if (!connected_ || received_pos_ < received_.size()) return false;
    long n = device_->read_some(raw_.data(), raw_.size());
    if (n == 0 && !hung_up_) return false;
    if (n <= 0) {
        lose_locked();
        return true;
    }
    received_.clear();
    received_pos_ = 0;
    device_->decode(raw_.data(), static_cast<std::size_t>(n), received_, send_);
    return true;
}

// Writes what the send buffer holds, as far as the descriptor takes it; true
// when bytes went out or writing ended.
bool LineHardware::flush_locked() {
    if (write_dead_) send_.clear();  // answers a telnet peer is owed, with nowhere to go
    if (!connected_ || send_.empty()) return false;
    long n = device_->write_some(reinterpret_cast<const uint8_t*>(send_.data()), send_.size());
    if (n == 0 && !hung_up_) return false;
    if (n <= 0) {
        write_dead_ = true;  // the peer may still have bytes for us: the end comes from reading
        send_.clear();
        return true;
    }
    send_.erase(0, static_cast<std::size_t>(n));
    return true;
}

// One round of descriptor I/O; true when something moved.
bool LineHardware::io_step_locked() {
    if (!connected_ && device_->fd() >= 0) {
        stop_watch();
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

// A pass took received bytes while more wait in the read buffer: the I/O
// thread looks out for the main flow's next change (its take).
void LineHardware::await_driver_take_locked() {
    awaiting_take_ = true;
    take_touches_ = touches_;
    take_since_ = std::chrono::steady_clock::now();
}

// Once the awaited change has come, remembers whether it took longer than
// TAKE_SPIN.
void LineHardware::note_driver_take_locked() {
    if (!awaiting_take_ || touches_ == take_touches_) return;
    awaiting_take_ = false;
    driver_slow_ = std::chrono::steady_clock::now() - take_since_ > TAKE_SPIN;
}

// While the main flow that was just signalled is expected to take the bytes
// within TAKE_SPIN (it did last time), the I/O thread stays awake, yielding,
// until it does or that time is up: a sleep in poll() and the wake-up after it
// cost far more than moving a ring's worth of bytes. True when the main flow
// changed something meanwhile.
bool LineHardware::wait_awake_for_driver_locked(std::unique_lock<std::mutex>& state) {
    if (!awaiting_take_ || driver_slow_) return false;
    auto until = take_since_ + TAKE_SPIN;
    state.unlock();
    while (touches_ == take_touches_ && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    state.lock();
    return touches_ != take_touches_;
}

// Sleeps in poll() until the descriptor is ready for what is waiting, the
// wake-up pipe is written (also by the watch thread), or, waiting for a CS
// that nothing watches, a few milliseconds passed.
void LineHardware::sleep_locked(std::unique_lock<std::mutex>& state) {
    short events = 0;
    if (connected_ && received_pos_ >= received_.size()) events |= POLLIN;
    if (connected_ && !write_dead_ && !send_.empty()) events |= POLLOUT;
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {events ? device_->fd() : -1, events, 0}};
    int timeout = -1;
    if (waiting_for_cs_locked()) timeout = watching_ ? CS_WATCHED_LOOK_MS : CS_LOOK_MS;
    sleeping_ = true;
    state.unlock();
    int ready = ::poll(fds, 2, timeout);
    state.lock();
    sleeping_ = false;
    if (fds[0].revents) {
        drain(wake_[0]);
        wake_pending_ = false;
    }
    if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) hung_up_ = true;
    if (modem_changed_.exchange(false) || ready == 0) quiet_ = false;  // CS may have come back
}

// The connection has ended: nothing more is read or written.
void LineHardware::lose_locked() {
    connected_ = false;
    send_.clear();
    quiet_ = false;
    signal_locked();
}

// A change from outside the handler's pass: the events are looked at again.
void LineHardware::touch_locked() {
    if (io_line == this) return;
    ++progress_;
    ++touches_;
    quiet_ = false;
    if (sleeping_ && !wake_pending_) {
        wake_pending_ = true;
        wake();
    }
}

void LineHardware::wake() { poke(wake_[1]); }

// Makes received_fd() readable, once until cleared.
void LineHardware::signal_locked() {
    if (signalled_) return;
    signalled_ = true;
    poke(signal_[1]);
}

void LineHardware::clear_received() {
    std::lock_guard<std::mutex> state(state_);
    if (!signalled_) return;
    drain(signal_[0]);
    signalled_ = false;
}

// While the I/O thread is awake (moving bytes, or waiting awake for the
// driver) the next signal is usually microseconds away: the wait stays awake
// too, yielding, for up to TAKE_SPIN, and sleeps in poll() only after that or
// once the I/O thread sleeps.
bool LineHardware::wait_received(int timeout_ms) {
    if (timeout_ms != 0) {
        auto until = std::chrono::steady_clock::now() + TAKE_SPIN;
        while (!signalled_ && !sleeping_ && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    pollfd fd{signal_[0], POLLIN, 0};
    while (true) {
        int ready = ::poll(&fd, 1, timeout_ms);
        if (ready >= 0 || errno != EINTR) return ready > 0;
    }
}

// Asked on every pump step: read without the state lock, which the I/O
// thread holds while bytes stream.
bool LineHardware::connected() { return connected_.load(std::memory_order_acquire); }

int LineHardware::take_peer_fd() {
    std::lock_guard<std::mutex> state(state_);
    return device_->take_peer_fd();
}

void LineHardware::set_speed(long speed, uint16_t) {
    std::lock_guard<std::mutex> state(state_);
    if (connected_) device_->set_speed(speed);
}

void LineHardware::write_mode(uint8_t mode) {
    std::lock_guard<std::mutex> state(state_);
    if (connected_) device_->write_mode(mode);
}

// Drives ER, RS and break; RS on lets held bytes in again.
void LineHardware::write_command(uint8_t command) {
    std::lock_guard<std::mutex> state(state_);
    uint8_t previous = command_;
    command_ = command;
    if (connected_ && !device_->apply_command(previous, command, send_)) lose_locked();
    touch_locked();
}

uint8_t LineHardware::status() {
    std::lock_guard<std::mutex> state(state_);
    uint8_t bits = 0;
    if (send_.size() < SEND_BOUND) bits |= STATUS_TX_READY;
    if (holding_ >= 0) bits |= STATUS_RX_READY;
    if (send_.empty()) bits |= STATUS_TX_EMPTY;
    return bits;
}

// Takes the held byte; the next one is offered at the next pass.
uint8_t LineHardware::read_data() {
    std::lock_guard<std::mutex> state(state_);
    if (holding_ < 0) return last_data_;
    last_data_ = static_cast<uint8_t>(holding_);
    holding_ = -1;
    ++progress_;
    if (io_line == this) taken_in_pass_ = true;
    touch_locked();
    return last_data_;
}

// Takes the held byte, then (while RS is on and the driver's ring has room)
// the read bytes after it, up to max in all.
int LineHardware::read_run(uint8_t* bytes, int max) {
    std::lock_guard<std::mutex> state(state_);
    if (max <= 0) return 0;
    std::size_t n = 0;
    if (holding_ >= 0) {
        bytes[n++] = static_cast<uint8_t>(holding_);
        holding_ = -1;
    }
    if ((command_ & COMMAND_RS) && room_) {
        std::size_t more = std::min(received_.size() - received_pos_, static_cast<std::size_t>(max) - n);
        std::memcpy(bytes + n, received_.data() + received_pos_, more);
        received_pos_ += more;
        n += more;
    }
    if (n == 0) return 0;
    last_data_ = bytes[n - 1];
    ++progress_;
    if (io_line == this) taken_in_pass_ = true;
    touch_locked();
    return static_cast<int>(n);
}

// Queues a byte for the descriptor; with the connection gone it goes nowhere.
void LineHardware::write_data(uint8_t byte) {
    std::lock_guard<std::mutex> state(state_);
    ++progress_;
    if (connected_ && !write_dead_) device_->encode(byte, send_);
    touch_locked();
}

uint8_t LineHardware::modem_status() {
    std::lock_guard<std::mutex> state(state_);
    return modem_locked();
}

uint8_t LineHardware::interrupt_enables() {
    std::lock_guard<std::mutex> state(state_);
    return enables_;
}

void LineHardware::set_interrupt_enables(uint8_t enables) {
    std::lock_guard<std::mutex> state(state_);
    if (enables == enables_) return;
    enables_ = enables;
    touch_locked();
}

void LineHardware::set_handler(Handler handler) {
    std::unique_lock<std::mutex> state(state_);
    handler_ = handler;
    touch_locked();
    if (!handler && io_line != this) pass_done_.wait(state, [this] { return !in_pass_; });
}

// Room again lets the I/O thread offer the next byte.
void LineHardware::set_receive_room(bool room) {
    std::lock_guard<std::mutex> state(state_);
    if (room == room_) return;
    room_ = room;
    touch_locked();
}

// The caller holds the interrupt lock; the wait lets it go until a pass ends.
void LineHardware::wait_interrupt() {
    unsigned long seen;
    {
        std::lock_guard<std::mutex> state(state_);
        if (!handler_ || io_line == this) return;
        seen = passes_;
    }
    std::unique_lock<std::mutex> interrupts(interrupt_, std::adopt_lock);
    interrupted_.wait(interrupts, [&] {
        std::lock_guard<std::mutex> state(state_);
        return passes_ != seen || !handler_;
    });
    interrupts.release();
}

// Sleeps to just past the next second of the system clock, which the host's
// clock reads.
void LineHardware::wait_next_second() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec left{0, 1000000000L - now.tv_nsec + 1000000L};
    if (left.tv_nsec >= 1000000000L) {
        left.tv_sec = 1;
        left.tv_nsec -= 1000000000L;
    }
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void set_idle_line(LineHardware* line) { watched_line = line; }

LineHardware* idle_line() { return watched_line; }

}  // namespace platform
