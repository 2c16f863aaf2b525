// Reading the configuration file into `settings`.
//
// The file is read once, line by line, before anything else is set up. Every
// line is a key, "=", and a value; 38 keys and one of this build's own
// (LOG_UTF8) are known, the others are ignored.
// Every error ends the program through fatal_error with its message and exit
// code, and where it lies ("lbn.cfg:12: AEG_MODE ON"), so a return always
// means success. Given a report list, the same reading says what it did
// with each line it did not take as written, and a line it would refuse is
// reported and skipped instead of ending the program.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

// One line the reader did not take as written: its number in the file and
// what the reader did with it ("AEG_MODE: \"YES\" is not one of HANDLE,
// ID, OFF; kept at OFF"). Shift-JIS, like the file.
struct ConfigReport {
    long line;
    std::string reason;
};

// Reads the open file to its end; returns 1. An error also names the file
// (by name) and the line it found. With reports, every line not taken as
// written adds a report, in file order, and no line ends the program.
int read_config(platform::TextFile& file, const std::string& name = "lbn.cfg",
                std::vector<ConfigReport>* reports = nullptr);

// The handler of LOG_NAME: copies the value into log_name, expanding the date
// macros $Y $M $D (either case) and $$.
int expand_log_name(const char* value);
