// The second timers and the clock reading.
//
// The main flow alone fills, empties and frees the slots; the tick (the
// pump's one-second tick, or in fast mode the interval timer's thread) only
// advances the records it finds. The tick lock separates the two: the tick
// holds it while it advances one slot, and take and release hold it while
// they put a record into a slot or empty it, so a tick never sees a record
// that is half set up or being freed. A slot is emptied before its record is
// freed. The lock is never held while a handler, the pump or the interval
// timer is called, so handlers called by the one-second tick may use the
// timer operations; handlers called on the tick thread only set flags.
//
// Stopping the fast tick is a handshake: the main flow makes active_timers 0
// and sleeps until the interval timer has fallen quiet, which it does once the
// tick routine has written -1 and not armed it again. A timer with nothing
// pending will never answer, and a wait of about a second is given up; the
// main flow then writes -1 itself.
#include "receive/timers.h"

#include <mutex>
#include <new>

#include "config/settings.h"
#include "platform/interval_timer.h"
#include "platform/platform.h"
#include "receive/receive_pump.h"

TimerState timer_state;

namespace {

std::mutex tick_lock;
// The interval timer the fast tick was started on; the routine re-arms it.
std::atomic<platform::IntervalTimer*> tick_timer{nullptr};

// How long the handshake waits for the tick before it gives up.
constexpr std::chrono::milliseconds HANDSHAKE_LIMIT{1000};

bool valid_slot(int slot) { return slot >= 0 && slot < TIMER_SLOTS; }

bool fast_mode() { return settings.fast_mode != 0; }

// A countdown that has run out: all time fields 0.
void run_out(TimerSlot& t) {
    t.hours = 0;
    t.minutes = 0;
    t.seconds = 0;
    t.tenths = 0;
    t.state = TIMER_RUN_OUT;
}

// One second up, carrying into minutes and hours; 24 hours wrap to 0.
void count_up_second(TimerSlot& t) {
    if (++t.seconds < 60) return;
    t.seconds = 0;
    if (++t.minutes < 60) return;
    t.minutes = 0;
    if (++t.hours >= 24) t.hours = 0;
}

// One second down, borrowing from minutes and hours; true when it ran out.
bool count_down_second(TimerSlot& t) {
    if (--t.seconds >= 0) return false;
    t.seconds = 59;
    if (--t.minutes >= 0) return false;
    t.minutes = 59;
    if (--t.hours >= 0) return false;
    run_out(t);
    return true;
}

// The one-second step of a running slot; true when a countdown ran out.
bool step_second(TimerSlot& t) {
    t.changed = 1;
    t.tenths = 0;
    if (t.counts_up) {
        count_up_second(t);
        return false;
    }
    return count_down_second(t);
}

// The tenth step of a running slot; true when a countdown ran out.
bool step_tenth(TimerSlot& t) {
    t.changed = 1;
    if (t.counts_up) {
        if (++t.tenths >= 10) {
            t.tenths = 0;
            count_up_second(t);
        }
        return false;
    }
    if (--t.tenths >= 0) return false;
    t.tenths = 9;
    return count_down_second(t);
}

// Advances every running slot by one step. A countdown that runs out with
// fire_in_tick has it cleared and its handler called at once, unlocked.
// True when a countdown ran out.
bool tick_all(bool (*step)(TimerSlot&)) {
    bool ran_out = false;
    for (int i = 0; i < TIMER_SLOTS; ++i) {
        ExpiryHandler fire = nullptr;
        {
            std::lock_guard<std::mutex> lock(tick_lock);
            TimerSlot* t = timer_state.timer_slots[i];
            if (!t || t->state != TIMER_RUNNING || !step(*t)) continue;
            ran_out = true;
            if (!t->fire_in_tick) continue;
            t->fire_in_tick = 0;
            fire = t->on_expiry;
        }
        if (fire) fire(i);
    }
    return ran_out;
}

// Arms the installed interval timer for the fast tick.
void start_fast_tick() {
    platform::IntervalTimer* timer = platform::current().interval_timer;
    tick_timer = timer;
    if (timer) timer->arm(fast_tick);
}

// The stop handshake: with active_timers 0, sleeps until the tick has
// stopped; -1 then, from the tick or, when it never answered, from here.
void wait_tick_stopped() {
    if (timer_state.active_timers != 0) return;
    if (platform::IntervalTimer* timer = tick_timer) timer->wait_idle(HANDSHAKE_LIMIT);
    int16_t zero = 0;
    timer_state.active_timers.compare_exchange_strong(zero, -1);
}

// Counts a taken slot; the first one in fast mode starts the tick.
void count_taken() {
    if (timer_state.active_timers > 0) {
        ++timer_state.active_timers;
        return;
    }
    timer_state.active_timers = 1;
    if (fast_mode()) start_fast_tick();
}

// The slot to take for a request (-1: the lowest free one), or -1. Locked.
int free_slot(int slot) {
    if (slot != -1) return valid_slot(slot) && !timer_state.timer_slots[slot] ? slot : -1;
    for (int i = 0; i < TIMER_SLOTS; ++i) {
        if (!timer_state.timer_slots[i]) return i;
    }
    return -1;
}

// Puts a set-up record into the requested slot: its index, or -1 (the record
// is then freed). A null record (no memory) takes nothing.
int place_record(int slot, TimerSlot* record) {
    if (!record) return -1;
    int taken;
    {
        std::lock_guard<std::mutex> lock(tick_lock);
        taken = free_slot(slot);
        if (taken >= 0) timer_state.timer_slots[taken] = record;
    }
    if (taken < 0) {
        delete record;
        return -1;
    }
    count_taken();
    return taken;
}

// A new record counting down `seconds` to the handler from the tick, or null.
TimerSlot* new_countdown(long seconds, ExpiryHandler handler) {
    TimerSlot* t = new (std::nothrow) TimerSlot{};
    if (!t) return nullptr;
    t->hours = static_cast<int16_t>(seconds / 3600);
    t->minutes = static_cast<int8_t>(seconds / 60 % 60);
    t->seconds = static_cast<int8_t>(seconds % 60);
    t->fire_in_tick = 1;
    t->on_expiry = handler;
    return t;
}

// The expiry handler of wait_seconds.
void end_wait(int) { timer_state.wait_done = 1; }

}  // namespace

