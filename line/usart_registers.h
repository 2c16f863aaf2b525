// The registers of the played USART and the bytes queued behind them.
//
// The USART as the driver sees it: a one-byte receive holding register
// (RX_READY while it holds a byte), loaded from a read buffer at the start of
// a handler pass, and only while RS is on and the driver's receive ring has
// room, so no received byte is ever dropped; behind it the read buffer acts as
// a receive FIFO, from which a pass may take a run of the bytes after the held
// one (as far as the driver asks). TX_READY while the send buffer is below
// SEND_BOUND bytes, TX_EMPTY while it is empty. A plain record: the line
// hardware's state lock guards it, and nothing here does I/O or locks. Its
// steps are inline, as they run in every handler pass and every received run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/serial_hardware.h"

namespace platform {

struct UsartRegisters {
    static constexpr std::size_t SEND_BOUND = 256;  // TX_READY while fewer wait to be written

    uint8_t command = 0;           // ER and RS off until the first command
    uint8_t enables = 0;           // the interrupt enables ENABLE_*
    bool room = true;              // the driver's receive ring can take a byte
    int holding = -1;              // the receive holding register, -1 when empty
    uint8_t last_data = 0;         // what a read returns when it is empty
    std::string received;          // data bytes read, not yet in the holding register
    std::size_t received_pos = 0;  // the next of them
    std::string send;              // bytes waiting to be written to the descriptor

    // True while every read byte has gone to the holding register.
    bool read_buffer_empty() const { return received_pos >= received.size(); }
    // True while a byte is held or waits in the read buffer.
    bool bytes_unread() const { return holding >= 0 || received_pos < received.size(); }
    // True when the next read byte may enter the empty holding register: RS is
    // on and the driver's ring has room.
    bool can_offer() const;
    // Moves the next read byte into the holding register when it may go there.
    void offer_byte();
    // A byte held (or to be offered) with the receive event on.
    bool receive_event() const;
    // The transmitter ready for an enabled transmit event (CS aside).
    bool transmit_event() const;
    // The status bits STATUS_*.
    uint8_t status() const;
    // Takes the held byte into last_data; false when none is held.
    bool take_held();
    // Takes the held byte, then (while RS is on and the driver's ring has
    // room) the read bytes after it, up to max (above 0) in all; the count.
    std::size_t take_run(uint8_t* bytes, int max);
    // Empties the read buffer for the next read of the descriptor.
    void restart_read_buffer();
};

inline bool UsartRegisters::can_offer() const {
    return holding < 0 && received_pos < received.size() && (command & COMMAND_RS) && room;
}

inline void UsartRegisters::offer_byte() {
    if (can_offer()) holding = static_cast<uint8_t>(received[received_pos++]);
}

inline bool UsartRegisters::receive_event() const {
    return (holding >= 0 || can_offer()) && (enables & ENABLE_RX);
}

inline bool UsartRegisters::transmit_event() const {
    return ((enables & ENABLE_TX_READY) && send.size() < SEND_BOUND) ||
           ((enables & ENABLE_TX_EMPTY) && send.empty());
}

inline uint8_t UsartRegisters::status() const {
    uint8_t bits = 0;
    if (send.size() < SEND_BOUND) bits |= STATUS_TX_READY;
    if (holding >= 0) bits |= STATUS_RX_READY;
    if (send.empty()) bits |= STATUS_TX_EMPTY;
    return bits;
}

inline bool UsartRegisters::take_held() {
    if (holding < 0) return false;
    last_data = static_cast<uint8_t>(holding);
    holding = -1;
    return true;
}

inline std::size_t UsartRegisters::take_run(uint8_t* bytes, int max) {
    std::size_t n = 0;
    if (holding >= 0) {
        bytes[n++] = static_cast<uint8_t>(holding);
        holding = -1;
    }
    if ((command & COMMAND_RS) && room) {
        std::size_t more = std::min(received.size() - received_pos, static_cast<std::size_t>(max) - n);
        std::memcpy(bytes + n, received.data() + received_pos, more);
        received_pos += more;
        n += more;
    }
    if (n > 0) last_data = bytes[n - 1];
    return n;
}

inline void UsartRegisters::restart_read_buffer() {
    received.clear();
    received_pos = 0;
}

}  // namespace platform
