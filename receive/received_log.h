// The log that received text is appended to, and whether it is written.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

struct ReceivedLog {
    // The open log file, while one is open.
    std::unique_ptr<platform::OutputFile> log_file;
    // 1 while received text is written into it.
    int16_t recording = 0;
};
extern ReceivedLog received_log;

// Closes the log file, if it is open; nothing is recorded afterwards.
void close_log();
