// A test's line to the host: the serial driver open on a FakeSerialHardware
// inside a FakeMachine, with the screen, the conversation area, the line
// ring and the log set up as start-up leaves them, so that received text
// goes through the real receive pump and what the program sends is read
// back byte for byte.
#pragma once

#include <string>

#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/received_log.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"

class ChatLine {
public:
    static constexpr const char* LOG = "olt.log";

    explicit ChatLine(FakeMachine& machine) : machine_(machine) {
        build_world(machine.screen_machine, 8);
        received_log.log_file = machine.files.open_append(LOG);
        received_log.recording = 1;
        serial_attach(&hw, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
        machine.clock.idle_advances = false;
    }
    ~ChatLine() {
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
    }
    ChatLine(const ChatLine&) = delete;
    ChatLine& operator=(const ChatLine&) = delete;

    // The bytes sent since the last call.
    std::string take_sent() {
        hw.pump();
        std::string text = hw.sent_text();
        hw.sent.clear();
        return text;
    }

    // The bytes arrive on the line; the pump runs until it has taken them
    // all, and once more, so the line watchers see a completed line again
    // with line_ready 0.
    void receive(const std::string& bytes) {
        hw.receive(bytes);
        hw.pump();
        for (int i = 0; i < 4 * static_cast<int>(bytes.size()) + 4 && serial_rx_count() > 0; ++i) {
            receive_pump();
            hw.pump();
        }
        receive_pump();
        hw.pump();
    }

    // The log as written so far.
    const std::string& log() const { return machine_.files.files[LOG]; }

    FakeSerialHardware hw;

private:
    FakeMachine& machine_;
};
