// The send-macro interpreter.
//
// The text is read element by element. Before each element every waiting key
// is read: ESC ends the run, any other key is thrown away, so keys typed
// during a wait are seen when it ends. Each byte to send is handed once to
// the driver with the run's echo flag; a byte the full send ring refuses is
// lost. A Shift-JIS character is one element and is sent whole: its second
// byte is never taken for a backslash, a bracket or the end of a wait text.
// A wait text is cut on a character boundary to at most 256 bytes (the rest
// of the bracket is skipped); a bracket without its end waits for the rest of
// the text and ends the run. Every wait runs the receive pump, never spinning;
// each wait for a text sets the time limit of the string waits to 30 seconds,
// where it stays, and draws the bars again afterwards. A wait for a text that
// follows something sent (bytes or a break, since the run began or since the
// last wait for a text) looks from where the receive ring stood before that
// sending began, so a host that answers at once is not missed; bytes sent
// with the local echo on are then looked at too. A wait with nothing sent
// before it looks only at what arrives after it begins.
#include "automation/send_macro.h"

#include <cstdint>
#include <optional>
#include <string>

#include "config/settings.h"
#include "console/machine.h"
#include "receive/string_wait.h"
#include "receive/timers.h"
#include "serial/serial_port.h"
#include "text/console_io.h"
#include "views/bars.h"

namespace {

constexpr int ESC = 0x1B;
constexpr int MACRO_WAIT_TIMEOUT = 30;

bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// The bytes of the character at p: 2 for a lead byte with its second byte, else 1.
int char_size(const uint8_t* p) { return is_lead(p[0]) && is_trail(p[1]) ? 2 : 1; }

// Reads every waiting key; true at the first ESC (the keys after it stay).
bool escape_pressed() {
    for (int c = console_poll(); c >= 0; c = console_poll())
        if (c == ESC) return true;
    return false;
}

// A byte as the debug line shows it: itself when it takes one cell alone.
char shown_as_character(uint8_t b) {
    bool single = (b >= 0x20 && b < 0x7F) || (b >= 0xA1 && b <= 0xDF);
    return single ? static_cast<char>(b) : '.';
}

// Debug mode: the element's first byte and number on the title bar, then a key.
void show_step(uint8_t b, uint16_t count) {
    screen_ops.print_text(0, 20, 0, "[ 0x%2d(0%c):%3d ]", b, shown_as_character(b), count);
    console_wait();
}

// One run of a macro.
class MacroRun {
public:
    explicit MacroRun(const char* text) : p_(reinterpret_cast<const uint8_t*>(text)) {}

    // 1 at the end of the text, 0 on ESC.
    int run() {
        while (*p_ != 0) {
            if (escape_pressed()) return 0;
            if (settings.debug_mode) show_step(*p_, elements_);
            if (!element()) break;
            ++elements_;
        }
        return 1;
    }

private:
    // Sends the byte with the run's echo flag.
    void send(uint8_t b) {
        mark_sending();
        serial_put(b, echo_);
    }

    // Something goes out: the next wait for a text looks from here, unless
    // something already went out since the last one.
    void mark_sending() {
        if (!answer_from_) answer_from_ = mark_reply();
    }

    // Interprets the element at p_ and moves past it; false when the text
    // ended inside it, which ends the run.
    bool element() {
        uint8_t b = *p_;
        switch (b) {
            case '!':
                ++p_;
                mark_sending();
                serial_break();
                return true;
            case '*': pause(); return true;
            case '[': ++p_; return wait_for_text();
            case '\\': ++p_; return escaped();
            default:
                for (int n = char_size(p_); n > 0; --n) send(*p_++);
                return true;
        }
    }

    // A run of n "*": waits n seconds (not at all when no timer slot is free).
    void pause() {
        long seconds = 0;
        for (; *p_ == '*'; ++p_) ++seconds;
        wait_seconds(seconds);
    }

    // The byte after a backslash.
    bool escaped() {
        uint8_t b = *p_;
        if (b == 0) return false;
        ++p_;
        switch (b) {
            case '!':
            case '*':
            case '[':
            case ']':
            case '\\': send(b); return true;
            case 'r':
            case 'R': send('\r'); return true;
            case 'E':
            case 'e': return echo_switch();
            default: return true;  // both bytes consumed, nothing sent
        }
    }

    // The byte after "\E": n or N echo on, f or F off, anything else leaves it.
    bool echo_switch() {
        uint8_t b = *p_;
        if (b == 0) return false;
        ++p_;
        if (b == 'n' || b == 'N') echo_ = 1;
        if (b == 'f' || b == 'F') echo_ = 0;
        return true;
    }

    // The text up to "]" (or the end), cut to MACRO_WAIT_TEXT_MAX bytes of
    // whole characters; waits until it arrives or the time runs out.
    bool wait_for_text() {
        std::string text;
        bool full = false;
        while (*p_ != 0 && *p_ != ']') {
            int n = char_size(p_);
            if (text.size() + static_cast<std::size_t>(n) > MACRO_WAIT_TEXT_MAX) full = true;
            if (!full) text.append(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(n));
            p_ += n;
        }
        bool closed = *p_ == ']';
        if (closed) ++p_;
        set_wait_timeout(MACRO_WAIT_TIMEOUT);
        if (settings.debug_mode)
            screen_ops.print_text(0, 55, 0, "*(%s):%d*", text.c_str(), static_cast<int>(text.size()));
        if (answer_from_)
            wait_string(*answer_from_, text.c_str());
        else
            wait_string(text.c_str());
        answer_from_.reset();
        redraw_bars();
        return closed;
    }

    const uint8_t* p_;
    int echo_ = 0;
    std::optional<ReplyMark> answer_from_;  // set by the first sending since the last wait
    uint16_t elements_ = 0;
};

}  // namespace

int run_macro(const char* macro) {
    if (!macro) return 1;
    return MacroRun(macro).run();
}
