// A USART in memory for the serial driver's tests, run by the test itself.
//
// Bytes "on the wire" wait in `incoming` (RX_READY while one is there); bytes
// written go to `sent`. TX_READY, TX_EMPTY, CS and CD are plain flags. Every
// speed, mode, reset, command and enable write is recorded. `pump` plays the
// interrupt controller synchronously: it calls the installed handler while an
// enabled event is pending. The fake also checks the lock discipline: a
// command or enable write made by the main flow without the lock, a lock taken
// inside the handler, and a pump while the lock is held are all counted.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/serial_hardware.h"

class FakeSerialHardware final : public platform::SerialHardware {
public:
    std::deque<uint8_t> incoming;  // bytes the peer has sent, oldest first
    std::vector<uint8_t> sent;     // bytes written to the line
    bool tx_ready = true;
    bool tx_empty = true;
    bool cs = true;  // CS active
    bool cd = true;  // carrier present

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

    // Queues bytes for the driver to receive.
    void receive(const std::string& bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

    // True while an enabled event is pending.
    bool event_pending() const {
        using namespace platform;
        return ((enables & ENABLE_RX) && !incoming.empty()) || ((enables & ENABLE_TX_READY) && tx_ready) ||
               ((enables & ENABLE_TX_EMPTY) && tx_empty);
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
                                    (incoming.empty() ? 0 : STATUS_RX_READY) |
                                    (tx_empty ? STATUS_TX_EMPTY : 0));
    }
    uint8_t read_data() override {
        enables_at_read = enables;
        if (incoming.empty()) return 0;
        uint8_t byte = incoming.front();
        incoming.pop_front();
        return byte;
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

private:
    void check_locked() {
        if (!in_handler && lock_depth == 0) ++unlocked_writes;
    }
};
