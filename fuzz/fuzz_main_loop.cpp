// Any keys at the main loop, with any shift states, while any bytes arrive on
// the line: the keys reach the console as the played machine delivers them
// (a DOS/V of 80 or 100 columns, or a PC-98 with its function keys
// installed), one key at a time, and run the line editor, the input modes,
// the history, the views (the back scroll and the help pager) and the end
// question. Never a crash, an overflow or a hang.
//
// An independent model of the editor and the loop follows every key: the
// cursor's byte offset; a byte inserted at the cursor unless the text
// already holds the maximum less two bytes (the maximum is three rows of the
// screen, at most 258), a NUL cutting the text there; BS, DEL, left and
// right over whole characters (a first byte 0x80-0x9F or 0xE0-0xFF with a
// valid second byte, the text read from its start), left and right with
// SHIFT, GRPH or CTRL ending the editing; TAB swapping the lines of modes 0
// and 1; the history walked by up and down with its bell; F10's question;
// every other key ending the editing (F6 changing the clock shown), which
// then starts again with the cursor at the end. At every wait for a key the input line holds the
// model's text, the screen cursor sits on the model's cursor cell (a
// double-byte character that would start in the last column starts on the
// next row), the bells rung are the model's, and the bytes sent on the line
// are exactly the lines the model sent on Enter, each with its CR (a line
// typed with a slash in either width goes in half width; "/u" while the
// greetings run in mode 2 is sent as typed and stays in the input line). When the input is used up the user
// presses F10 and Y, and the loop ends exactly when the model says it does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "core/main_loop.h"
#include "fuzz/run_fakes.h"
#include "machine/host_machine.h"
#include "receive/key_input.h"
#include "receive/line_ring.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "text/halfwidth.h"
#include "views/bars.h"
#include "views/line_editor.h"

