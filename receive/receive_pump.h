// The receive pump: the one place where text from the line enters the
// system, and the beat of every waiting loop.
#pragma once

// One step: takes the received bytes up to the end of the line at most (one
// byte while a character watcher is registered or a string wait runs), shows,
// logs and stores them, completes the line on LF or the 81st byte and calls
// the line watchers; calls the line watchers again while a line has settled,
// reads the clock, ticks the timers on a new second, calls the tick watchers,
// then the clock watcher, and dispatches run-out countdowns. When the step
// found nothing to do, it sleeps until the next received byte or second
// (never spinning), unless someone asked it to stay awake. Keys typed
// meanwhile stay queued: this is the step of the waits that do not read keys.
void receive_pump();

// The same step for a loop that reads keys: its sleep ends when a key is
// typed as well, and it does not sleep while one is waiting.
void key_wait_pump();

// Asks the next pump step not to sleep: the caller has work of its own
// pending (a string wait that is behind the ring, for example).
void keep_pump_awake();

// The clocks of the title bar: called on every step right after the tick
// watchers, told whether the step read a new second.
using ClockWatcher = void (*)(bool new_second);
// Registers the one clock watcher (start-up); null for none.
void set_clock_watcher(ClockWatcher watcher);

// Puts the pump's own state back, without a clock watcher (tests).
void reset_receive_pump();
