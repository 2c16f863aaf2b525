// The receive pump.
//
// One call handles at most one received byte, so every waiting loop that
// calls it keeps the screen, the log, the line ring and the watchers up to
// date. NUL and CR are dropped; LF or the 81st byte completes the line (a
// Shift-JIS lead byte in the 81st place is held back for the next line, so a
// double-byte character never splits). A completed line is copied into the
// ring and handed to the line watchers with line_ready set; the watchers are
// called again on every later step until the next ordinary byte. The clock
// is read on every step (in fast mode only while a wall clock is shown); a
// new second ticks the timers and refreshes the status row.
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

#include <cstdint>

#include "config/settings.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "core/startup.h"
#include "platform/platform.h"
#include "receive/line_ring.h"
#include "receive/status_row.h"
#include "receive/timers.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "text/sjis_literal.h"

namespace {

// Set by keep_pump_awake: the next step does not sleep.
bool stay_awake = false;

// Bytes a lead byte of a double-byte character can take (both halves' ranges).
bool is_lead_class(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

// Appends bytes to the log while recording.
void log_bytes(const char* bytes, std::size_t n) {
    if (recording && log_file) log_file->write(std::string_view(bytes, n));
}

// An ordinary byte: the character watchers, the screen, the log, the line.
void add_byte(uint8_t b) {
    after_line = 0;
    call_watchers(WATCH_CHAR, line_buf);
    screen_ops.term_putc(conversation_window, b);
    char c = static_cast<char>(b);
    log_bytes(&c, 1);
    line_buf[line_len] = c;
    line_buf[++line_len] = '\0';
}

// The line ends: copy it into the ring, call the line watchers, move on.
void complete_line(uint8_t b) {
    int held = -1;
    if (b == '\n') {
        screen_ops.term_putc(conversation_window, '\r');
        screen_ops.term_putc(conversation_window, '\n');
        log_bytes("\r\n", 2);
        line_buf[line_len] = '\r';
        line_buf[line_len + 1] = '\n';
        line_buf[line_len + 2] = '\0';
    } else {
        screen_ops.term_putc(conversation_window, b);
        char c = static_cast<char>(b);
        log_bytes(&c, 1);
        if (is_lead_class(b)) {
            held = b;
        } else {
            line_buf[line_len] = c;
            line_buf[line_len + 1] = '\0';
        }
    }
    store_line_copy();
    after_line = 1;
    line_ready = 1;
    call_watchers(WATCH_LINE, line_buf);
    advance_back_top();
    wrap_back_top();
    if (settings.debug_mode) {
        screen_ops.print_text(0, 20, static_cast<int16_t>(screen_ops.screen_last_row() - 3),
                              "| to <%p> ta <%p> len <%3d> |", static_cast<void*>(back_top),
                              static_cast<void*>(back_tail), line_len);
    }
    line_len = 0;
    line_buf[0] = '\0';
    if (held >= 0) {
        line_buf[0] = static_cast<char>(held);
        line_buf[1] = '\0';
        line_len = 1;
    }
    if (skip_lines > 0) --skip_lines;
}

// Step 1: at most one byte from the line. True when one was taken.
bool take_received_byte() {
    if (serial_rx_count() <= 0) return false;
    uint8_t b;
    if (!serial_get(&b)) return false;
    if (b == 0x00 || b == '\r') return true;
    if (b == '\n' || line_len >= LINE_MAX_BYTES) {
        complete_line(b);
    } else {
        add_byte(b);
    }
    return true;
}

// The column of a status-row clock: 3 on the left, else 17 from the right.
int16_t clock_column(bool left) { return static_cast<int16_t>(left ? 3 : screen_ops.screen_columns() - 17); }

// Step 7: the elapsed-time clock of slot 0, when it changed.
void show_elapsed_time() {
    TimerSlot* slot = timer_slots[0];
    if (!slot || !slot->changed) return;
    TimerReading t = read_timer(0);
    screen_ops.print_text(0, clock_column(settings.olt_clock == 1), status_row, "[%2d:%2d:%2d ]", t.hours,
                          t.minutes, t.seconds);
    slot->changed = 0;
}

// Step 8: the wall clock, in the 24-hour or the 12-hour style.
void show_wall_clock() {
    int place = settings.now_clock_place;
    if (place != 1 && place != 2) return;
    int16_t x = clock_column(place == 1);
    if (settings.now_clock_style == 2) {
        screen_ops.put_text(0, x, status_row, clock_hour >= 12 ? "<PM          >" : "<AM          >");
        screen_ops.print_text(0, static_cast<int16_t>(x + 4), status_row, "%2d:%2d:%2d", clock_hour % 12,
                              clock_minute, clock_second);
    } else {
        screen_ops.put_text(0, x, status_row, "<         >");
        screen_ops.print_text(0, static_cast<int16_t>(x + 1), status_row, "%2d:%2d:%2d", clock_hour,
                              clock_minute, clock_second);
    }
}

// Step 9: the idle-cut countdown of slot 1 in place of the wall clock.
void show_idle_countdown() {
    int place = settings.now_clock_place;
    if ((place != 3 && place != 4) || settings.a_cut_1 == 0) return;
    TimerReading t = read_timer(1);
    screen_ops.print_text(0, clock_column(place == 3), status_row, "(残 %2d:%2d:%2d )"_sj, t.hours, t.minutes,
                          t.seconds);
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
    if (log_file) log_file->flush();
    clock.idle_wait(settings.fast_mode != 0, wake_on_key);
}

void pump_step(bool wake_on_key) {
    bool took = take_received_byte();
    if (after_line && !line_ready) {
        call_watchers(WATCH_LINE, line_buf);
    } else {
        line_ready = 0;
    }
    bool new_second = false;
    if (!settings.fast_mode || settings.now_clock_place != 0) new_second = clock_second_changed() != 0;
    if (!settings.fast_mode && new_second) tick_seconds();
    call_watchers(WATCH_TICK, nullptr);
    show_elapsed_time();
    if (new_second) {
        show_wall_clock();
        show_idle_countdown();
    }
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

void reset_receive_pump() { stay_awake = false; }
