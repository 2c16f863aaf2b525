// The receive pump.
//
// One call takes a run of received bytes up to the byte that completes a
// line, and that byte in a call of its own, so every waiting loop that calls
// it keeps the screen, the log, the line ring and the watchers up to date;
// the line watchers (which may send and wait, calling the pump again) see
// each line in order, with the clock as read by the step before, just as
// when every byte is a step. NUL and CR are dropped; LF or the 81st
// byte completes the line (a Shift-JIS lead byte in the 81st place is held
// back for the next line, so a double-byte character never splits). A
// completed line is copied into the ring and handed to the line watchers with
// line_ready set; the watchers are called again on every later step until the
// next ordinary byte. The run's ordinary bytes go to the screen, the log and
// the line in one piece each, as if taken one by one. While a character
// watcher is registered or a string wait examines the ring, a call takes one
// byte, as those see the bytes one at a time. The clock is read on every step
// (in fast mode only while a wall clock is shown); a new second ticks the
// timers, and the clock watcher is told of it.
//
// A step sleeps only when it found nothing to do; keys end the sleep only for
// the loops that read them (key_wait_pump), so a wait for host text or for
// time does not wake for a key it leaves queued.
//
// The log is flushed before every idle wait; during a burst the host's file
// writes itself out at least every 100 ms and when the program is ended by a
// signal, so an abrupt end loses nothing already received. The pump re-enters from
// inside watchers and timer handlers; its state is the line store's and the
// timers', which stay consistent between any two steps.
#include "receive/receive_pump.h"

#include <algorithm>
#include <cstdint>

#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "platform/platform.h"
#include "receive/line_ring.h"
#include "receive/received_log.h"
#include "receive/string_wait.h"
#include "receive/timers.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"

