// The second timers: 11 slots, each empty or holding a stopwatch or a
// countdown, ticked once a second by the pump (normal mode) or every 100 ms
// by the interval timer's thread (fast mode); and the reading of the clock.
//
// A handler that the tick calls (`fire_in_tick` 1) only sets a flag: in fast
// mode it runs on the tick thread, where it must not call the operations of
// this file, draw, send or wait. The expiry dispatch calls handlers in the
// main flow, where they may do anything, the pump included.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr int TIMER_SLOTS = 11;

// The values of TimerSlot::state.
inline constexpr uint8_t TIMER_RUNNING = 0;
inline constexpr uint8_t TIMER_RUN_OUT = 1;
inline constexpr uint8_t TIMER_DISPATCHED = 0xFF;  // no longer ticks

using ExpiryHandler = void (*)(int slot);

// One timer. A new one is all zero: a countdown from 0:00:00.0, no handler.
// The fields are atomic because in fast mode the tick thread writes them
// while the main flow reads and sets them; a consistent reading of several
// fields at once takes read_timer or TimerFieldsLock.
struct TimerSlot {
    std::atomic<int16_t> hours;
    std::atomic<int8_t> minutes;           // 0..59
    std::atomic<int8_t> seconds;           // 0..59
    std::atomic<int8_t> tenths;            // 0..9, moved only in fast mode
    std::atomic<uint8_t> counts_up;        // 1 stopwatch, 0 countdown
    std::atomic<uint8_t> changed;          // set by every tick, cleared by the display of slot 0
    std::atomic<uint8_t> state;            // TIMER_RUNNING, TIMER_RUN_OUT or TIMER_DISPATCHED
    std::atomic<uint8_t> fire_in_tick;     // 1: the tick that runs the countdown out calls on_expiry
    std::atomic<ExpiryHandler> on_expiry;  // may be null
};

// The second timers, the clock they keep, the row it is shown on, and the
// waits that run on them. The atomics are also written by the fast-mode
// tick thread.
struct TimerState {
    // The slots; an empty slot holds null. Only the main flow changes the table.
    TimerSlot* timer_slots[TIMER_SLOTS] = {};
    // Taken slots; -1 once the fast-mode tick has stopped.
    std::atomic<int16_t> active_timers{0};
    // active_timers kept while ticking is paused.
    int16_t saved_timers = 0;
    // Set by the expiry handler of wait_seconds.
    std::atomic<int16_t> wait_done{0};
    // What wait_seconds calls while it waits: start-up points it at receive_pump.
    void (*wait_pump)() = nullptr;
    // The clock as last read: -1 (0xFF for last_second) until the first reading.
    int16_t clock_hour = -1;
    int16_t clock_minute = -1;
    int16_t clock_second = -1;
    uint8_t last_second = 0xFF;
    // The row of the title bar and its clocks: normally 0; the settings menu
    // moves it while it is open.
    int16_t status_row = 0;
    // Seconds every string wait runs at most; 10 at start.
    int16_t wait_timeout = 10;
    // Set by the time-out of a running string wait (possibly from the tick
    // thread).
    std::atomic<int16_t> wait_timed_out{0};
};
extern TimerState timer_state;

// Takes slot 0..10, or the lowest free slot for -1, with a zeroed record:
// the slot index, or -1 when that slot is taken or invalid, no slot is free
// or there is no memory. The first slot taken in fast mode starts the tick.
// In fast mode the tick may run the zeroed countdown out before the caller
// has set the slot up: set it up under TimerFieldsLock and end with `state`
// TIMER_RUNNING (start_countdown sets its slot up before placing it).
int take_timer(int slot);

// Frees the slot's record and empties the slot (nothing for an empty slot).
// When that leaves no slot taken in fast mode, waits until the tick stopped.
void release_timer(int slot);

// Takes the slot (or the lowest free one for -1) as a countdown of `seconds`
// that calls the handler from the tick that runs it out and again from the
// dispatch: 1, or 0 when the slot could not be taken.
int start_countdown(int slot, long seconds, ExpiryHandler handler);

// Clears fire_in_tick and releases the slot.
void stop_countdown(int slot);

// The one-second tick of normal mode: every running slot by one second. The
// pump step that runs a countdown out does not sleep afterwards, so a wait
// of N seconds ends on the (N + 1)th tick after its start, not a second later.
void tick_seconds();

// The tenth tick: every running slot by a tenth of a second.
void tick_tenths();

// The fast-mode tick routine that the interval timer runs: the tenth tick,
// then armed again while slots are taken, else active_timers = -1, stopped.
void fast_tick();

// The expiry dispatch: each run-out countdown is marked dispatched and its
// handler called; one without a handler goes on as a stopwatch from 0:00:00.
void dispatch_expiries();

// Counts down `seconds` in the lowest free slot, calling wait_pump until it
// ran out: 1 after the wait, 0 at once when no slot is free or no pump is set.
int wait_seconds(long seconds);

// Fast mode only (1 in normal mode). -1 stops the tick and keeps the count
// of taken slots: 1, or 0 when none was taken. 1 restarts it: 1, or 0 when
// nothing was paused. Any other mode: active_timers.
int timer_pause(int mode);

// Reads the clock into clock_hour, clock_minute and clock_second: 1 when the
// second differs from last_second (which then takes it), else 0. The first
// reading only stores and reports 0.
int clock_second_changed();

// The time fields of a slot, read together between two ticks.
struct TimerReading {
    bool present;  // the slot holds a record
    int hours;
    int minutes;
    int seconds;
    int tenths;
};
TimerReading read_timer(int slot);

// Keeps the tick off the slots for its lifetime, so that several fields are
// read or written together. Call no operation of this file while holding it.
class TimerFieldsLock {
public:
    TimerFieldsLock();
    ~TimerFieldsLock();
    TimerFieldsLock(const TimerFieldsLock&) = delete;
    TimerFieldsLock& operator=(const TimerFieldsLock&) = delete;
};

// Empties every slot, stops the tick and puts every value back (tests).
void reset_timers();
