// A USART in memory for the serial driver's tests, run by the test itself.
//
// Bytes "on the wire" wait in `incoming` (RX_READY while one is there and,
// as on the host lines, the driver's receive ring has room and, if it obeys
// RS, RS is on; a fake that does not hold bytes back overruns like a plain
// USART); bytes written go to `sent`. With `fifo` above 1 it is a USART with a
// receive FIFO: one pass may take up to that many offered bytes as a run.
// TX_READY, TX_EMPTY, CS and CD are plain flags. Every speed, mode, reset,
// command and enable write is recorded. `pump` plays the interrupt controller
// synchronously: it calls the installed handler while an enabled event is
// pending. The driver's waits run the test's hooks: a wait for an interrupt
// runs `on_interrupt_wait`, then pumps with the lock let go; a wait for the
// next second runs `on_second_wait` (which moves the test's clock).
// The fake also checks the lock discipline: a command, enable or room write
// made by the main flow without the lock, a wait for an interrupt without it,
// a lock taken inside the handler, and a pump while the lock is held are all
// counted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/serial_hardware.h"

class FakeSerialHardware final : public platform::SerialHardware {
public:
    std::deque<uint8_t> incoming;  // bytes the peer has sent, oldest first
    std::vector<uint8_t> sent;     // bytes written to the line
    bool tx_ready = true;
    bool tx_empty = true;
    bool cs = true;          // CS active
    bool cd = true;          // carrier present
    bool holds_back = true;  // offers no byte while the driver's ring is full
    bool room = true;        // what the driver last told of its receive ring
    bool obeys_rs = false;   // offers no byte while RS is off, as the host lines do
    int fifo = 1;            // bytes one pass may take as a run (1: no FIFO)
    int largest_run = 0;     // the most bytes one pass has taken

    std::vector<uint8_t> commands;  // every command byte written
    std::vector<uint8_t> modes;     // every mode byte written
    long speed = 0;
    uint16_t divisor = 0;
    int speed_sets = 0;
    int resets = 0;
    uint8_t enables = 0;
    Handler handler = nullptr;
    int handler_sets = 0;  // set_handler calls, installing or not

    int lock_depth = 0;
    bool in_handler = false;
    int unlocked_writes = 0;   // command or enable writes outside the lock
    int locks_in_handler = 0;  // lock() called by the handler
    int pumps_while_locked = 0;
    uint8_t enables_at_read = 0xFF;  // the enables when the handler last read a byte

    int interrupt_waits = 0;
    int unlocked_waits = 0;                   // waits for an interrupt without the lock
    std::function<void()> on_interrupt_wait;  // before the wait's pump
    int second_waits = 0;
    std::function<void()> on_second_wait;  // must move the clock on, now or later

    // Queues bytes for the driver to receive.
    void receive(const std::string& bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

    // True while an enabled event is pending.
    bool event_pending() const {
        using namespace platform;
        return ((enables & ENABLE_RX) && byte_offered()) || ((enables & ENABLE_TX_READY) && tx_ready) ||
               ((enables & ENABLE_TX_EMPTY) && tx_empty);
    }

    // True while a received byte is in the USART for the driver to take.
    bool byte_offered() const {
        bool rs = !commands.empty() && (commands.back() & platform::COMMAND_RS);
        return !incoming.empty() && (room || !holds_back) && (rs || !obeys_rs);
    }

    // Runs one handler pass, as one interrupt.
    void interrupt() {
        if (lock_depth > 0) ++pumps_while_locked;
        in_handler = true;
        handler();
        in_handler = false;
    }

    // Calls the handler while an event is pending and a pass still changes
    // something; returns the number of passes.
    int pump() {
        int passes = 0;
        while (handler && event_pending()) {
            std::size_t before_in = incoming.size(), before_sent = sent.size();
            uint8_t before_enables = enables;
            interrupt();
            ++passes;
            if (incoming.size() == before_in && sent.size() == before_sent && enables == before_enables)
                break;
        }
        return passes;
    }

    std::string sent_text() const { return std::string(sent.begin(), sent.end()); }

    void set_speed(long s, uint16_t d) override {
        speed = s;
        divisor = d;
        ++speed_sets;
    }
    void write_mode(uint8_t mode) override { modes.push_back(mode); }
    void reset() override { ++resets; }
    void write_command(uint8_t command) override {
        check_locked();
        commands.push_back(command);
    }
    uint8_t status() override {
        using namespace platform;
        return static_cast<uint8_t>((tx_ready ? STATUS_TX_READY : 0) |
                                    (byte_offered() ? STATUS_RX_READY : 0) |
                                    (tx_empty ? STATUS_TX_EMPTY : 0));
    }
    uint8_t read_data() override {
        enables_at_read = enables;
        if (!byte_offered()) return 0;
        uint8_t byte = incoming.front();
        incoming.pop_front();
        return byte;
    }
    int read_run(uint8_t* bytes, int max) override {
        if (fifo <= 1) return SerialHardware::read_run(bytes, max);
        enables_at_read = enables;
        int n = 0;
        for (; n < max && n < fifo && byte_offered(); ++n) {
            bytes[n] = incoming.front();
            incoming.pop_front();
        }
        largest_run = std::max(largest_run, n);
        return n;
    }
    void write_data(uint8_t byte) override { sent.push_back(byte); }
    uint8_t modem_status() override {
        return static_cast<uint8_t>((cs ? 0 : platform::MODEM_CS) | (cd ? 0 : platform::MODEM_CD));
    }
    uint8_t interrupt_enables() override { return enables; }
    void set_interrupt_enables(uint8_t e) override {
        check_locked();
        enables = e;
    }
    void set_handler(Handler h) override {
        handler = h;
        ++handler_sets;
    }
    void lock() override {
        if (in_handler) ++locks_in_handler;
        ++lock_depth;
    }
    void unlock() override { --lock_depth; }
    void set_receive_room(bool r) override {
        check_locked();
        room = r;
    }
    // Time passes until an interrupt: the hook, then the passes it makes
    // possible, with the lock let go. Many waits in a row that run no pass
    // are a driver waiting for ever.
    void wait_interrupt() override {
        ++interrupt_waits;
        if (lock_depth == 0) ++unlocked_waits;
        if (on_interrupt_wait) on_interrupt_wait();
        int depth = lock_depth;
        lock_depth = 0;
        int passes = pump();
        lock_depth = depth;
        waits_without_pass_ = passes ? 0 : waits_without_pass_ + 1;
        if (waits_without_pass_ > 10000) throw std::logic_error("waits for an interrupt that never comes");
    }
    void wait_next_second() override {
        ++second_waits;
        if (!on_second_wait) throw std::logic_error("waits for a second with no clock to move");
        on_second_wait();
    }

private:
    int waits_without_pass_ = 0;
    void check_locked() {
        if (!in_handler && lock_depth == 0) ++unlocked_writes;
    }
};
