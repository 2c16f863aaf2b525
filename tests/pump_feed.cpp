// Received text fed through the receive pump.
#include "tests/pump_feed.h"

#include "receive/receive_pump.h"
#include "serial/serial_port.h"

void receive_all(FakeSerialHardware& line, const std::string& bytes) {
    line.receive(bytes);
    line.pump();
    // Allows four steps per byte plus four: 3 bytes get at most 16 steps, an empty string none.
    for (int i = 0; i < 4 * static_cast<int>(bytes.size()) + 4 && serial_rx_count() > 0; ++i) {
        receive_pump();
        line.pump();
    }
}
