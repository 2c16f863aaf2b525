// Received bytes put straight into the serial driver's receive ring, as its
// handler stores them, so that a benchmark measures the pump's own work.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/serial_hardware.h"
#include "serial/serial_port.h"

// Stores bytes into the driver's receive ring (the ring, its head and count,
// under the interrupt lock); the ring must have room for them.
inline void store_in_ring(platform::SerialHardware& hw, const char* bytes, std::size_t n) {
    hw.lock();
    for (std::size_t done = 0; done < n;) {
        std::size_t part = std::min<std::size_t>(n - done, serial_port.rx_size - serial_port.rx_head);
        std::memcpy(serial_port.rx_ring + serial_port.rx_head, bytes + done, part);
        serial_port.rx_head = static_cast<uint16_t>((serial_port.rx_head + part) % serial_port.rx_size);
        done += part;
    }
    serial_port.rx_count = static_cast<uint16_t>(serial_port.rx_count + n);
    hw.unlock();
}