namespace {

// Set by keep_pump_awake: the next step does not sleep.
bool stay_awake = false;

// The title bar's clocks, called on every step after the tick watchers.
ClockWatcher clock_watcher = nullptr;

// Bytes a lead byte of a double-byte character can take (both halves' ranges).
bool is_lead_class(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

// Appends bytes to the log while recording (a write the log refuses stops
// the recording).
void log_bytes(const char* bytes, std::size_t n) { write_log(std::string_view(bytes, n)); }

// The line ends on byte b, already shown and logged: copy the line into the
// ring, call the line watchers, move on.
void finish_line(uint8_t b) {
    int held = -1;
    if (b == '\n') {
        line_store.line_buf[line_store.line_len] = '\r';
        line_store.line_buf[line_store.line_len + 1] = '\n';
        line_store.line_buf[line_store.line_len + 2] = '\0';
    } else if (is_lead_class(b)) {
        held = b;
    } else {
        line_store.line_buf[line_store.line_len] = static_cast<char>(b);
        line_store.line_buf[line_store.line_len + 1] = '\0';
    }
    store_line_copy();
    line_store.after_line = 1;
    line_store.line_ready = 1;
    call_watchers(WATCH_LINE, line_store.line_buf);
    advance_back_top();
    wrap_back_top();
    if (settings.debug_mode) {
        screen_ops.print_text(0, 20, static_cast<int16_t>(screen_ops.screen_last_row() - 3),
                              "| to <%p> ta <%p> len <%3d> |", static_cast<void*>(line_store.back_top),
                              static_cast<void*>(line_store.back_tail), line_store.line_len);
    }
    line_store.line_len = 0;
    line_store.line_buf[0] = '\0';
    if (held >= 0) {
        line_store.line_buf[0] = static_cast<char>(held);
        line_store.line_buf[1] = '\0';
        line_store.line_len = 1;
    }
    if (line_store.skip_lines > 0) --line_store.skip_lines;
}

// Whether b completes the line when line_len bytes are in it.
bool ends_line(uint8_t b, int length) { return b == '\n' || length >= LINE_MAX_BYTES; }

// The bytes that show and log the end of a line on b: CR LF for LF, else b.
int line_end_bytes(uint8_t b, char* out) {
    if (b != '\n') {
        out[0] = static_cast<char>(b);
        return 1;
    }
    out[0] = '\r';
    out[1] = '\n';
    return 2;
}

// One byte from the line, taken alone: the character watchers before an
// ordinary byte, which is then shown, logged and added; or the line's end.
void take_one(uint8_t b) {
    if (b == 0x00 || b == '\r') return;
    char shown[2];
    if (ends_line(b, line_store.line_len)) {
        int n = line_end_bytes(b, shown);
        for (int i = 0; i < n; ++i) screen_ops.term_putc(conversation_window, static_cast<uint8_t>(shown[i]));
        log_bytes(shown, static_cast<std::size_t>(n));
        finish_line(b);
        return;
    }
    line_store.after_line = 0;
    call_watchers(WATCH_CHAR, line_store.line_buf);
    shown[0] = static_cast<char>(b);
    screen_ops.term_putc(conversation_window, b);
    log_bytes(shown, 1);
    append_line_bytes(shown, 1);
}

// The most bytes one step takes, NUL and CR included.
constexpr int RUN_MAX = 256;

// The run the next step takes, read from the receive ring ahead of taking
// it: its length, its ordinary bytes and the byte that completes the line
// (-1: the run ends before the line does).
struct Run {
    int length = 0;
    int ordinary = 0;
    int end = -1;
};

// Reads the next run out of the n waiting bytes: up to the byte that
// completes the line, as the line rules find it, or that byte alone when it
// comes first; the ordinary bytes go to `shown` (room for LINE_MAX_BYTES). A NUL or CR while a completed line
// is settled is a run of its own, so that the line watchers are called again after it as they are after every
// step that takes no ordinary byte.
Run read_run(const uint8_t* bytes, int n, char* shown) {
    const int room =
        LINE_MAX_BYTES - line_store.line_len;  // ordinary bytes the line takes before one completes it
    Run run;
    int ordinary = 0;
    for (int i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        if (b == 0x00 || b == '\r') {
            if (i == 0 && line_store.after_line) {
                run.length = 1;
                return run;
            }
            continue;
        }
        if (b == '\n' || ordinary >= room) {
            run.length = i > 0 ? i : 1;
            run.ordinary = ordinary;
            if (i == 0) run.end = b;
            return run;
        }
        shown[ordinary++] = static_cast<char>(b);
    }
    run.length = n;
    run.ordinary = ordinary;
    return run;
}

// Step 1: the received bytes of one run: the ordinary bytes shown, logged
// and added to the line in one piece each, or the line's end alone. A byte at a time while a character
// watcher wants to see each byte or a string wait examines the ring a byte per step. True when bytes were
// taken.
bool take_received_bytes() {
    int waiting = serial_rx_count();
    if (waiting <= 0) return false;
    if (watcher_lists[WATCH_CHAR] || waits_in_progress() > 0) {
        uint8_t b;
        if (!serial_get(&b)) return false;
        take_one(b);
        return true;
    }
    uint8_t waiting_bytes[RUN_MAX];
    int n = serial_peek_block(waiting_bytes, waiting < RUN_MAX ? waiting : RUN_MAX);
    char shown[LINE_MAX_BYTES + 2];  // the ordinary bytes, then the line end as shown
    Run run = read_run(waiting_bytes, n, shown);
    uint8_t taken[RUN_MAX];
    if (run.length == 0 || serial_get_block(taken, run.length) != run.length) return false;
    int count = run.ordinary;
    if (count > 0) {
        line_store.after_line = 0;
        append_line_bytes(shown, count);
    }
    if (run.end >= 0) count += line_end_bytes(static_cast<uint8_t>(run.end), shown + count);
    if (count > 0) {
        term_write(conversation_window, shown, static_cast<std::size_t>(count));
        log_bytes(shown, static_cast<std::size_t>(count));
    }
    if (run.end >= 0) finish_line(static_cast<uint8_t>(run.end));
    return true;
}

// Sleeps until something may have happened, when nothing is waiting; a key
// counts when the caller reads keys.
void idle_if_nothing_to_do(bool wake_on_key) {
    if (stay_awake) {
        stay_awake = false;
        return;
    }
    platform::Clock& clock = *platform::current().clock;
    clock.idle_prepare();
    if (serial_rx_count() > 0) return;
    flush_log();
    clock.idle_wait(settings.fast_mode != 0, wake_on_key);
}

void pump_step(bool wake_on_key) {
    bool took = take_received_bytes();
    if (line_store.after_line && !line_store.line_ready) {
        call_watchers(WATCH_LINE, line_store.line_buf);
    } else {
        line_store.line_ready = 0;
    }
    bool new_second = false;
    if (!settings.fast_mode || settings.now_clock_place != 0) new_second = clock_second_changed() != 0;
    if (!settings.fast_mode && new_second) tick_seconds();
    call_watchers(WATCH_TICK, nullptr);
    if (clock_watcher) clock_watcher(new_second);
    dispatch_expiries();
    if (took)
        platform::current().screen->present_if_due();
    else
        idle_if_nothing_to_do(wake_on_key);
}

}  // namespace

void receive_pump() { pump_step(false); }

void key_wait_pump() { pump_step(true); }

void keep_pump_awake() { stay_awake = true; }

void set_clock_watcher(ClockWatcher watcher) { clock_watcher = watcher; }

void reset_receive_pump() {
    stay_awake = false;
    clock_watcher = nullptr;
}
