// A bench for the function-key commands: a FakeMachine set up as start-up
// leaves it (screen, conversation area, line ring, log, the serial driver on
// a FakeSerialHardware), a far end that answers as the host does while its
// echo is on, and keys handed over step by step.
//
// The far end runs whenever the program sleeps or pauses: it takes what the
// send ring holds and echoes it, CR as CR LF; the echo of a line end can be
// held back for a number of the program's sleeps. Each step's keys are
// handed over when the program next sleeps waiting for a key, and the text
// of the message box open at that moment is kept, so boxes[k] is what step k
// answered. Every sleep lets the clock move on one second, every pause too.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "machine/host_machine.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/received_log.h"
#include "receive/string_wait.h"
#include "receive/timers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "tests/line_transcript.h"
#include "views/bars.h"
#include "views/dialogs.h"

class CommandBench {
    FakeMachine& machine_;

public:
    static constexpr const char* LOG = "olt.log";

    explicit CommandBench(FakeMachine& machine, platform::HostMachine* screen = nullptr)
        : machine_(machine), wire(line) {
        if (screen) machine.screen.bios = screen;
        build_world(screen ? *screen : machine.screen_machine, 8);
        received_log.log_file = machine.files.open_append(LOG);
        received_log.recording = 1;
        serial_attach(&line, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
        fkey_setup();
        redraw_bars();
        reset_string_wait();
        timer_state.wait_pump = receive_pump;
        machine.clock.on_idle = [this] {
            serve(true);
            hand_keys();
        };
        machine.clock.on_pause = [this](long) {
            machine_.clock.advance(1);
            ++pauses;
            if (on_pause) on_pause(pauses);
            serve(false);
        };
        // The hang-up's and the break's second-waits on the line, as pauses.
        line.on_second_wait = [this] { machine_.clock.on_pause(1); };
    }
    ~CommandBench() {
        machine_.clock.on_idle = nullptr;
        machine_.clock.on_pause = nullptr;
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
        reset_string_wait();
    }
    CommandBench(const CommandBench&) = delete;
    CommandBench& operator=(const CommandBench&) = delete;

    // Runs the command on the steps; false (and a failure) when it waited for
    // a key after the last step.
    bool run(std::vector<std::vector<int>> script, const std::function<void()>& command) {
        steps = std::move(script);
        next_ = 0;
        boxes.clear();
        try {
            command();
        } catch (const ScriptEnded&) {
            ADD_FAILURE() << "the command waited for a key after the last step";
            return false;
        }
        serve(false);
        return true;
    }
    // The steps not handed over.
    std::size_t steps_left() const { return steps.size() - next_; }

    // What reached the far end so far ("<HANGUP>" where ER was dropped).
    std::string sent() { return wire.text(); }
    const std::string& log() const { return machine_.files.files[LOG]; }

    FakeSerialHardware line;
    LineTranscript wire;
    std::vector<std::vector<int>> steps;
    std::vector<std::string>
        boxes;  // view_state.box_text when each step was handed over; "" with no box open
    bool echo = true;
    int echo_delay = 0;                    // sleeps before the echo of a line end comes
    bool sent_before_echo = false;         // bytes came while the echo of a line end was held back
    int line_ends = 0;                     // CR bytes the far end has heard
    std::function<void(int)> on_line_end;  // with the count, as each CR is heard
    int pauses = 0;
    std::function<void(int)> on_pause;             // with the count, at each pause
    std::function<void(std::size_t)> before_step;  // with the step's index, before it is handed over

private:
    struct ScriptEnded {};

    // The far end hears what was sent and echoes it; on a sleep, a held echo
    // comes nearer.
    void serve(bool sleep) {
        wire.sync();
        if (sleep && held_for_ > 0 && --held_for_ == 0) now_ += std::exchange(held_, "");
        if (heard_ < line.sent.size() && !held_.empty()) sent_before_echo = true;
        for (; heard_ < line.sent.size(); ++heard_) {
            char c = static_cast<char>(line.sent[heard_]);
            std::string echoed = c == '\r' ? "\r\n" : std::string(1, c);
            if (c == '\r') {
                ++line_ends;
                if (on_line_end) on_line_end(line_ends);
            }
            if (!echo) continue;
            if (c == '\r' && echo_delay > 0 && held_.empty()) {
                held_for_ = echo_delay;
                held_ = echoed;
            } else {
                (held_.empty() ? now_ : held_) += echoed;
            }
        }
        line.receive(std::exchange(now_, ""));
        line.pump();
    }

    // At a wait for a key with none waiting: the next step's keys.
    void hand_keys() {
        if (machine_.clock.key_idles == key_idles_) return;
        key_idles_ = machine_.clock.key_idles;
        if (!machine_.input.keys.empty()) return;
        if (next_ == steps.size()) throw ScriptEnded{};
        boxes.emplace_back(view_state.box_lines ? view_state.box_text : "");
        if (before_step) before_step(next_);
        machine_.input.keys.assign(steps[next_].begin(), steps[next_].end());
        ++next_;
    }

    std::size_t next_ = 0;
    int key_idles_ = 0;
    std::size_t heard_ = 0;
    std::string now_;   // echo to deliver at once
    std::string held_;  // echo held back from a line end on
    int held_for_ = 0;
};

// The keys of a text, byte by byte, and then the end keys.
inline std::vector<int> keys_of(const std::string& text, std::vector<int> end = {}) {
    std::vector<int> keys;
    for (char c : text) keys.push_back(static_cast<uint8_t>(c));
    keys.insert(keys.end(), end.begin(), end.end());
    return keys;
}
