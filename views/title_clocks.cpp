// The clocks on the title bar: the elapsed-time clock of slot 0 whenever it
// changed, and on every new second the wall clock (24-hour or 12-hour) or the
// idle-cut countdown in its place, each where the settings put it.
#include "views/title_clocks.h"

#include "config/settings.h"
#include "console/machine.h"
#include "receive/receive_pump.h"
#include "receive/timers.h"
#include "text/sjis_literal.h"

namespace {

// The column of a status-row clock: 3 on the left, else 17 from the right.
int16_t clock_column(bool left) { return static_cast<int16_t>(left ? 3 : screen_ops.screen_columns() - 17); }

// The elapsed-time clock of slot 0, when it changed.
void show_elapsed_time() {
    TimerSlot* slot = timer_state.timer_slots[0];
    if (!slot || !slot->changed) return;
    TimerReading t = read_timer(0);
    screen_ops.print_text(0, clock_column(settings.olt_clock == 1), timer_state.status_row, "[%2d:%2d:%2d ]",
                          t.hours, t.minutes, t.seconds);
    slot->changed = 0;
}

// The wall clock, in the 24-hour or the 12-hour style.
void show_wall_clock() {
    int place = settings.now_clock_place;
    if (place != 1 && place != 2) return;
    int16_t x = clock_column(place == 1);
    if (settings.now_clock_style == 2) {
        screen_ops.put_text(0, x, timer_state.status_row,
                            timer_state.clock_hour >= 12 ? "<PM          >" : "<AM          >");
        screen_ops.print_text(0, static_cast<int16_t>(x + 4), timer_state.status_row, "%2d:%2d:%2d",
                              timer_state.clock_hour % 12, timer_state.clock_minute,
                              timer_state.clock_second);
    } else {
        screen_ops.put_text(0, x, timer_state.status_row, "<         >");
        screen_ops.print_text(0, static_cast<int16_t>(x + 1), timer_state.status_row, "%2d:%2d:%2d",
                              timer_state.clock_hour, timer_state.clock_minute, timer_state.clock_second);
    }
}

// The idle-cut countdown of slot 1 in place of the wall clock.
void show_idle_countdown() {
    int place = settings.now_clock_place;
    if ((place != 3 && place != 4) || settings.a_cut_1 == 0) return;
    TimerReading t = read_timer(1);
    screen_ops.print_text(0, clock_column(place == 3), timer_state.status_row, "(残 %2d:%2d:%2d )"_sj,
                          t.hours, t.minutes, t.seconds);
}

}  // namespace

void watch_title_clocks(bool new_second) {
    show_elapsed_time();
    if (!new_second) return;
    show_wall_clock();
    show_idle_countdown();
}

void register_title_clocks() { set_clock_watcher(watch_title_clocks); }
