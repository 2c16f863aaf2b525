// The serial driver: the rings, flow control and line operations of an
// interrupt-driven 8251A-style USART driver.
//
// The interrupt handler (`serial_interrupt`, run by the hardware with the
// interrupt lock held) moves bytes between the USART and the two rings: a
// 4096-byte receive ring and a 1024-byte send ring. A pass sends at most one
// byte; it receives one, or the run a USART with a receive FIFO holds, taken
// byte by byte exactly as that many single passes would take it (the stop
// level, the peer's XON/XOFF, the receive mask, a full ring) and never past
// the byte after which a line would stop offering (RS off, no room).
// When 4032 bytes wait to be taken the peer is stopped (RS dropped, or XOFF
// written), and it is restarted once `serial_get` has taken the count down to
// 3904 (RS raised, or XON written). The main flow changes the rings, the flow
// flags, the command image and the interrupt enables only with interrupts
// disabled (the hardware's lock), so neither side ever sees them torn.
//
// A flow-control byte that cannot be written when it is due (transmitter busy
// or CS inactive) is never forgotten: it stays owed, the transmit-ready event
// is enabled, and the handler writes it as soon as the transmitter can take a
// byte, even when the send ring is empty. So the peer is never left stopped
// for ever, nor left sending into a full ring.
//
// The hardware is told whenever the receive ring runs full or has room again,
// so that a line which can hold bytes back (every host line) never offers a
// byte the ring cannot take.
//
// With no hardware attached every operation is safe and touches nothing: bytes
// put go nowhere, nothing is received and there is no carrier. Nothing spins:
// a wait for room in the send ring sleeps until the handler's next pass, a
// wait for the clock until its next second; only the bounded wait for the
// transmitter at close pauses between its checks.
#include "serial/serial_port.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "config/settings.h"
#include "platform/platform.h"

using platform::InterruptsDisabled;
using platform::SerialHardware;

SerialPort serial_port;

