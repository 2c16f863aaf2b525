// The string wait engine.
//
// Each wait keeps its own scan position in the serial receive ring (the
// index of the last byte it examined), starting just before the ring head, so
// only bytes that arrive after the call are looked at; a wait given a mark
// starts where the ring head was when the mark was taken. A pass examines at most
// one arrived byte, then runs the receive pump once; when bytes come faster
// than the passes, the scan falls behind and catches up, skipping nothing.
//
// The time limit is a countdown in timer slot 10; when a message box holds
// that slot, the wait takes the lowest free slot instead, so every wait has a
// time limit. In wait_strings, a byte that ends a failed attempt is tried
// again as the first byte of a text (so "-------- 送信先は" right after a line
// feed is found although the line feed began an attempt at "\n>"), and a text
// completed by its first byte or by a carried-over run is reported.
#include "receive/string_wait.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/fatal_error.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "receive/receive_pump.h"
#include "receive/timers.h"
#include "serial/serial_port.h"
#include "text/sjis_literal.h"

namespace {

constexpr int WAIT_SLOT = 10;

// Waits running now, outermost first.
int running_waits = 0;

// The countdown of the running wait ran out.
void wait_expired(int) { timer_state.wait_timed_out = 1; }

// Starts the wait's countdown; returns its slot, or -1 when no slot is free.
int start_wait_countdown() {
    if (start_countdown(WAIT_SLOT, timer_state.wait_timeout, wait_expired)) return WAIT_SLOT;
    for (int slot = 0; slot < TIMER_SLOTS; ++slot) {
        if (!timer_state.timer_slots[slot] && start_countdown(slot, timer_state.wait_timeout, wait_expired))
            return slot;
    }
    return -1;
}

// One wait's frame: the scan position and the countdown.
class WaitFrame {
public:
    explicit WaitFrame(const ReplyMark& from) : scan_(from.scan) {
        ++running_waits;
        timer_state.wait_timed_out = 0;
        slot_ = start_wait_countdown();
    }
    ~WaitFrame() {
        if (slot_ >= 0) stop_countdown(slot_);
        timer_state.wait_timed_out = 0;
        --running_waits;
    }
    WaitFrame(const WaitFrame&) = delete;
    WaitFrame& operator=(const WaitFrame&) = delete;

    // The next arrived byte, if one has arrived since the last examination;
    // the pump then stays awake, since more may be behind it.
    bool next(uint8_t* b) {
        if (!serial_rx_next(&scan_, b)) return false;
        keep_pump_awake();
        return true;
    }
    // True (and the flag cleared) when the time has run out.
    bool timed_out() { return timer_state.wait_timed_out.exchange(0) != 0; }
    uint16_t scan() const { return scan_; }

private:
    uint16_t scan_;
    int slot_ = -1;
};

// The trace file of wait_strings, open for one wait.
class WaitTrace {
public:
    explicit WaitTrace(int n) {
        if (!settings.debug_mode) return;
        file_ = platform::current().files->open_append("lbn_wait.log");
        if (!file_) fatal_error("lbn_wait.log の オープンに失敗しました(;_;)"_sj, 255);
        write("-------------------------------------------------------------------------------\n");
        printf("( Start wait to %d strings... )\n", n);
    }
    ~WaitTrace() = default;
    WaitTrace(const WaitTrace&) = delete;
    WaitTrace& operator=(const WaitTrace&) = delete;

    // One examined byte that did not end the wait.
    void byte(uint8_t b, const StringsMatcher& m, const char* const* strings, uint16_t scan) {
        if (!file_) return;
        int head = serial_rx_head();
        if (m.candidate() > 0) {
            uint8_t last = static_cast<uint8_t>(strings[m.candidate() - 1][m.matched() - 1]);
            printf("| 0x%04x - 0x%04x : %2d | [ b_top : %4d  recv_top : %4d  count : %4d ]\n", extend(b),
                   extend(last), m.candidate(), scan, head, m.matched() - 1);
        } else {
            printf("| 0x%04x - [None] : xx | [ b_top : %4d  recv_top : %4d ]\n", extend(b), scan, head);
        }
        file_->flush();
    }
    void end(int n, int result) {
        if (!file_) return;
        if (result)
            printf("[ End wait to %d strings of no. %d ]\n", n, result);
        else
            printf("[ Timeout of wait %d strings.. ]\n", n);
        file_->flush();
    }

private:
    // A byte as a sign-extended 16-bit value: 0x82 is 0xff82.
    static unsigned extend(uint8_t b) {
        return static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(b)));
    }
    void write(const char* text) { file_->write(text); }
    __attribute__((format(printf, 2, 3))) void printf(const char* format, ...) {
        char line[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        write(line);
    }
    std::unique_ptr<platform::OutputFile> file_;
};

}  // namespace

