// The serial hardware as the serial driver sees it: an 8251A-like USART with
// its modem lines and interrupt enables, whose events call the driver's
// interrupt handler.
//
// On the host the "hardware" is a line backend (a serial device, a TCP or
// telnet connection, a socket pair). Its events are run by an I/O thread:
// whenever bytes have been received (and the receive event is enabled) or the
// transmitter can take a byte (and a transmit event is enabled), the thread
// calls the handler once, holding the interrupt lock. Like a USART with a
// receive FIFO it may hand one pass a run of received bytes. The main flow takes the
// same lock where the original disables interrupts, so the driver's rings and
// flags are never torn.
//
// A host line can hold received bytes back where a USART would overrun: the
// driver tells it whether its receive ring has room, and while it has none no
// byte is offered, so the bytes wait in the line. The driver's waits sleep on
// the hardware: for the handler's next pass (room in the send ring), or for
// the clock's next second.
#pragma once

#include <cstdint>

namespace platform {

// Status bits, as the 8251A reports them.
inline constexpr uint8_t STATUS_TX_READY = 0x01;
inline constexpr uint8_t STATUS_RX_READY = 0x02;
inline constexpr uint8_t STATUS_TX_EMPTY = 0x04;

// Modem-line bits, each 0 while the signal is active.
inline constexpr uint8_t MODEM_CD = 0x20;
inline constexpr uint8_t MODEM_CS = 0x40;
inline constexpr uint8_t MODEM_CI = 0x80;

// Command bits.
inline constexpr uint8_t COMMAND_TX_ENABLE = 0x01;
inline constexpr uint8_t COMMAND_ER = 0x02;
inline constexpr uint8_t COMMAND_RX_ENABLE = 0x04;
inline constexpr uint8_t COMMAND_BREAK = 0x08;
inline constexpr uint8_t COMMAND_ERROR_RESET = 0x10;
inline constexpr uint8_t COMMAND_RS = 0x20;

// Interrupt-enable bits.
inline constexpr uint8_t ENABLE_RX = 0x01;
inline constexpr uint8_t ENABLE_TX_EMPTY = 0x02;
inline constexpr uint8_t ENABLE_TX_READY = 0x04;

class SerialHardware {
public:
    using Handler = void (*)();
    virtual ~SerialHardware() = default;

    // Sets the line speed: the speed in bit/s and the 8253 divisor that gives
    // it on the original machine.
    virtual void set_speed(long speed, uint16_t divisor) = 0;
    // Writes the 8251A mode byte: character length, parity, stop bits.
    virtual void write_mode(uint8_t mode) = 0;
    // Resets the USART (the original writes 0, 0, 0, then 0x40).
    virtual void reset() = 0;
    // Writes a whole command byte: ER, RS, break, enables, error reset.
    virtual void write_command(uint8_t command) = 0;
    // The status bits STATUS_*.
    virtual uint8_t status() = 0;
    // The received byte (valid while STATUS_RX_READY is set); taking it lets
    // the next one in.
    virtual uint8_t read_data() = 0;
    // A receive FIFO: takes up to max received bytes, in arrival order, that
    // read_data() would give in as many passes in a row if the handler changed
    // nothing between them; the count, 0 when none is ready. The driver asks
    // for no more than it stores before anything it does (RS off, a full ring)
    // could change what the line offers. A USART without a FIFO gives the one
    // byte in its holding register.
    virtual int read_run(uint8_t* bytes, int max) {
        if (max <= 0 || !(status() & STATUS_RX_READY)) return 0;
        bytes[0] = read_data();
        return 1;
    }
    // Sends a byte (while STATUS_TX_READY is set).
    virtual void write_data(uint8_t byte) = 0;
    // The modem lines MODEM_* (0 = active).
    virtual uint8_t modem_status() = 0;
    // The interrupt-enable bits ENABLE_*.
    virtual uint8_t interrupt_enables() = 0;
    virtual void set_interrupt_enables(uint8_t enables) = 0;

    // Installs the interrupt handler (null uninstalls it): from now on it is
    // called once per pending enabled event, with the interrupt lock held.
    virtual void set_handler(Handler handler) = 0;
    // "Interrupts disabled": the handler does not run while this is held.
    virtual void lock() = 0;
    virtual void unlock() = 0;

    // Whether the driver's receive ring can take another byte; told with the
    // interrupt lock held whenever that changes. A line that can hold bytes
    // back offers none while there is no room; a plain USART ignores it.
    virtual void set_receive_room(bool room) { (void)room; }
    // Called with the interrupt lock held, like STI; HLT; CLI: lets the
    // handler run, sleeps until it has made a pass, and holds the lock again.
    // Returns at once while no handler is installed.
    virtual void wait_interrupt() = 0;
    // Sleeps until the clock's next second begins; the handler runs meanwhile.
    virtual void wait_next_second() = 0;
    // True once the connection under the line has ended for good (a network
    // peer closed it, a device went away); a USART never reports it.
    virtual bool connection_lost() { return false; }
};

// Holds the interrupt lock for a scope.
class InterruptsDisabled {
public:
    explicit InterruptsDisabled(SerialHardware& hw) : hw_(hw) { hw_.lock(); }
    ~InterruptsDisabled() { hw_.unlock(); }
    InterruptsDisabled(const InterruptsDisabled&) = delete;
    InterruptsDisabled& operator=(const InterruptsDisabled&) = delete;

private:
    SerialHardware& hw_;
};

}  // namespace platform
