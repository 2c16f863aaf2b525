// The serial hardware played by a host descriptor (a serial device, a TCP or
// telnet connection, a socket pair), with an I/O thread that raises its
// interrupts.
//
// The USART as the driver sees it: a one-byte receive holding register
// (RX_READY while it holds a byte), loaded from a read buffer at the start of
// a handler pass, and only while RS is on and the driver's receive ring has
// room, so no received byte is ever dropped; behind it the read buffer acts as
// a receive FIFO, from which a pass may take a run of the bytes after the held
// one (as far as the driver asks). The descriptor is read, up to READ_BUFFER
// bytes at once, only once that buffer is empty. TX_READY while the send
// buffer is below SEND_BOUND bytes, TX_EMPTY while it is empty. The I/O thread
// calls the installed handler, with the interrupt lock held, once per pass
// while an enabled event is pending (a byte to offer or held, or the
// transmitter ready and CS active); a pass that moves no byte leaves the
// events quiet until something changes (a byte arrives, the send buffer
// drains, the main flow writes an enable, a command or a byte), so nothing
// spins. Otherwise the thread sleeps in poll() on the descriptor and a wake-up
// pipe; only while bytes stream (a pass took some and more wait for room in
// the driver's ring) does it first stay awake for up to TAKE_SPIN, as long as
// the driver made room that fast the last time. The end of the descriptor
// (end of file, a read error) is a lost connection: CD and CS go inactive,
// bytes already read are still delivered, the descriptor is closed.
//
// Waiting for received bytes (the receive pump): `received_fd()` becomes
// readable when a handler pass has taken a received byte (so the driver's
// receive ring may hold one) or the connection was lost. The waiter calls
// `clear_received()`, then empties the ring, and only then sleeps in poll() on
// `received_fd()` (with the console and its timer deadline) or in
// `wait_received()`: a byte that arrives after the clear always wakes it.
// `wait_received()` stays awake for up to TAKE_SPIN first while the I/O
// thread is awake, since the next signal is then usually microseconds away.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_hardware.h"

namespace platform {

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

class LineHardware final : public SerialHardware {
public:
    static constexpr std::size_t READ_BUFFER = 64 * 1024;  // bytes read from the descriptor at once
    static constexpr std::size_t SEND_BOUND = 256;         // TX_READY while fewer wait to be written
    static constexpr int CS_LOOK_MS = 10;  // how often CS is looked at while it holds us, unwatched
    // ... and watched: a change that falls between two waits of the watch
    // thread is still seen within this time.
    static constexpr int CS_WATCHED_LOOK_MS = 1000;
    // How long the I/O thread, and a wait for received bytes, stay awake for
    // the other side's next step while bytes stream before they sleep.
    static constexpr std::chrono::microseconds TAKE_SPIN{50};

    // Starts the I/O thread on the device (its start bytes queued first).
    explicit LineHardware(std::unique_ptr<LineDevice> device);
    // Stops the thread and closes the device; not to be called with the lock held.
    ~LineHardware() override;
    LineHardware(const LineHardware&) = delete;
    LineHardware& operator=(const LineHardware&) = delete;

    void set_speed(long speed, uint16_t divisor) override;
    void write_mode(uint8_t mode) override;
    // The host line has no USART to reset: the lines and bytes stay as they are.
    void reset() override {}
    void write_command(uint8_t command) override;
    uint8_t status() override;
    uint8_t read_data() override;
    int read_run(uint8_t* bytes, int max) override;
    void write_data(uint8_t byte) override;
    uint8_t modem_status() override;
    uint8_t interrupt_enables() override;
    void set_interrupt_enables(uint8_t enables) override;
    // Uninstalling (null) from the main flow returns once no pass is running.
    void set_handler(Handler handler) override;
    void lock() override { interrupt_.lock(); }
    void unlock() override { interrupt_.unlock(); }
    void set_receive_room(bool room) override;
    void wait_interrupt() override;
    void wait_next_second() override;

