// The serial driver: an interrupt-driven driver for an 8251A-style USART.
//
// Received bytes are collected by the interrupt handler into a 4096-byte
// receive ring; bytes to send are queued in a 1024-byte send ring and written
// out by the same handler. When the receive ring runs full, the driver stops
// the peer with RS or XOFF and restarts it once the ring has drained. It also
// switches ER and RS, reads CD and CS, sends a break and hangs up. Every
// main-flow change of the shared state is made with interrupts disabled. The
// hardware is told whether the receive ring has room, so a line that can hold
// bytes back never overruns it.
#pragma once

#include <cstdint>

#include "platform/bios.h"
#include "platform/serial_hardware.h"

inline constexpr int RX_SIZE = 4096;
inline constexpr int TX_SIZE = 1024;
inline constexpr int STOP_MARGIN = 64;     // the peer is stopped at 4032 waiting bytes
inline constexpr int RESUME_MARGIN = 192;  // and restarted at 3904

inline constexpr uint8_t FLOW_NONE = 0;
inline constexpr uint8_t FLOW_RS_CS = 2;
inline constexpr uint8_t FLOW_XON_XOFF = 3;

inline constexpr uint8_t XON = 0x11;
inline constexpr uint8_t XOFF = 0x13;

struct SerialPort {
    uint8_t rx_ring[RX_SIZE];
    uint16_t rx_size = RX_SIZE;
    uint16_t rx_head = 0;
    uint16_t rx_tail = 0;
    uint16_t rx_count = 0;
    uint16_t stop_margin = STOP_MARGIN;
    uint16_t resume_margin = RESUME_MARGIN;
    uint8_t tx_ring[TX_SIZE];
    uint16_t tx_size = TX_SIZE;
    uint16_t tx_head = 0;
    uint16_t tx_tail = 0;
    uint16_t tx_count = 0;
    uint8_t flow_mode = 0;
    uint8_t data_bit_code = 0;
    uint8_t tx_held = 0;
    uint8_t rx_held = 0;
    uint8_t command_image = 0x37;
    uint8_t vector_installed = 0;
    // 1 once serial_hangup has ended a call: a connection that ends after it
    // was ended by the program, not lost.
    uint8_t hung_up = 0;
};

extern SerialPort serial_port;

// What start-up hands to serial_open.
struct LineParams {
    uint8_t flow_mode;
    uint8_t data_bit_code;  // 0..3 = 5..8 data bits
    uint8_t parity_code;    // 0 none, 1 odd, 3 even
    uint8_t stop_bit_code;  // 1 one, 2 one and a half, 3 two
    int16_t board;
    int16_t channel;
    int16_t irq;
};

// The line speeds of the speed indices 0..9, in bit/s.
inline constexpr long LINE_SPEEDS[10] = {75, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400};

// The 8253 divisor for a speed index; timer_1996khz selects the column of
// machines whose timer clock is 1.9968 MHz (bit 7 of 0000:0501 set). An index
// outside 0..9 gives 0.
uint16_t speed_divisor(int speed_index, bool timer_1996khz);

// The hardware the driver drives and the BIOS whose byte at 0000:0501 tells
// the timer clock; set before serial_open (start-up, tests). With no hardware
// (null: option /r, or a line that could not be opened) every operation is
// safe and touches nothing: bytes put go nowhere, nothing is received, there
// is no carrier. A null BIOS reads as bit 7 clear.
void serial_attach(platform::SerialHardware* hardware, platform::Bios* bios);

// Sets the line up (speed, format, modem lines), installs the handler once and
// enables the receive event; the send ring is kept. Returns 1.
int serial_open(const LineParams& params, int speed_index);
// Waits (boundedly) for the transmitter, switches the line off unless
// child_mode, uninstalls the handler; bytes still in the send ring are lost.
void serial_close();
// Queues a byte to send (and with echo 1 stores it as received): 1 queued,
// 0 send ring full.
int serial_put(uint8_t byte, int echo);
// Puts every byte of a NUL-terminated text, sleeping while the send ring is full.
void serial_send_string(const char* text, int echo);
// Takes the next received byte: 1 taken, 0 the receive ring is empty.
int serial_get(uint8_t* out);
// Takes up to max received bytes in arrival order under one hold of the
// interrupt lock, with the same flow-control effects as that many calls of
// serial_get; returns how many were taken.
int serial_get_block(uint8_t* out, int max);
// Copies up to max received bytes in arrival order without taking them;
// returns how many. What it copies is what serial_get_block takes next.
int serial_peek_block(uint8_t* out, int max);
// The number of received bytes waiting.
int serial_rx_count();
// 1 when the send ring is empty and the transmitter has sent everything.
int serial_all_sent();
// Writes a flow-control byte past the send ring: 1 written, 0 not (CS
// inactive, transmitter busy, or held by the peer's XOFF unless force is 1).
int serial_send_now(uint8_t byte, int force);
// Switches ER (DTR) or RS (RTS) on (1) or off (0).
void serial_set_er(int on);
void serial_set_rs(int on);
// 1 while the carrier is present.
int serial_cd();
// Sends a break of two to three seconds.
void serial_break();
// Drops ER and RS for two to three seconds: 0 if there was no carrier (and
// nothing is touched), else 1.
int serial_hangup();
// Waits until the clock's second has changed n + 1 times, sleeping on the
// hardware to each next second; with no hardware it returns at once.
int serial_wait_seconds(int n);

// One pass of the interrupt handler: the hardware calls it with the interrupt
// lock held, once per pending enabled event. At most one byte is sent per
// pass; one is received, or a run from a USART with a receive FIFO, stored as
// that many single passes would store it.
void serial_interrupt();

// For the string waits, which watch the receive ring without taking bytes
// out of it: the ring head, a scan position just before it, and the byte
// after a scan position once one has arrived there (1; the scan moves on).
uint16_t serial_rx_head();
uint16_t serial_rx_scan_start();
int serial_rx_next(uint16_t* scan, uint8_t* byte);
// Puts the driver back to its state at load, with no hardware attached (tests).
void reset_serial_port();