int take_timer(int slot) { return place_record(slot, new (std::nothrow) TimerSlot{}); }

void release_timer(int slot) {
    if (!valid_slot(slot)) return;
    TimerSlot* record;
    {
        std::lock_guard<std::mutex> lock(tick_lock);
        record = timer_state.timer_slots[slot];
        timer_state.timer_slots[slot] = nullptr;
    }
    if (!record) return;
    delete record;
    if (--timer_state.active_timers == 0 && fast_mode()) wait_tick_stopped();
}

int start_countdown(int slot, long seconds, ExpiryHandler handler) {
    return place_record(slot, new_countdown(seconds, handler)) >= 0 ? 1 : 0;
}

void stop_countdown(int slot) {
    if (!valid_slot(slot)) return;
    if (TimerSlot* t = timer_state.timer_slots[slot]) t->fire_in_tick = 0;
    release_timer(slot);
}

void tick_seconds() {
    // The wait that the countdown ends sees it on this step's return: the
    // step must not then sleep to the next second.
    if (tick_all(step_second)) keep_pump_awake();
}

void tick_tenths() { tick_all(step_tenth); }

void fast_tick() {
    tick_tenths();
    int16_t count = timer_state.active_timers;
    while (count <= 0) {
        if (timer_state.active_timers.compare_exchange_weak(count, -1)) return;
    }
    if (platform::IntervalTimer* timer = tick_timer) timer->arm(fast_tick);
}

void dispatch_expiries() {
    for (int i = 0; i < TIMER_SLOTS; ++i) {
        TimerSlot* t = timer_state.timer_slots[i];
        if (!t || t->state != TIMER_RUN_OUT || t->counts_up) continue;
        t->state = TIMER_DISPATCHED;
        if (ExpiryHandler handler = t->on_expiry) {
            handler(i);  // may release or restart the slot: t is not touched again
            continue;
        }
        t->counts_up = 1;  // before the state, so that no tick counts it down
        t->state = TIMER_RUNNING;
    }
}

int wait_seconds(long seconds) {
    timer_state.wait_done = 0;
    if (!timer_state.wait_pump) return 0;
    int slot = place_record(-1, new_countdown(seconds, end_wait));
    if (slot < 0) return 0;
    while (!timer_state.wait_done) timer_state.wait_pump();
    release_timer(slot);
    return 1;
}

int timer_pause(int mode) {
    if (!fast_mode()) return 1;
    if (mode == -1) {
        if (timer_state.active_timers <= 0) return 0;
        timer_state.saved_timers = timer_state.active_timers;
        timer_state.active_timers = 0;
        wait_tick_stopped();
        return 1;
    }
    if (mode == 1) {
        if (timer_state.saved_timers <= 0) return 0;
        timer_state.active_timers = timer_state.saved_timers;
        timer_state.saved_timers = 0;
        start_fast_tick();
        return 1;
    }
    return timer_state.active_timers;
}

int clock_second_changed() {
    platform::DateTime now = platform::now();
    timer_state.clock_hour = static_cast<int16_t>(now.hour);
    timer_state.clock_minute = static_cast<int16_t>(now.minute);
    timer_state.clock_second = static_cast<int16_t>(now.second);
    bool first = timer_state.last_second == 0xFF;
    bool changed = !first && now.second != timer_state.last_second;
    timer_state.last_second = static_cast<uint8_t>(now.second);
    return changed ? 1 : 0;
}

TimerReading read_timer(int slot) {
    if (!valid_slot(slot)) return {};
    std::lock_guard<std::mutex> lock(tick_lock);
    TimerSlot* t = timer_state.timer_slots[slot];
    if (!t) return {};
    return {true, t->hours, t->minutes, t->seconds, t->tenths};
}

TimerFieldsLock::TimerFieldsLock() { tick_lock.lock(); }

TimerFieldsLock::~TimerFieldsLock() { tick_lock.unlock(); }

void reset_timers() {
    for (int i = 0; i < TIMER_SLOTS; ++i) {
        TimerSlot* record;
        {
            std::lock_guard<std::mutex> lock(tick_lock);
            record = timer_state.timer_slots[i];
            timer_state.timer_slots[i] = nullptr;
        }
        delete record;
    }
    // a tick started on a machine since replaced is not waited for
    if (tick_timer && tick_timer == platform::current().interval_timer && timer_state.active_timers != -1) {
        timer_state.active_timers = 0;
        wait_tick_stopped();
    }
    timer_state.active_timers = 0;
    timer_state.saved_timers = 0;
    timer_state.wait_done = 0;
    timer_state.clock_hour = timer_state.clock_minute = timer_state.clock_second = -1;
    timer_state.last_second = 0xFF;
    timer_state.wait_pump = nullptr;
    timer_state.status_row = 0;
    tick_timer = nullptr;
}