    // Readable while a received byte may be waiting or the connection ended.
    int received_fd() const { return signal_[0]; }
    // Takes the signal back; call it before looking at the receive ring.
    void clear_received();
    // Sleeps until received_fd() is readable or timeout_ms passed (-1: no
    // limit); true when it is readable.
    bool wait_received(int timeout_ms);
    // False once the connection has ended.
    bool connected();
    bool connection_lost() override { return !connected(); }
    // The other end of the "demo" socket pair, for the simulated host: a
    // blocking descriptor the caller then owns and closes. Given once; -1 for
    // other lines and afterwards. Closing it is a hang-up seen by the line.
    int take_peer_fd();

private:
    void run();
    void watch_modem();
    void stop_watch();
    void interrupt_passes();
    bool event_pending_locked();
    uint8_t modem_locked();
    bool waiting_for_cs_locked();
    bool can_offer_locked() const;
    void offer_byte_locked();
    bool fill_locked();
    bool flush_locked();
    bool io_step_locked();
    void await_driver_take_locked();
    void note_driver_take_locked();
    bool wait_awake_for_driver_locked(std::unique_lock<std::mutex>& state);
    void sleep_locked(std::unique_lock<std::mutex>& state);
    void lose_locked();
    void touch_locked();
    void wake();
    void signal_locked();

    std::unique_ptr<LineDevice> device_;
    std::mutex interrupt_;                 // "interrupts disabled"; taken before state_
    std::mutex state_;                     // everything below
    std::condition_variable pass_done_;    // on state_: a pass ended
    std::condition_variable interrupted_;  // on interrupt_: a pass ended
    int wake_[2] = {-1, -1};               // written to wake the I/O thread from poll()
    int signal_[2] = {-1, -1};             // readable: a received byte may be waiting

    Handler handler_ = nullptr;
    bool in_pass_ = false;            // the handler is running
    bool taken_in_pass_ = false;      // ... and has taken a received byte
    bool awaiting_take_ = false;      // a pass took received bytes, more wait, no change since
    unsigned long take_touches_ = 0;  // touches_ at that pass
    std::chrono::steady_clock::time_point take_since_;  // ... and its time
    bool driver_slow_ = false;  // the last awaited change came after more than TAKE_SPIN
    unsigned long passes_ = 0;  // passes made
    bool room_ = true;          // the driver's receive ring can take a byte
    uint8_t enables_ = 0;
    uint8_t command_ = 0;                    // ER and RS off until the first command
    int holding_ = -1;                       // the receive holding register, -1 when empty
    uint8_t last_data_ = 0;                  // what read_data() returns when it is empty
    std::vector<uint8_t> raw_;               // what one read of the descriptor gave
    std::string received_;                   // data bytes read, not yet in the holding register
    std::size_t received_pos_ = 0;           // the next of them
    std::string send_;                       // bytes waiting to be written to the descriptor
    std::atomic<bool> connected_{true};      // written under the state lock; read without it by connected()
    bool write_dead_ = false;                // the descriptor takes no more bytes; reading goes on
    bool hung_up_ = false;                   // poll() reported a hang-up or an error
    unsigned long progress_ = 0;             // bytes moved and changes made outside a pass
    std::atomic<unsigned long> touches_{0};  // changes made outside a pass, read unlocked
    bool quiet_ = false;                     // the last pass moved nothing: wait for a change
    std::atomic<bool> sleeping_{false};      // the I/O thread is in (or entering) poll()
    bool wake_pending_ = false;
    std::atomic<bool> signalled_{false};  // received_fd() is readable (read unlocked by waits)
    bool stopping_ = false;
    std::thread thread_;

    // The watch thread, while the device's modem inputs change unseen.
    std::thread watch_;
    std::atomic<bool> watching_{false};  // it waits for changes
    std::atomic<bool> watch_stopping_{false};
    std::atomic<bool> modem_changed_{false};  // it saw a change since the I/O thread last looked
};

// The line whose received bytes end the host's idle wait; null for none (no
// line, or it closed). An opened line becomes it; a line destroyed while it
// is the one stops being it.
void set_idle_line(LineHardware* line);
LineHardware* idle_line();

}  // namespace platform