namespace {

// What the driver is attached to.
struct SerialAttachment {
    SerialHardware* hw = nullptr;
    platform::Bios* bios = nullptr;
    bool room = true;  // what the hardware was last told of the receive ring
};

SerialAttachment attached;

// The 8253 divisors: timer clock 1.9968 MHz, then 2.4576 MHz.
constexpr uint16_t DIVISORS[10][2] = {
    {1664, 2048}, {832, 1024}, {416, 512}, {208, 256}, {104, 128},
    {52, 64},     {26, 32},    {13, 16},   {6, 8},     {3, 4},
};

// The receive masks of the data-bit codes 0..3 (5..8 data bits).
constexpr uint8_t RECEIVE_MASKS[4] = {0x1F, 0x3F, 0x7F, 0xFF};

constexpr uint8_t TX_EVENTS = platform::ENABLE_TX_EMPTY | platform::ENABLE_TX_READY;
constexpr uint8_t ALL_EVENTS = platform::ENABLE_RX | TX_EVENTS;

// Pause units between two looks at the transmitter at close (about 10 ms on
// the host), and how many looks before it goes on (~2 s).
constexpr long CLOSE_PAUSE = 3333;
constexpr int CLOSE_TRIES = 200;

SerialPort& port = serial_port;

// The receive mask of the data-bit code.
uint8_t receive_mask() { return RECEIVE_MASKS[port.data_bit_code & 3]; }

// True in the flow modes that stop the peer; other values act as none.
bool flow_controlled() { return port.flow_mode == FLOW_RS_CS || port.flow_mode == FLOW_XON_XOFF; }

// The count of waiting bytes at which the peer is stopped (4032).
int stop_level() { return port.rx_size - port.stop_margin; }

// The count of waiting bytes at which a stopped peer is restarted (3904).
int resume_level() { return port.rx_size - port.resume_margin; }

// True while CS is active.
bool cs_active(SerialHardware& hw) { return (hw.modem_status() & platform::MODEM_CS) == 0; }

// Edits the command image and writes it out whole.
void write_command_bits(SerialHardware& hw, uint8_t set, uint8_t clear) {
    port.command_image = static_cast<uint8_t>((port.command_image | set) & ~clear);
    hw.write_command(port.command_image);
}

// Tells the hardware, when it changed, whether the receive ring has room.
void tell_room(SerialHardware& hw) {
    bool room = port.rx_count < port.rx_size;
    if (room == attached.room) return;
    attached.room = room;
    hw.set_receive_room(room);
}

// Puts a byte, masked, into the ring: false when it is full and the byte is
// dropped. The hardware is told of the room by the caller.
bool rx_put(uint8_t byte) {
    if (port.rx_count >= port.rx_size) return false;
    port.rx_ring[port.rx_head] = static_cast<uint8_t>(byte & receive_mask());
    if (++port.rx_head >= port.rx_size) port.rx_head = 0;
    ++port.rx_count;
    return true;
}

// Puts n bytes that the ring has room for, masked, across its end.
void rx_put_all(const uint8_t* bytes, int n) {
    const uint8_t mask = receive_mask();
    while (n > 0) {
        int part = std::min(n, port.rx_size - port.rx_head);
        uint8_t* to = port.rx_ring + port.rx_head;
        if (mask == 0xFF) {
            std::memcpy(to, bytes, static_cast<std::size_t>(part));
        } else {
            for (int i = 0; i < part; ++i) to[i] = static_cast<uint8_t>(bytes[i] & mask);
        }
        bytes += part;
        n -= part;
        port.rx_count = static_cast<uint16_t>(port.rx_count + part);
        port.rx_head = static_cast<uint16_t>(port.rx_head + part);
        if (port.rx_head >= port.rx_size) port.rx_head = 0;
    }
}

// Stores a received (or echoed) byte, masked: false when the ring is full and
// the byte is dropped.
bool rx_store(SerialHardware& hw, uint8_t byte) {
    if (!rx_put(byte)) return false;
    tell_room(hw);
    return true;
}

// The stop action when the ring has reached the stop level: RS off, or XOFF
// written with force (rx_held only when it went out).
void stop_peer_if_full(SerialHardware& hw) {
    if (!flow_controlled() || port.rx_count < stop_level()) return;
    if (port.flow_mode == FLOW_RS_CS) {
        write_command_bits(hw, 0, platform::COMMAND_RS);
        port.rx_held = 1;
    } else if (serial_send_now(XOFF, 1)) {
        port.rx_held = 1;
    }
}

// The resume action once a stopped peer's ring has drained to the resume
// level: RS on, or XON written with force (rx_held cleared only when it went
// out).
void resume_peer_if_drained(SerialHardware& hw) {
    if (!port.rx_held || port.rx_count > resume_level()) return;
    if (port.flow_mode == FLOW_RS_CS) {
        write_command_bits(hw, platform::COMMAND_RS, 0);
        port.rx_held = 0;
    } else if (serial_send_now(XON, 1)) {
        port.rx_held = 0;
    }
}

// The XON/XOFF byte that is due but was not written yet, or 0: an XOFF while
// the ring is at the stop level and the peer is not held, an XON while it is
// held and the ring has drained to the resume level.
uint8_t owed_flow_byte() {
    if (port.flow_mode != FLOW_XON_XOFF) return 0;
    if (!port.rx_held && port.rx_count >= stop_level()) return XOFF;
    if (port.rx_held && port.rx_count <= resume_level()) return XON;
    return 0;
}

// Tries the owed flow byte again (forced); rx_held follows it once it is out.
void send_owed_flow_byte(uint8_t byte) {
    if (serial_send_now(byte, 1)) port.rx_held = byte == XOFF ? 1 : 0;
}

// Main flow, interrupts disabled: switches event bits on in the hardware.
void enable_events(SerialHardware& hw, uint8_t events) {
    hw.set_interrupt_enables(static_cast<uint8_t>(hw.interrupt_enables() | events));
}

// Main flow, interrupts disabled: makes sure the handler retries an owed flow
// byte as soon as the transmitter is ready.
void retry_flow_byte_later(SerialHardware& hw) {
    if (owed_flow_byte()) enable_events(hw, platform::ENABLE_TX_READY);
}

// The most received bytes one pass takes: no more than the ring has room for
// and, in RS/CS mode, no more than reach the stop level (there RS goes off and
// a line stops offering bytes), so one at a time at or above it; at least
// one, so that a USART that overruns a full ring still has its byte taken and
// dropped.
int run_limit() {
    int limit = port.rx_size - port.rx_count;
    if (port.flow_mode == FLOW_RS_CS) limit = std::min(limit, stop_level() - port.rx_count);
    return std::clamp(limit, 1, RX_SIZE);
}

// One received byte, as a pass of its own takes it: in XON/XOFF mode the
// peer's flow bytes (and everything while it holds us) are taken and not
// stored; otherwise it is stored unless the ring is full, and the stop check
// follows. False when it was dropped.
bool receive_byte(SerialHardware& hw, uint8_t byte) {
    if (port.flow_mode == FLOW_XON_XOFF) {
        if (port.tx_held) {
            if (byte == XON) port.tx_held = 0;
            return false;
        }
        if (byte == XOFF) {
            port.tx_held = 1;
            return false;
        }
    }
    if (!rx_put(byte)) return false;
    stop_peer_if_full(hw);
    return true;
}

// How many of the next n received bytes are plain data whose only effect is
// being stored: the ring has room for them, the count stays below the stop
// level, and in XON/XOFF mode the peer does not hold us and none is a flow
// byte.
int plain_run(const uint8_t* bytes, int n) {
    if (port.flow_mode == FLOW_XON_XOFF && port.tx_held) return 0;
    int limit = std::min(n, port.rx_size - port.rx_count);
    if (flow_controlled()) limit = std::min(limit, stop_level() - 1 - port.rx_count);
    if (port.flow_mode != FLOW_XON_XOFF) return std::max(limit, 0);
    int plain = 0;
    while (plain < limit && bytes[plain] != XON && bytes[plain] != XOFF) ++plain;
    return plain;
}

// Handler step 2: takes a run of received bytes (a single one from a USART
// without a FIFO) and treats each as its own pass would; false when the last
// was dropped (full ring, or taken by XON/XOFF), so that the pass sends
// nothing.
bool interrupt_receive(SerialHardware& hw, uint8_t& enables) {
    uint8_t run[RX_SIZE];
    int n = hw.read_run(run, run_limit());
    bool kept = true;
    for (int i = 0; i < n;) {
        // A lone byte goes the byte-by-byte way, which a run must match.
        if (int plain = n > 1 ? plain_run(run + i, n - i) : 0) {
            rx_put_all(run + i, plain);
            i += plain;
            kept = true;
        } else {
            kept = receive_byte(hw, run[i++]);
        }
    }
    tell_room(hw);
    if (owed_flow_byte()) enables |= platform::ENABLE_TX_READY;
    return kept;
}

// True when the next byte of the send ring may go out now.
bool can_send_from_ring(SerialHardware& hw) {
    if (!(hw.status() & platform::STATUS_TX_READY) || port.tx_count == 0) return false;
    if (port.flow_mode == FLOW_XON_XOFF && port.tx_held) return false;
    return cs_active(hw);
}

// Handler step 3: sends at most one byte, an owed flow byte before the send
// ring; keeps the transmit-ready event on while anything is left to send.
void interrupt_send(SerialHardware& hw, uint8_t& enables) {
    if (uint8_t owed = owed_flow_byte()) {
        send_owed_flow_byte(owed);
    } else if (can_send_from_ring(hw)) {
        hw.write_data(port.tx_ring[port.tx_tail]);
        port.tx_tail = static_cast<uint16_t>((port.tx_tail + 1) % port.tx_size);
        --port.tx_count;
    }
    if (owed_flow_byte()) {
        enables |= platform::ENABLE_TX_READY;
    } else if (port.tx_count == 0) {
        enables &= static_cast<uint8_t>(~TX_EVENTS);
    }
}

// serial_open step 5 and 6: the USART reset and mode, and the receive state
// cleared; the send ring is kept.
void reset_line_state(SerialHardware& hw, const LineParams& params, uint8_t mode) {
    InterruptsDisabled guard(hw);
    if (!settings.child_mode) hw.reset();
    hw.write_mode(mode);
    port.flow_mode = params.flow_mode;
    port.data_bit_code = params.data_bit_code;
    port.rx_head = port.rx_tail = port.rx_count = 0;
    port.tx_held = port.rx_held = 0;
    attached.room = true;
    hw.set_receive_room(true);
}

// serial_open step 4: the speed, from the table column of the machine's timer clock.
void set_line_speed(SerialHardware& hw, int speed_index) {
    if (settings.child_mode || speed_index < 0 || speed_index > 9) return;
    bool timer_1996khz = attached.bios && (attached.bios->peek8(0x0000, 0x0501) & 0x80);
    hw.set_speed(LINE_SPEEDS[speed_index], speed_divisor(speed_index, timer_1996khz));
}

// Waits, boundedly, until the transmitter can take a byte or has sent everything.
void wait_transmitter(SerialHardware& hw) {
    constexpr uint8_t READY = platform::STATUS_TX_READY | platform::STATUS_TX_EMPTY;
    for (int i = 0; i < CLOSE_TRIES && !(hw.status() & READY); ++i) platform::pause(CLOSE_PAUSE);
}

// Forgets the bytes waiting in the send ring.
void discard_send_ring() { port.tx_head = port.tx_tail = port.tx_count = 0; }

// Main flow: sets or clears one command bit, interrupts disabled.
void set_command_bit(uint8_t bit, int on) {
    if (!attached.hw) return;
    InterruptsDisabled guard(*attached.hw);
    write_command_bits(*attached.hw, on ? bit : 0, on ? 0 : bit);
}

}  // namespace

