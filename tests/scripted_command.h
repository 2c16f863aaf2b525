// A command of the main loop run on a played machine (DOS/V or PC-98, at the
// width asked for) inside a FakeMachine, with the screen, the conversation
// area, the line ring, the function keys and the serial line set up as
// start-up leaves them, driven by scripted keys.
//
// Each step's keys are handed over once the command waits for a key and has
// taken everything given before; what the screen and the box showed at that
// moment is recorded, so seen[k] is what the user saw before step k.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "charset/encoding.h"
#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "machine/host_machine.h"
#include "receive/key_input.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "views/dialogs.h"

class ScriptedCommand {
public:
    struct Step {
        Step(std::vector<int> k, std::function<void()> b = {}) : keys(std::move(k)), before(std::move(b)) {}
        std::vector<int> keys;
        std::function<void()> before;  // done to the machine before the keys are pressed
    };
    struct Seen {
        std::string box;  // the open box's text as UTF-8, empty when none is open
        platform::DisplayFrame frame;
    };

    ScriptedCommand(platform::MachineKind kind, int columns) : host(kind, columns, 25) {
        machine.screen.bios = &host;
        build_world(host, 16);
        serial_attach(&line, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
        fkey_setup();
        machine.clock.idle_advances = false;
        machine.input.on_poll = [this] { poll(); };
    }
    ~ScriptedCommand() {
        machine.input.on_poll = nullptr;
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
    }
    ScriptedCommand(const ScriptedCommand&) = delete;
    ScriptedCommand& operator=(const ScriptedCommand&) = delete;

    // Runs the command on the script; false (with a failure) when it waited
    // for a key after the script ended.
    bool run(std::vector<Step> script, const std::function<void()>& command) {
        steps = std::move(script);
        next = 0;
        seen.clear();
        try {
            command();
        } catch (const ScriptEnded&) {
            ADD_FAILURE() << "the command waited for a key after the script ended";
            return false;
        }
        EXPECT_EQ(next, steps.size()) << "steps left over";
        return true;
    }

    // The bytes of a text, then the keys of end.
    static std::vector<int> typed(const std::string& text, std::vector<int> end = {KEY_ENTER}) {
        std::vector<int> keys;
        for (char c : text) keys.push_back(static_cast<uint8_t>(c));
        keys.insert(keys.end(), end.begin(), end.end());
        return keys;
    }
    // n backspaces, then the bytes of a text and Enter.
    static std::vector<int> retyped(std::size_t n, const std::string& text) {
        std::vector<int> keys(n, KEY_BS);
        std::vector<int> rest = typed(text);
        keys.insert(keys.end(), rest.begin(), rest.end());
        return keys;
    }

    // The bytes arrive on the line and the pump takes them all.
    void receive(const std::string& bytes) {
        line.receive(bytes);
        line.pump();
        for (int i = 0; i < 4 * static_cast<int>(bytes.size()) + 4 && serial_rx_count() > 0; ++i) {
            receive_pump();
            line.pump();
        }
    }
    // Lines "line 01" .. "line n".
    void receive_lines(int n) {
        for (int i = 1; i <= n; ++i) receive(line_name(i) + "\n");
    }
    static std::string line_name(int n) {
        char text[16];
        std::snprintf(text, sizeof text, "line %02d", n);
        return text;
    }

    platform::DisplayFrame frame() {
        platform::DisplayFrame f;
        host.frame(f);
        return f;
    }
    // A row's characters as UTF-8, trailing blanks dropped.
    static std::string row_text(const platform::DisplayFrame& f, int row) {
        std::string out;
        for (int x = 0; x < f.columns; ++x)
            if (char32_t c = f.at(x, row).ch) platform::append_utf8(out, c);
        out.erase(out.find_last_not_of(' ') + 1);
        return out;
    }
    // The printable ASCII of a row, trimmed (a stored line's CR LF shows as glyphs).
    static std::string words(const platform::DisplayFrame& f, int row) {
        std::string out;
        for (char c : row_text(f, row))
            if (c >= 0x20 && c < 0x7F) out += c;
        out.erase(out.find_last_not_of(' ') + 1);
        return out;
    }

    FakeMachine machine;
    platform::HostMachine host;
    FakeSerialHardware line;
    std::vector<Seen> seen;

private:
    struct ScriptEnded {};

    void poll() {
        line.pump();
        if (!machine.input.keys.empty()) return;
        if (next == steps.size()) throw ScriptEnded{};
        seen.push_back({view_state.box_lines ? platform::sjis_to_utf8(view_state.box_text) : "", frame()});
        Step& step = steps[next++];
        if (step.before) step.before();
        machine.input.keys.assign(step.keys.begin(), step.keys.end());
    }

    std::vector<Step> steps;
    std::size_t next = 0;
};