int waits_in_progress() { return running_waits; }

void set_wait_timeout(int seconds) { timer_state.wait_timeout = static_cast<int16_t>(seconds); }

ReplyMark mark_reply() { return ReplyMark{serial_rx_scan_start()}; }

int wait_byte(uint8_t c) { return wait_byte(mark_reply(), c); }

int wait_byte(const ReplyMark& from, uint8_t c) {
    WaitFrame frame(from);
    for (;;) {
        uint8_t b;
        if (frame.next(&b) && b == c) return c;
        if (frame.timed_out()) return c;
        receive_pump();
    }
}

int wait_string(const char* s) { return wait_string(mark_reply(), s); }

int wait_string(const ReplyMark& from, const char* s) {
    WaitFrame frame(from);
    const char* p = s;
    for (;;) {
        uint8_t b;
        if (frame.next(&b) && *s != '\0') {
            if (b != 0 && b == static_cast<uint8_t>(*p)) {
                if (*++p == '\0') return 1;
            } else {
                p = s;
            }
        }
        if (frame.timed_out()) return 0;
        receive_pump();
    }
}

int StringsMatcher::start_with(uint8_t b) {
    for (int i = 0; b != 0 && i < n_; ++i) {
        if (static_cast<uint8_t>(strings_[i][0]) == b) {
            candidate_ = i;
            matched_ = 1;
            return strings_[i][1] == '\0' ? i + 1 : 0;
        }
    }
    candidate_ = -1;
    matched_ = 0;
    return 0;
}

int StringsMatcher::carry_over(uint8_t b) {
    const char* run = strings_[candidate_];
    int k = matched_;
    for (int j = candidate_ + 1; b != 0 && j < n_; ++j) {
        const char* s = strings_[j];
        if (std::strncmp(s, run, static_cast<size_t>(k)) == 0 && static_cast<uint8_t>(s[k]) == b) {
            candidate_ = j;
            matched_ = k + 1;
            return s[k + 1] == '\0' ? j + 1 : 0;
        }
    }
    return start_with(b);  // the byte that ended the attempt may begin another
}

int StringsMatcher::feed(uint8_t b) {
    int found;
    if (candidate_ < 0) {
        found = start_with(b);
    } else if (b != 0 && static_cast<uint8_t>(strings_[candidate_][matched_]) == b) {
        ++matched_;
        found = strings_[candidate_][matched_] == '\0' ? candidate_ + 1 : 0;
    } else {
        found = carry_over(b);
    }
    if (found) {  // a completed text: the next byte starts afresh
        candidate_ = -1;
        matched_ = 0;
    }
    return found;
}

namespace {

// wait_strings on its open trace, from the scan position given.
int wait_strings_traced(WaitTrace& trace, const ReplyMark& from, int n, const char* const* strings) {
    WaitFrame frame(from);
    StringsMatcher matcher(n, strings);
    for (;;) {
        uint8_t b;
        if (frame.next(&b)) {
            if (int found = matcher.feed(b)) {
                trace.end(n, found);
                return found;
            }
            trace.byte(b, matcher, strings, frame.scan());
        }
        if (frame.timed_out()) {
            trace.end(n, 0);
            return 0;
        }
        receive_pump();
    }
}

}  // namespace

int wait_strings(int n, const char* const* strings) {
    WaitTrace trace(n);
    return wait_strings_traced(trace, mark_reply(), n, strings);
}

int wait_strings(const ReplyMark& from, int n, const char* const* strings) {
    WaitTrace trace(n);
    return wait_strings_traced(trace, from, n, strings);
}

int send_and_wait_string(const char* text, int echo, const char* s) {
    ReplyMark mark = mark_reply();
    serial_send_string(text, echo);
    return wait_string(mark, s);
}

void reset_string_wait() {
    running_waits = 0;
    timer_state.wait_timeout = 10;
    timer_state.wait_timed_out = 0;
}