// The divisor of the table row and column; 0 outside the table.
uint16_t speed_divisor(int speed_index, bool timer_1996khz) {
    if (speed_index < 0 || speed_index > 9) return 0;
    return DIVISORS[speed_index][timer_1996khz ? 0 : 1];
}

// Attaches the driver to its hardware and the BIOS it reads the timer clock from.
void serial_attach(platform::SerialHardware* hardware, platform::Bios* bios) {
    attached.hw = hardware;
    attached.bios = bios;
}

// Sets the line up and starts the receive event; always 1.
int serial_open(const LineParams& params, int speed_index) {
    uint8_t mode = static_cast<uint8_t>(0x02 | params.data_bit_code << 2 | params.parity_code << 4 |
                                        params.stop_bit_code << 6);
    if (!attached.hw) {
        port.flow_mode = params.flow_mode;
        port.data_bit_code = params.data_bit_code;
        return 1;
    }
    SerialHardware& hw = *attached.hw;
    set_line_speed(hw, speed_index);
    reset_line_state(hw, params, mode);
    if (!port.vector_installed) {
        hw.set_handler(serial_interrupt);
        port.vector_installed = 1;
    }
    {
        InterruptsDisabled guard(hw);
        write_command_bits(hw, platform::COMMAND_RS, 0);
    }
    serial_set_er(1);
    serial_set_rs(1);
    InterruptsDisabled guard(hw);
    uint8_t enables = static_cast<uint8_t>((hw.interrupt_enables() & ~ALL_EVENTS) | platform::ENABLE_RX);
    // Bytes kept in the send ring would otherwise wait for ever: serial_put
    // switches the event on only when the ring was empty.
    if (port.tx_count) enables |= platform::ENABLE_TX_READY;
    hw.set_interrupt_enables(enables);
    return 1;
}

