// The serial hardware played by a host descriptor (a serial device, a TCP or
// telnet connection, a socket pair), with an I/O thread that raises its
// interrupts.
//
// `LineHardware` is the driver's `SerialHardware`, made of plain parts: the
// device (`LineDevice`), the USART's registers and the buffers behind them
// (`UsartRegisters`), the I/O thread (`IoThread`; it calls the installed
// handler, with the interrupt lock held, once per pass while an enabled event
// is pending: a byte to offer or held, or the transmitter ready and CS
// active), the watch on modem inputs poll() cannot see (`ModemWatch`) and the
// receive pump's wake-up (`ReceivedSignal`). It holds the two locks, the
// handler, and the record of what moved and changed since the last pass. The
// descriptor is read only once the read buffer is empty. The end of
// the descriptor (end of file, a read error) is a lost connection: CD and CS
// go inactive, bytes already read are still delivered, the descriptor is
// closed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "line/io_thread.h"
#include "line/line_device.h"
#include "line/modem_watch.h"
#include "line/received_signal.h"
#include "line/usart_registers.h"
#include "platform/serial_hardware.h"

namespace platform {

class LineHardware final : public SerialHardware {
public:
    static constexpr std::size_t READ_BUFFER = IoThread::READ_BUFFER;
    static constexpr std::size_t SEND_BOUND = UsartRegisters::SEND_BOUND;
    static constexpr int CS_LOOK_MS = ModemWatch::CS_LOOK_MS;
    static constexpr int CS_WATCHED_LOOK_MS = ModemWatch::CS_WATCHED_LOOK_MS;
    static constexpr std::chrono::microseconds TAKE_SPIN = IoThread::TAKE_SPIN;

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
    int received_fd() const { return received_.fd(); }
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
    // The I/O thread's loop and its steps (io_thread.cpp).
    void run();
    void interrupt_passes();
    bool event_pending_locked();
    bool waiting_for_cs_locked();
    bool fill_locked();
    bool flush_locked();
    bool io_step_locked();
    void sleep_locked(std::unique_lock<std::mutex>& state);

    // Shared by the loop and the driver's calls (line_hardware.cpp).
    uint8_t modem_locked();
    void lose_locked();
    void touch_locked();

    std::unique_ptr<LineDevice> device_;
    std::mutex interrupt_;                 // "interrupts disabled"; taken before state_
    std::mutex state_;                     // everything below
    std::condition_variable pass_done_;    // on state_: a pass ended
    std::condition_variable interrupted_;  // on interrupt_: a pass ended

    Handler handler_ = nullptr;
    bool in_pass_ = false;                   // the handler is running
    bool taken_in_pass_ = false;             // ... and has taken a received byte
    unsigned long passes_ = 0;               // passes made
    UsartRegisters regs_;                    // the registers and the read and send buffers
    std::atomic<bool> connected_{true};      // written under the state lock; read without it by connected()
    bool write_dead_ = false;                // the descriptor takes no more bytes; reading goes on
    bool hung_up_ = false;                   // poll() reported a hang-up or an error
    unsigned long progress_ = 0;             // bytes moved and changes made outside a pass
    std::atomic<unsigned long> touches_{0};  // changes made outside a pass, read unlocked
    bool quiet_ = false;                     // the last pass moved nothing: wait for a change
    IoThread io_;
    ReceivedSignal received_;
    // The watch thread, while the device's modem inputs change unseen.
    ModemWatch watch_;
};

}  // namespace platform
