// The 8251A-like USART played on a host descriptor, as the driver calls it.
//
// Two locks: the interrupt lock (the driver's "interrupts disabled", held
// around every handler pass) and the state lock (the registers and buffers,
// held briefly by every operation, also from inside the handler); the
// interrupt lock is always taken first. Every change the main flow makes (an
// enable, a command, a byte written or taken, the handler) is a touch: it
// wakes the I/O thread and lets quiet events be looked at again.
//
// While RS is off no new byte enters the holding register (nor a run): the
// line holds received bytes back the way a modem does for a DTE that dropped
// RTS, so RS/CS flow control is lossless on every kind of line. Nor does one
// while the driver's receive ring is full, in any flow mode: bytes are offered
// only while the ring has room (and with the interrupt lock held, so that
// nothing fills the ring between the offer and the pass that takes them), the
// read buffer then waits, the descriptor is not read, and the operating
// system's buffers and TCP's window hold the rest. Flow-control bytes still go
// out as the driver writes them; they only no longer have to win a race. A
// pass that moves no byte (a driver held by XOFF, or one owing a flow-control
// byte it cannot write yet) marks the events quiet until the next change,
// which is what keeps a level-triggered event from spinning.
#include "line/line_hardware.h"

#include <cerrno>
#include <ctime>

namespace platform {

LineHardware::LineHardware(std::unique_ptr<LineDevice> device) : device_(std::move(device)) {
    device_->start(regs_.send);
    if (device_->modem_lines_change_unseen()) watch_.start(*device_, io_.wake_pipe());
    io_.start([this] { run(); });
}

LineHardware::~LineHardware() {
    if (idle_line() == this) set_idle_line(nullptr);
    {
        std::lock_guard<std::mutex> state(state_);
        io_.stop_locked();
    }
    io_.wake();
    io_.join();
    watch_.stop();
    device_->close();
}

// The modem inputs. With the connection gone, CD is inactive but CS stays
// active, so that bytes still queued drain into nothing instead of keeping a
// sender waiting for a line that will never take them.
uint8_t LineHardware::modem_locked() {
    if (!connected_) return MODEM_CD | MODEM_CI;
    return device_->modem_lines();
}

// The connection has ended: nothing more is read or written.
void LineHardware::lose_locked() {
    connected_ = false;
    regs_.send.clear();
    quiet_ = false;
    received_.raise_locked();
}

// A change from outside the handler's pass: the events are looked at again.
void LineHardware::touch_locked() {
    if (io_.on_this_thread()) return;
    ++progress_;
    ++touches_;
    quiet_ = false;
    io_.wake_locked();
}

void LineHardware::clear_received() {
    std::lock_guard<std::mutex> state(state_);
    received_.clear_locked();
}

bool LineHardware::wait_received(int timeout_ms) { return received_.wait(timeout_ms, io_); }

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
    uint8_t previous = regs_.command;
    regs_.command = command;
    if (connected_ && !device_->apply_command(previous, command, regs_.send)) lose_locked();
    touch_locked();
}

uint8_t LineHardware::status() {
    std::lock_guard<std::mutex> state(state_);
    return regs_.status();
}

// Takes the held byte; the next one is offered at the next pass.
uint8_t LineHardware::read_data() {
    std::lock_guard<std::mutex> state(state_);
    if (!regs_.take_held()) return regs_.last_data;
    ++progress_;
    if (io_.on_this_thread()) taken_in_pass_ = true;
    touch_locked();
    return regs_.last_data;
}

// Takes the held byte, then (while RS is on and the driver's ring has room)
// the read bytes after it, up to max in all.
int LineHardware::read_run(uint8_t* bytes, int max) {
    std::lock_guard<std::mutex> state(state_);
    if (max <= 0) return 0;
    std::size_t n = regs_.take_run(bytes, max);
    if (n == 0) return 0;
    ++progress_;
    if (io_.on_this_thread()) taken_in_pass_ = true;
    touch_locked();
    return static_cast<int>(n);
}

// Queues a byte for the descriptor; with the connection gone it goes nowhere.
void LineHardware::write_data(uint8_t byte) {
    std::lock_guard<std::mutex> state(state_);
    ++progress_;
    if (connected_ && !write_dead_) device_->encode(byte, regs_.send);
    touch_locked();
}

uint8_t LineHardware::modem_status() {
    std::lock_guard<std::mutex> state(state_);
    return modem_locked();
}

uint8_t LineHardware::interrupt_enables() {
    std::lock_guard<std::mutex> state(state_);
    return regs_.enables;
}

void LineHardware::set_interrupt_enables(uint8_t enables) {
    std::lock_guard<std::mutex> state(state_);
    if (enables == regs_.enables) return;
    regs_.enables = enables;
    touch_locked();
}

void LineHardware::set_handler(Handler handler) {
    std::unique_lock<std::mutex> state(state_);
    handler_ = handler;
    touch_locked();
    if (!handler && !io_.on_this_thread()) pass_done_.wait(state, [this] { return !in_pass_; });
}

// Room again lets the I/O thread offer the next byte.
void LineHardware::set_receive_room(bool room) {
    std::lock_guard<std::mutex> state(state_);
    if (room == regs_.room) return;
    regs_.room = room;
    touch_locked();
}

// The caller holds the interrupt lock; the wait lets it go until a pass ends.
void LineHardware::wait_interrupt() {
    unsigned long seen;
    {
        std::lock_guard<std::mutex> state(state_);
        if (!handler_ || io_.on_this_thread()) return;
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

}  // namespace platform
