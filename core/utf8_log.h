// The UTF-8 copy of the log: with LOG_UTF8 on, every line the log receives
// also goes, converted to UTF-8 and stamped with the date and time it
// completed, into a file beside the log, so that the host's own tools (tail
// -f, grep) can follow and search the chat. The log itself stays exactly as
// it is written.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

// The copy's path: the log's path with ".utf8.log" in place of the log
// name's extension (added when the name has none).
std::string utf8_copy_path(const std::string& log_path);

// The log opened at log_path, as it is while LOG_UTF8 is off; while it is on,
// a file that also writes each of the log's lines into the copy. When the
// copy cannot be opened an ERROR box says so and the log goes on alone.
std::unique_ptr<platform::OutputFile> with_utf8_copy(std::unique_ptr<platform::OutputFile> log,
                                                     const std::string& log_path);
