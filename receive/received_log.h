// The log that received text is appended to, and whether it is written. A
// write the log refuses (a full file system, the file-size limit) stops the
// recording there, as the log menu's stop does: the file keeps an unbroken
// run of what was received up to that point, never a hole, and recording
// starts again only when the user starts it. Why it stopped is kept until
// the watcher given by set_log_failure_watcher has shown it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "receive/watchers.h"

struct ReceivedLog {
    // The open log file, while one is open.
    std::unique_ptr<platform::OutputFile> log_file;
    // 1 while received text is written into it.
    int16_t recording = 0;
    // Why the last recording stopped on a failed write (the system's reason,
    // host text); empty when none waits to be shown.
    std::string write_failure;
    // Registered as a tick watcher when a write fails; it shows the failure,
    // clears write_failure and removes itself.
    WatchHandler failure_watcher = nullptr;
};
extern ReceivedLog received_log;

// Appends bytes to the log while recording.
void write_log(std::string_view bytes);

// Hands what the log holds to the system, while one is open.
void flush_log();

// The tick watcher that shows a failed write (it runs between pump steps,
// where a box may wait).
void set_log_failure_watcher(WatchHandler watcher);

// Closes the log file, if it is open; nothing is recorded afterwards.
void close_log();

// No log, no failure waiting and no watcher for one (tests).
void reset_received_log();
