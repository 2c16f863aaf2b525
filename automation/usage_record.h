// The usage-time record: one line appended to a record file when a
// connection ends, with the date and time the program started, the time
// used (the elapsed-time clock) and its charge at 20 yen per 3 minutes.
#pragma once

#include <cstdint>

#include "automation/automation_state.h"

// Appends the record line to the file (created when missing), ending it in
// CR LF as a DOS text file: 1 when it was written, 0 when there is no file
// name or the file could not be opened or written. Nothing is shown.
int write_usage_record(const char* file);

// Records the date and time the run started.
void record_start_time();
