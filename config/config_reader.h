// Reading the configuration file into `settings`.
//
// The file is read once, line by line, before anything else is set up. Every
// line is a key, "=", and a value; 38 keys and one of this build's own
// (LOG_UTF8) are known, the others are ignored.
// Every error ends the program through fatal_error with its message and exit
// code, and where it lies ("lbn.cfg:12: AEG_MODE ON"), so a return always
// means success.
#pragma once

#include <string>

#include "platform/platform.h"

// Reads the open file to its end; returns 1. An error also names the file
// (by name) and the line it found.
int read_config(platform::TextFile& file, const std::string& name = "lbn.cfg");

// The handler of LOG_NAME: copies the value into log_name, expanding the date
// macros $Y $M $D (either case) and $$.
int expand_log_name(const char* value);