// Lets the transmitter finish its byte, lets go of the line and switches it
// off; the bytes still in the send ring are lost.
void serial_close() {
    SerialHardware* hw = attached.hw;
    if (!hw) {
        discard_send_ring();
        return;
    }
    wait_transmitter(*hw);
    // The handler goes first, so that no pass can write RS back after 0x00.
    if (port.vector_installed) {
        hw->set_handler(nullptr);
        port.vector_installed = 0;
    }
    InterruptsDisabled guard(*hw);
    if (!settings.child_mode) hw->write_command(0x00);
    discard_send_ring();
}

// Queues a byte to send; with echo 1 also stores it as if received.
int serial_put(uint8_t byte, int echo) {
    if (!attached.hw) return 1;
    SerialHardware& hw = *attached.hw;
    InterruptsDisabled guard(hw);
    if (port.tx_count == port.tx_size) return 0;
    port.tx_ring[port.tx_head] = byte;
    port.tx_head = static_cast<uint16_t>((port.tx_head + 1) % port.tx_size);
    if (port.tx_count++ == 0) enable_events(hw, platform::ENABLE_TX_READY);
    if (echo == 1) {
        rx_store(hw, byte);
        stop_peer_if_full(hw);
        retry_flow_byte_later(hw);
    }
    return 1;
}

