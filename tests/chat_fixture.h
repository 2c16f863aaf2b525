// A fixture for the watchers that follow the chat: the DOS/V screen with its
// conversation area, a line ring, and the serial driver on a fake USART, so
// that received text goes through the real receive pump and whatever the
// watchers send can be read back off the wire. Lines of the chat's shapes
// are built here from their fields, independently of the simulated host.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "charset/encoding.h"
#include "console/machine.h"
#include "core/startup.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"

class ChatFixture : public ::testing::Test {
protected:
    ChatFixture() {
        detect_machine(machine.screen_machine);
        set_term_margins(conversation_window, 1, 4);
        build_line_ring(16);
        serial_attach(&wire, nullptr);
        serial_open(LineParams{FLOW_NONE, 3, 0, 0, 0, 2, -1}, 7);
        machine.clock.idle_advances = false;
    }
    ~ChatFixture() override {
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
    }

    // The bytes arrive on the line; the pump runs until it has taken them all
    // and once more, so that the watchers also see a settled line.
    void receive(const std::string& bytes) {
        wire.receive(bytes);
        wire.pump();
        for (int i = 0; i < 4 * static_cast<int>(bytes.size()) + 4 && serial_rx_count() > 0; ++i) {
            receive_pump();
            wire.pump();
        }
        receive_pump();
    }

    // Everything sent on the line so far.
    std::string sent() {
        wire.pump();
        return wire.sent_text();
    }

    // Columns [from, from + n) of a screen row, as UTF-8.
    std::string screen_text(int row, int from, int n) {
        platform::DisplayFrame f;
        machine.screen_machine.frame(f);
        std::string out;
        for (int x = from; x < from + n && x < f.columns; ++x)
            if (f.at(x, row).ch) platform::append_utf8(out, f.at(x, row).ch);
        return out;
    }

    FakeMachine machine;
    FakeSerialHardware wire;
};

// "[", channel, ":", number, ":", handle field, "] ", message, CR LF. The
// fields are given as they stand in the line (the handle field 12 bytes).
inline std::string speaker(const std::string& number, const std::string& handle12, const std::string& message,
                           const std::string& channel = "01") {
    return "[" + channel + ":" + number + ":" + handle12 + "] " + message + "\r\n";
}

// "-------- [", channel, ":", number, ":", handle field, "]", event text, CR LF.
inline std::string event(const std::string& number, const std::string& handle12, const std::string& text,
                         const std::string& channel = "01") {
    return "-------- [" + channel + ":" + number + ":" + handle12 + "]" + text + "\r\n";
}