namespace {

// A help file of 60 lines, some of them long, with double-byte text and TABs,
// so that End opens the pager (a missing file's box would wait for a key
// that the model does not know of).
const std::string& help_file() {
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 60; ++i)
            t += i % 7 == 3 ? std::string(300, 'h') + "\n" : "\x82\xa0 help\t" + std::to_string(i) + "\n";
        return t;
    }();
    return text;
}

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool first_half(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }
bool second_half(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// The main loop as its rules describe it.
class LoopModel {
public:
    LoopModel(int columns, bool greetings) : columns_(columns), greetings_(greetings) {}

    const std::string& text() const { return text_; }
    const std::string& sent() const { return sent_; }
    int bells() const { return bells_; }
    bool ended() const { return ended_; }
    bool asking() const { return asking_; }

    // The cell of the cursor, counted from the input area's first cell.
    long cursor_cell() const {
        long p = 0;
        for (std::size_t i = 0; i < text_.size();) {
            std::size_t n = char_length(i);
            if (n == 2 && p % columns_ == columns_ - 1) ++p;
            if (cursor_ < i + n) return p + static_cast<long>(cursor_ - i);
            p += static_cast<long>(n);
            i += n;
        }
        return p;
    }

    // One key as read_key gives it, with the shift state it came with.
    void key(int key, uint8_t shift) {
        if (asking_) return answer(key);
        bool modified = (shift & 0x19) != 0;
        switch (key) {
            case KEY_LEFT:
                if (modified) return restart();
                if (cursor_ > 0) cursor_ = start_before(cursor_);
                return;
            case KEY_RIGHT:
                if (modified) return restart();
                if (cursor_ < text_.size()) cursor_ = end_at(cursor_);
                return;
            case KEY_DEL:
                if (cursor_ < text_.size()) text_.erase(cursor_, end_at(cursor_) - cursor_);
                return;
            case KEY_BS:
                if (cursor_ > 0) {
                    std::size_t start = start_before(cursor_);
                    text_.erase(start, cursor_ - start);
                    cursor_ = start;
                }
                return;
            case KEY_ENTER: enter(); return restart();
            case KEY_TAB: switch_mode(); return restart();
            case KEY_UP:
                if (!(shift & 1)) history_back();
                return restart();
            case KEY_DOWN:
                if (!(shift & 1)) history_forward();
                return restart();
            case KEY_F10:
                ++bells_;
                asking_ = true;
                return;
            default:
                if (key > 0xFF || key == KEY_ESC) return restart();
                if (text_.size() >= max() - 2) return;
                if (key == 0) {
                    text_.resize(cursor_);
                    return;
                }
                text_.insert(cursor_++, 1, static_cast<char>(key));
        }
    }

private:
    std::size_t max() const { return static_cast<std::size_t>(std::min(3 * columns_, 258)); }

    std::size_t char_length(std::size_t i) const {
        return i + 1 < text_.size() && first_half(static_cast<uint8_t>(text_[i])) &&
                       second_half(static_cast<uint8_t>(text_[i + 1]))
                   ? 2
                   : 1;
    }
    // Where the character holding byte t - 1 starts.
    std::size_t start_before(std::size_t t) const {
        std::size_t start = 0;
        for (std::size_t i = 0; i < t; i += char_length(i)) start = i;
        return start;
    }
    // Where the character holding byte t ends.
    std::size_t end_at(std::size_t t) const {
        std::size_t i = 0;
        while (i + char_length(i) <= t) i += char_length(i);
        return i + char_length(i);
    }

    // The editing ended; it starts again with the cursor at the end.
    void restart() { cursor_ = text_.size(); }

    void answer(int key) {
        if (key == 'Y' || key == 'y' || key == KEY_ENTER) ended_ = true;
        if (key == 'N' || key == 'n' || key == ' ') {
            asking_ = false;
            restart();
        }
    }

    void enter() {
        bool slash =
            !text_.empty() &&
            (text_[0] == '/' ||
             to_halfwidth_char(static_cast<uint16_t>(static_cast<uint8_t>(text_[0]) << 8 |
                                                     static_cast<uint8_t>(text_.c_str()[1]))) == '/');
        if (slash) {
            std::vector<char> half(text_.size() + 1);
            to_halfwidth(half.data(), text_.c_str());
            text_ = half.data();
            if (greetings_ && text_.size() <= 14 && text_[0] == '/' && (text_[1] == 'u' || text_[1] == 'U')) {
                sent_ += text_ + "\r";  // a user-list request: sent as typed, kept in the input line
                return;
            }
        }
        sent_ += text_ + "\r";
        history_.push_back(text_);
        walking_ = false;
        text_.clear();
    }

    void switch_mode() {
        if (mode_ == 2) return;
        slots_[mode_] = text_;
        mode_ = 1 - mode_;
        text_ = slots_[mode_];
    }

    bool unsaved(std::size_t entry) const { return !text_.empty() && text_ != history_[entry]; }

    void history_back() {
        if (history_.empty()) return;
        if (walking_ && at_ == 0 && history_.size() > 1) {
            ++bells_;
            return;
        }
        if (!walking_) {
            walking_ = true;
            at_ = history_.size() - 1;
            if (unsaved(at_)) history_.push_back(text_);
        } else {
            if (unsaved(at_)) {
                history_.push_back(text_);
                at_ = history_.size() - 1;
            }
            if (at_ != 0) --at_;
        }
        text_ = history_[at_];
    }

    void history_forward() {
        if (!walking_ || at_ + 1 == history_.size()) {
            ++bells_;
            return;
        }
        text_ = history_[++at_];
    }

    int columns_;
    bool greetings_;
    std::string text_;
    std::size_t cursor_ = 0;
    int mode_ = 0;
    std::string slots_[2];
    std::vector<std::string> history_;
    bool walking_ = false;
    std::size_t at_ = 0;  // the entry shown while walking
    bool asking_ = false;
    bool ended_ = false;
    std::string sent_;
    int bells_ = 0;
};

// The script: each wait of the program for a key releases the next event.
struct Script {
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::deque<uint8_t> typed;  // bytes of a typed run, one key each
    bool f10_next = true;
};

// The command keys whose windows and dialogs read keys of their own.
bool opens_dialog(int key) {
    return key == KEY_F5 || key == KEY_F7 || key == KEY_F9 || key == KEY_SHIFT_F5 || key == KEY_SHIFT_F10;
}

// True when the bytes sent on the line are exactly text (compared in place:
// this runs at every wait for a key).
bool sent_is(const FakeSerialHardware& line, const std::string& text) {
    return std::equal(line.sent.begin(), line.sent.end(), text.begin(), text.end(),
                      [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

void check_invariants() {
    if (std::memchr(core_state.input_line, '\0', sizeof core_state.input_line) == nullptr) std::abort();
    if (view_state.edit_cursor < 0 || view_state.edit_cursor > static_cast<int>(sizeof core_state.input_line))
        std::abort();
}

}  // namespace

// The bytes of an input taken (fuzz/fuzz_main_loop.options gives libFuzzer
// the same bound): room for a full input line and the editing, history and
// views around it; every key costs a redraw of the line, and longer inputs
// reached no new code.
constexpr std::size_t INPUT_BOUND = 512;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    size = std::min(size, INPUT_BOUND);
    uint8_t config = data[0];
    bool pc98 = config & 1;
    RunFakes fakes;  // the machine played is built for each input
    FakeMachine& machine = fakes.machine;
    platform::HostMachine host(pc98 ? platform::MachineKind::pc98 : platform::MachineKind::dosv,
                               (config & 2) ? 100 : 80, 25);
    machine.screen.bios = &host;
    settings.aeg_mode = (config & 4) ? 2 : 0;
    machine.files.files["LBN.HLP"] = help_file();
    build_world(host, 8);
    FakeSerialHardware line;
    serial_attach(&line, nullptr);
    serial_open(LineParams{FLOW_NONE, 3, 0, 0, 0, 2, -1}, 7);
    fkey_setup();
    redraw_bars();
    machine.clock.idle_advances = false;
    machine.clock.on_pause = [&line](long) { line.pump(); };

    const int columns = screen_ops.screen_columns();
    const int input_row = screen_ops.screen_last_row() - 2;
    LoopModel model(columns, settings.aeg_mode == 2);
    const uint8_t lead = pc98 ? 0xFF : 0x00;
    uint8_t shift = 0;
    bool received = false;  // bytes arrived since the last key (the pump may have moved the cursor)

    // Hands one key to the console and to the model.
    auto press = [&](std::initializer_list<uint8_t> bytes) {
        int key = *bytes.begin();
        if (bytes.size() == 2) {
            uint8_t code = *(bytes.begin() + 1);
            key = pc98 ? (code > 5 ? 0x100 + code : 0x200 + code) : (code == 3 ? 0 : 0x100 + code);
        }
        // SHIFT+right is the back scroll's paste, which puts a received line
        // into the input line; F1's settings menu and F4's start of the chat
        // read keys of their own. The model leaves them to their own tests.
        if ((key == KEY_RIGHT && (shift & 1)) || key == KEY_F1 || key == KEY_F4) return;
        // The log menu and the child processes take keys of their own; the
        // model leaves them to their own tests.
        if (key == KEY_SHIFT_F1 || key == KEY_F8 || key == KEY_SHIFT_F8) return;
        // So it leaves the commands that open windows and dialogs of their
        // own (F5, F7, F9, SHIFT+F5, SHIFT+F10) to the commands' tests.
        if (opens_dialog(key)) return;
        for (uint8_t b : bytes) machine.input.keys.push_back(b);
        model.key(key, shift);
        received = false;
    };
    auto check_model = [&] {
        if (model.ended()) fault("the loop goes on after the end was confirmed");
        if (model.text() != core_state.input_line) fault("the input line differs from the model's");
        if (!sent_is(line, model.sent())) fault("the bytes sent differ from the lines the model sent");
        if (std::count(machine.console.out.begin(), machine.console.out.end(), '\a') != model.bells())
            fault("the bells differ from the model's");
        if (model.asking() || received) return;
        int16_t column = -1, row = -1;
        screen_ops.get_cursor(&column, &row);
        long cell = model.cursor_cell();
        if (column != cell % columns || row != input_row + cell / columns)
            fault("the cursor is not on the model's cell");
    };

    Script script{data + 1, size - 1, 0, {}, true};
    long idles = 0;
    machine.clock.on_idle = [&] {
        check_invariants();
        line.pump();
        if (++idles > 200000) fault("the loop did not end after the input");
        if (!machine.input.keys.empty()) return;
        check_model();
        if (!script.typed.empty()) {
            uint8_t b = script.typed.front();
            script.typed.pop_front();
            return press({b});
        }
        if (script.at >= script.size) {
            shift = 0;
            host.set_shift_state(0);
            if (script.f10_next)
                press({lead, 0x44});
            else
                press({'y'});
            script.f10_next = !script.f10_next;
            return;
        }
        uint8_t op = script.data[script.at++];
        if (op >= 0xF8 && op <= 0xFB) {  // a shift state for the keys that follow
            const uint8_t states[] = {0x00, 0x01, 0x10, 0x19};
            shift = states[op - 0xF8];
            host.set_shift_state(shift);
        } else if (op == 0xFC && script.at < script.size) {  // bytes from the host
            std::size_t n = std::min<std::size_t>(script.data[script.at++] % 64, script.size - script.at);
            line.receive(std::string(reinterpret_cast<const char*>(script.data + script.at), n));
            line.pump();
            script.at += n;
            received = true;
        } else if (op == 0xFD && script.at < script.size) {  // an extended key
            press({lead, script.data[script.at++]});
        } else {  // typed bytes, up to eight in a run
            press({op});
            while (script.at < script.size && script.typed.size() < 7 && script.data[script.at] < 0xF8)
                script.typed.push_back(script.data[script.at++]);
        }
    };
    if (main_loop() != 0) std::abort();
    check_invariants();
    if (!model.ended()) fault("the loop ended before the model's end");
    line.pump();
    if (!sent_is(line, model.sent())) fault("the bytes sent differ from the lines the model sent");
    machine.clock.on_idle = nullptr;
    machine.clock.on_pause = nullptr;
    serial_close();
    serial_attach(nullptr, nullptr);
    reset_serial_port();
    return 0;
}