// Puts every byte; while the send ring is full, sleeps until the handler's
// next pass (which may have sent a byte from it) and tries again.
void serial_send_string(const char* text, int echo) {
    for (const char* p = text; *p; ++p) {
        while (!serial_put(static_cast<uint8_t>(*p), echo)) {
            InterruptsDisabled guard(*attached.hw);
            if (port.tx_count == port.tx_size) attached.hw->wait_interrupt();
        }
    }
}

// Takes the next received byte and restarts a stopped peer once drained.
int serial_get(uint8_t* out) {
    if (!attached.hw) return 0;
    SerialHardware& hw = *attached.hw;
    InterruptsDisabled guard(hw);
    if (port.rx_count == 0) return 0;
    *out = port.rx_ring[port.rx_tail];
    --port.rx_count;
    port.rx_tail = static_cast<uint16_t>((port.rx_tail + 1) % port.rx_size);
    tell_room(hw);
    resume_peer_if_drained(hw);
    retry_flow_byte_later(hw);
    return 1;
}

namespace {

// Copies up to max waiting bytes, oldest first, without taking them (called
// with interrupts disabled); returns how many.
int copy_waiting(uint8_t* out, int max) {
    int n = std::min<int>(max, port.rx_count);
    for (int copied = 0, at = port.rx_tail; copied < n; at = 0) {
        int run = std::min(n - copied, port.rx_size - at);
        std::memcpy(out + copied, port.rx_ring + at, static_cast<std::size_t>(run));
        copied += run;
    }
    return n;
}

}  // namespace

int serial_get_block(uint8_t* out, int max) {
    if (!attached.hw || max <= 0) return 0;
    SerialHardware& hw = *attached.hw;
    InterruptsDisabled guard(hw);
    int n = copy_waiting(out, max);
    if (n == 0) return 0;
    port.rx_tail = static_cast<uint16_t>((port.rx_tail + n) % port.rx_size);
    port.rx_count = static_cast<uint16_t>(port.rx_count - n);
    tell_room(hw);
    resume_peer_if_drained(hw);
    retry_flow_byte_later(hw);
    return n;
}

int serial_peek_block(uint8_t* out, int max) {
    if (!attached.hw || max <= 0) return 0;
    InterruptsDisabled guard(*attached.hw);
    return copy_waiting(out, max);
}

// The number of received bytes waiting (read under the lock: on the host the
// handler runs on another thread).
int serial_rx_count() {
    if (!attached.hw) return 0;
    InterruptsDisabled guard(*attached.hw);
    return port.rx_count;
}

