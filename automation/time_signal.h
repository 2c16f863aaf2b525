// The time signal: the time told at fixed minutes, by the wall clock or by
// the elapsed-time clock, either sent to the chat as an utterance or written
// into the log between two received lines.
//
// Each of the two watchers keeps the hour and minute of its own last
// signal, so a signal is given at most once per hour and minute; a minute in
// which no pump call came, or in which the host's prompt stayed open, is not
// made up. An interval of 0 minutes or less, a missing template, or a wall
// clock not yet read give no signal.
#pragma once

#include <cstdint>

#include "automation/automation_state.h"

// The tick watcher (WATCH_TICK): sends the signal with CR when one is due
// and the host's last line has ended; a signal due while the line stays
// open until its minute is over is skipped.
void watch_time_signal_message(char* line);

// The line watcher (WATCH_LINE): right after a received line, writes the
// signal and LF into the log when one is due (and the log is recorded).
void watch_time_signal_log(char* line);

// Removes the watcher of the old jiho_mode (1 the message, 2 the log
// watcher) and registers that of the new one at the end of its list.
void switch_time_signal(int16_t old_mode, int16_t new_mode);

// Both watchers without a last signal (tests).
void reset_time_signal();
