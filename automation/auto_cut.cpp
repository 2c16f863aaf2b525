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
// go out before the line is hung up. While the connection is gone a cut
// slot is held: marked dispatched, so it keeps its time and does not tick,
// and, unlike a slot whose handler runs, set up afresh at the next
// connection; a handler that ends while the connection is gone holds its
// slot as it sets it up again.
#include "automation/auto_cut.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "automation/send_macro.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "receive/receive_pump.h"
#include "receive/timers.h"
#include "receive/watchers.h"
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
// Whether each cut slot is held for a connection that is gone.
bool held[FIXED_SLOT + 1] = {};
// Tells whether the line's connection is gone; null for a line whose
// carrier is not its connection.
bool (*connection_query)() = nullptr;
// The connection as last seen by follow_connection.
bool seen_gone = false;

// Whether the line's connection is gone (never without a query).
bool connection_gone() { return connection_query && connection_query(); }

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

// Stops the slot's countdown where it stands until the next connection.
void hold(int slot) {
    TimerFieldsLock lock;
    timer_state.timer_slots[slot]->state = TIMER_DISPATCHED;
    held[slot] = true;
}

// Takes the slot for its cut, counting to the warning, when a length is set;
// held at once while the connection is gone.
void start_cut(int slot) {
    int16_t length = cut_length_setting(slot);
    if (length <= 0 || take_timer(slot) != slot) return;
    count_down(slot, length, auto_cut_warning);
    cut_lengths[slot] = length;
    if (connection_gone()) hold(slot);
}

// Releases the slot when it holds the cut.
void stop_cut(int slot) {
    if (holds_cut(slot)) release_timer(slot);
    cut_lengths[slot] = 0;
    held[slot] = false;
}

// The connection is gone: every counting cut slot is held (one whose
// handler runs holds itself when the handler ends).
void hold_cuts() {
    for (int slot : CUT_SLOTS)
        if (holds_cut(slot) && !held[slot] && timer_state.timer_slots[slot]->state != TIMER_DISPATCHED)
            hold(slot);
}

// A new connection: the held slots, and those missing, start as at start-up.
void resume_cuts() {
    for (int slot : CUT_SLOTS) {
        if (!held[slot]) {
            if (!holds_cut(slot)) start_cut(slot);
            continue;
        }
        held[slot] = false;
        int16_t length = cut_length_setting(slot);
        if (length <= 0) {
            stop_cut(slot);
            continue;
        }
        count_down(slot, length, auto_cut_warning);
        cut_lengths[slot] = length;
    }
}

// A tick watcher: holds the cuts when the connection goes, and starts them
// again when it comes back.
void follow_connection(char*) {
    bool gone = connection_gone();
    if (gone == seen_gone) return;
    seen_gone = gone;
    if (gone)
        hold_cuts();
    else
        resume_cuts();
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
    if (connection_gone()) hold(slot);
}

// Brings one slot in line with its setting; a held slot takes it at the next
// connection.
void follow_setting(int slot) {
    int16_t length = cut_length_setting(slot);
    if (!holds_cut(slot)) {
        cut_lengths[slot] = 0;
        start_cut(slot);
        return;
    }
    TimerSlot& t = *timer_state.timer_slots[slot];
    if (held[slot]) {
        if (length <= 0) stop_cut(slot);
        return;
    }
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

void hold_cuts_while_gone(bool (*query)()) {
    connection_query = query;
    seen_gone = false;
    register_watcher(WATCH_TICK, follow_connection);
    follow_connection(nullptr);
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
    for (bool& h : held) h = false;
    connection_query = nullptr;
    seen_gone = false;
}
