// What differs between the kinds of line, and which line the host's idle wait
// watches.
//
// A `LineDevice` supplies the descriptor, the framing of bytes on it, and what
// the command bits and modem lines mean there; the line hardware calls it
// under its state lock, or before its threads start and after they end; only
// the watch thread's `wait_modem_change` runs beside those calls. The
// idle line is a single pointer, set by the main flow: an opened line becomes
// it, a line destroyed while it is the one stops being it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class LineHardware;

// What differs between the kinds of line: the descriptor, the framing of bytes
// on it, and what the command bits and modem lines mean there.
class LineDevice {
public:
    virtual ~LineDevice() = default;

    // The descriptor, non-blocking; -1 once closed.
    virtual int fd() const = 0;
    virtual void close() = 0;
    // Reads up to size bytes: the count, 0 when none is waiting, -1 at the end
    // of the connection (end of file or an error).
    virtual long read_some(uint8_t* bytes, std::size_t size) = 0;
    // Writes up to size bytes: the count, 0 when the descriptor is full, -1
    // when it can take no more.
    virtual long write_some(const uint8_t* bytes, std::size_t size) = 0;
    // Bytes read from the descriptor become data bytes; answers the peer is
    // owed go to send. At most `length` data bytes come of `length` bytes.
    virtual void decode(const uint8_t* bytes, std::size_t length, std::string& data, std::string& send);
    // One data byte as it goes out.
    virtual void encode(uint8_t byte, std::string& send);
    // Bytes to send as soon as the line is open.
    virtual void start(std::string&) {}
    virtual void set_speed(long) {}
    virtual void write_mode(uint8_t) {}
    // The command byte changed from previous (ER, RS, break): drives the line;
    // false when the connection is to end (a hang-up).
    virtual bool apply_command(uint8_t previous, uint8_t command, std::string& send) = 0;
    // The modem inputs MODEM_* (0 = active) while connected.
    virtual uint8_t modem_lines() = 0;
    // True when the modem inputs change without the descriptor telling poll()
    // (a serial device's CTS): a watch thread then waits for their changes.
    virtual bool modem_lines_change_unseen() const { return false; }
    // On the watch thread: blocks until the modem inputs may have changed,
    // or a signal cut the wait short (true), or at once when the device
    // cannot wait for them (false; the I/O thread then looks every CS_LOOK_MS
    // while it waits for CS).
    virtual bool wait_modem_change() { return false; }
    // The other end of a socket pair, handed over once; -1 otherwise.
    virtual int take_peer_fd() { return -1; }
};

// The line whose received bytes end the host's idle wait; null for none (no
// line, or it closed). An opened line becomes it; a line destroyed while it
// is the one stops being it.
void set_idle_line(LineHardware* line);
LineHardware* idle_line();

}  // namespace platform
