// The two time-signal watchers.
//
// The wall-clock kind reads the pump's last clock reading (clock_hour,
// clock_minute), the elapsed kind the hours and minutes of timer slot 0.
// Only the minute is tested against the interval, so an interval that does
// not divide 60 starts again every hour. A last signal starts as -1:-1, the
// clock's values before its first reading, so a clock never read (fast mode
// without a wall clock shown) gives no signal. The message is never sent
// while the host's last line is open: what it sends would answer a prompt.
#include "automation/time_signal.h"

#include <optional>
#include <string>

#include "config/settings.h"
#include "receive/greetings.h"
#include "receive/line_ring.h"
#include "receive/received_log.h"
#include "receive/timers.h"
#include "receive/watchers.h"

namespace {

constexpr int16_t KIND_CLOCK = 1, KIND_ELAPSED = 2;
constexpr int16_t MODE_MESSAGE = 1, MODE_LOG = 2;

// The template of the kind, or null when there is none.
const std::string* signal_template(int16_t kind) {
    const std::optional<std::string>& t =
        kind == KIND_CLOCK ? settings.jiho_clock_msg : settings.jiho_time_msg;
    return t ? &*t : nullptr;
}

// When a signal is due for the watcher now: its text into text, the time
// stored as its last signal, true.
bool signal_due(LastSignal& last, Expansion& text) {
    int16_t kind = settings.jiho_kind;
    if (kind != KIND_CLOCK && kind != KIND_ELAPSED) return false;
    const std::string* templ = signal_template(kind);
    if (!templ || settings.jiho_minutes <= 0) return false;
    int hour, minute;
    if (kind == KIND_CLOCK) {
        hour = timer_state.clock_hour;
        minute = timer_state.clock_minute;
    } else {
        TimerReading elapsed = read_timer(0);
        if (!elapsed.present) return false;
        hour = elapsed.hours;
        minute = elapsed.minutes;
    }
    if (minute % settings.jiho_minutes != 0 || (hour == last.hour && minute == last.minute)) return false;
    expand_template(text, templ->c_str());
    last = {static_cast<int16_t>(hour), static_cast<int16_t>(minute)};
    return true;
}

}  // namespace

// A line received without its end (a prompt waiting for its answer) is
// left alone: the signal waits for the line to end within its minute.
void watch_time_signal_message(char*) {
    if (line_store.line_len > 0) return;
    Expansion text;
    if (signal_due(automation_state.message_signal, text)) send_utterance(text);
}

void watch_time_signal_log(char*) {
    if (!line_store.line_ready) return;
    Expansion text;
    if (!signal_due(automation_state.log_signal, text) || text[0] == '\0' || !received_log.recording ||
        !received_log.log_file)
        return;
    write_log(std::string(text) + "\n");
}

void switch_time_signal(int16_t old_mode, int16_t new_mode) {
    if (old_mode == MODE_MESSAGE) remove_watcher(WATCH_TICK, watch_time_signal_message);
    if (old_mode == MODE_LOG) remove_watcher(WATCH_LINE, watch_time_signal_log);
    if (new_mode == MODE_MESSAGE) register_watcher(WATCH_TICK, watch_time_signal_message);
    if (new_mode == MODE_LOG) register_watcher(WATCH_LINE, watch_time_signal_log);
}

void reset_time_signal() {
    automation_state.message_signal = {};
    automation_state.log_signal = {};
}