// Whether everything queued has gone out: the ring and the transmitter are empty.
int serial_all_sent() {
    if (!attached.hw) return 1;
    SerialHardware& hw = *attached.hw;
    InterruptsDisabled guard(hw);
    return port.tx_count == 0 && (hw.status() & platform::STATUS_TX_EMPTY) ? 1 : 0;
}

// Writes a byte at once when CS is active and the transmitter is ready.
int serial_send_now(uint8_t byte, int force) {
    SerialHardware* hw = attached.hw;
    if (!hw) return 0;
    if (force != 1 && port.flow_mode == FLOW_XON_XOFF && port.tx_held) return 0;
    if (!cs_active(*hw) || !(hw->status() & platform::STATUS_TX_READY)) return 0;
    hw->write_data(byte);
    return 1;
}

// Switches ER on or off.
void serial_set_er(int on) { set_command_bit(platform::COMMAND_ER, on); }

// Switches RS on or off.
void serial_set_rs(int on) { set_command_bit(platform::COMMAND_RS, on); }

// 1 while the carrier is present.
int serial_cd() {
    if (!attached.hw) return 0;
    return (attached.hw->modem_status() & platform::MODEM_CD) == 0 ? 1 : 0;
}

// Holds the break condition for two to three seconds.
void serial_break() {
    SerialHardware* hw = attached.hw;
    if (!hw) return;
    {
        InterruptsDisabled guard(*hw);
        write_command_bits(*hw, platform::COMMAND_BREAK, 0);
    }
    serial_wait_seconds(2);
    InterruptsDisabled guard(*hw);
    write_command_bits(*hw, 0, platform::COMMAND_BREAK);
}

// Drops ER and RS for two to three seconds, when there is a carrier.
int serial_hangup() {
    if (!serial_cd()) return 0;
    serial_port.hung_up = 1;
    serial_set_er(0);
    serial_set_rs(0);
    serial_wait_seconds(2);
    serial_set_er(1);
    serial_set_rs(1);
    return 1;
}

// Waits until the clock's second has changed n + 1 times, sleeping to each
// next second between reads.
int serial_wait_seconds(int n) {
    SerialHardware* hw = attached.hw;
    if (!hw) return 1;
    int last = platform::now().second;
    for (int changes = 0; changes < n + 1;) {
        hw->wait_next_second();
        int second = platform::now().second;
        if (second != last) ++changes;
        last = second;
    }
    return 1;
}

// One pass of the handler: events off while it runs, a received byte or run,
// at most one byte sent (none after a dropped byte), the remembered events
// back on.
void serial_interrupt() {
    if (!attached.hw) return;
    SerialHardware& hw = *attached.hw;
    uint8_t enables = hw.interrupt_enables();
    hw.set_interrupt_enables(static_cast<uint8_t>(enables & ~ALL_EVENTS));
    if (interrupt_receive(hw, enables)) interrupt_send(hw, enables);
    hw.set_interrupt_enables(enables);
}

// The driver as loaded, attached to nothing.
void reset_serial_port() {
    serial_port = SerialPort{};
    attached = SerialAttachment{};
}

// The ring head, read with interrupts disabled.
uint16_t serial_rx_head() {
    if (!attached.hw) return port.rx_head;
    InterruptsDisabled guard(*attached.hw);
    return port.rx_head;
}

// A scan position from which only bytes that arrive later are examined.
uint16_t serial_rx_scan_start() {
    return static_cast<uint16_t>((serial_rx_head() + port.rx_size - 1) % port.rx_size);
}

// The byte after the scan position, when one has arrived since: the scan
// moves on to it. Read with interrupts disabled, so the slot is not being
// written meanwhile.
int serial_rx_next(uint16_t* scan, uint8_t* byte) {
    std::optional<InterruptsDisabled> guard;
    if (attached.hw) guard.emplace(*attached.hw);
    uint16_t next = static_cast<uint16_t>((*scan + 1) % port.rx_size);
    if (next == port.rx_head) return 0;
    *byte = port.rx_ring[next];
    *scan = next;
    return 1;
}
