// The automatic cut.
//
// Each cut slot always holds one of two handlers: the warning, set up to run
// when the count of A (or, after a cut, A - 1) minutes has run out, or the
// cut, set up for the minute after the warning. A slot is set up under the
// timer lock and made running last, so the fast tick never counts a half-set
// record. While a handler runs, its slot is dispatched and does not tick; the
// handler sets it up again when it has finished, with the length that is set
// then, or releases it when its cut has been switched off meanwhile. A slot
// counts as the cut's only while it holds one of the two handlers, so a slot
// that something else took is never touched. The bytes the cut macro queued
// go out before the line is hung up.
#include "automation/auto_cut.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "automation/send_macro.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "receive/receive_pump.h"
#include "receive/timers.h"
#include "serial/serial_port.h"
#include "text/sjis_literal.h"
#include "views/dialogs.h"

namespace {

constexpr int IDLE_SLOT = 1;
constexpr int FIXED_SLOT = 2;
constexpr int CUT_SLOTS[] = {IDLE_SLOT, FIXED_SLOT};
// Seconds the warning stays unless a key is pressed.
constexpr int WARNING_SECONDS = 20;

// The length in minutes each cut slot runs on; 0 while it holds no cut.
int16_t cut_lengths[FIXED_SLOT + 1] = {};

// The length A of the slot's cut, as set now.
int16_t cut_length_setting(int slot) { return slot == IDLE_SLOT ? settings.a_cut_1 : settings.a_cut_2; }

// Whether the slot holds one of the cut's countdowns.
bool holds_cut(int slot) {
    TimerSlot* t = timer_state.timer_slots[slot];
    if (!t) return false;
    ExpiryHandler handler = t->on_expiry;
    return handler == auto_cut_warning || handler == auto_cut_cut;
}

// Sets the slot counting down `minutes` to the handler.
void count_down(int slot, long minutes, ExpiryHandler handler) {
    TimerFieldsLock hold;
    TimerSlot& t = *timer_state.timer_slots[slot];
    t.hours = static_cast<int16_t>(minutes / 60);
    t.minutes = static_cast<int8_t>(minutes % 60);
    t.seconds = 0;
    t.tenths = 0;
    t.counts_up = 0;
    t.fire_in_tick = 0;
    t.on_expiry = handler;
    t.state = TIMER_RUNNING;
}

// Takes the slot for its cut, counting to the warning, when a length is set.
void start_cut(int slot) {
    int16_t length = cut_length_setting(slot);
    if (length <= 0 || take_timer(slot) != slot) return;
    count_down(slot, length, auto_cut_warning);
    cut_lengths[slot] = length;
}

// Releases the slot when it holds the cut.
void stop_cut(int slot) {
    if (holds_cut(slot)) release_timer(slot);
    cut_lengths[slot] = 0;
}

// After a handler: the slot counts `minutes` to the next handler, or is
// released when its cut was switched off while the handler ran.
void restart(int slot, long minutes, ExpiryHandler handler) {
    if (!holds_cut(slot)) return;
    int16_t length = cut_length_setting(slot);
    if (length <= 0) {
        stop_cut(slot);
        return;
    }
    count_down(slot, minutes, handler);
    cut_lengths[slot] = length;
}

// Brings one slot in line with its setting.
void follow_setting(int slot) {
    int16_t length = cut_length_setting(slot);
    if (!holds_cut(slot)) {
        cut_lengths[slot] = 0;
        start_cut(slot);
        return;
    }
    TimerSlot& t = *timer_state.timer_slots[slot];
    if (t.state == TIMER_DISPATCHED) return;  // its handler runs and restarts it with the setting
    if (length <= 0) {
        stop_cut(slot);
        return;
    }
    if (length == cut_lengths[slot]) return;
    if (t.on_expiry == auto_cut_warning) count_down(slot, length, auto_cut_warning);
    cut_lengths[slot] = length;
}

// Lets what the macro queued reach the line before the carrier is dropped:
// the pump runs until everything has been sent, for at most the time the
// whole send ring takes at the line's speed and two seconds more (a line
// that takes nothing keeps its bytes).
void let_macro_bytes_out() {
    if (!serial_cd()) return;
    long speed = LINE_SPEEDS[std::clamp<int>(settings.rs_speed, 0, 9)];
    long bound = 2 + TX_SIZE * 10L / speed;
    for (long seconds = 0; !serial_all_sent() && seconds < bound;) {
        int second = platform::now().second;
        receive_pump();
        if (platform::now().second != second) ++seconds;
    }
}

}  // namespace

void start_auto_cut() {
    for (int slot : CUT_SLOTS) start_cut(slot);
}

void stop_auto_cut() {
    for (int slot : CUT_SLOTS) stop_cut(slot);
}

void auto_cut_settings_changed() {
    for (int slot : CUT_SLOTS) follow_setting(slot);
}

void auto_cut_warning(int slot) {
    message_box(BOX_WARNING, WARNING_SECONDS, "AUTO-CUT %2d : あと 1 分で回線が自動切断されます。"_sj, slot);
    restart(slot, 1, auto_cut_cut);
}

void auto_cut_cut(int slot) {
    if (settings.a_cut_s) {
        std::string macro = *settings.a_cut_s;
        run_macro(macro.c_str());
        let_macro_bytes_out();
    }
    serial_hangup();
    message_box(BOX_PLAIN, -1, "AUTO-CUT %2d : 回線を自動切断しました(^^;)"_sj, slot);
    restart(slot, cut_length_setting(slot) - 1L, auto_cut_warning);
}

void reset_auto_cut() {
    for (int16_t& length : cut_lengths) length = 0;
}
