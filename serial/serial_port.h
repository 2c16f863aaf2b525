// The serial driver: an interrupt-driven driver for an 8251A-style USART.
//
// Received bytes are collected by the interrupt handler into a 4096-byte
// receive ring; bytes to send are queued in a 1024-byte send ring and written
// out by the same handler. When the receive ring runs full, the driver stops
// the peer with RS or XOFF and restarts it once the ring has drained. It also
// switches ER and RS, reads CD and CS, sends a break and hangs up. Every
// main-flow change of the shared state is made with interrupts disabled.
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
// machines whose timer clock is 1.9968 MHz (bit 7 of 0000:0501 set).
uint16_t speed_divisor(int speed_index, bool timer_1996khz);

// The hardware the driver drives and the BIOS whose byte at 0000:0501 tells
// the timer clock; set before serial_open (start-up, tests).
void serial_attach(platform::SerialHardware* hardware, platform::Bios* bios);

int serial_open(const LineParams& params, int speed_index);
void serial_close();
int serial_put(uint8_t byte, int echo);
void serial_send_string(const char* text, int echo);
int serial_get(uint8_t* out);
int serial_rx_count();
int serial_send_now(uint8_t byte, int force);
void serial_set_er(int on);
void serial_set_rs(int on);
int serial_cd();
void serial_break();
int serial_hangup();
int serial_wait_seconds(int n);

// One pass of the interrupt handler (the hardware calls it).
void serial_interrupt();

// Puts the driver back to its state at load (tests).
void reset_serial_port();
