// Start-up and shutdown of one run.
//
// The steps run in a fixed order; the console sequences for the PC-98
// function-key line are written to the standard error stream, where the host
// console consumes them.
#include "core/startup.h"

#include "platform/platform.h"

StartTime start_time{};

namespace {

void write_err(std::string_view text) { platform::console_write(platform::Stream::err, text); }

// Records the date and time the run started.
void record_start_time() {
    platform::DateTime t = platform::now();
    start_time = {static_cast<int16_t>(t.year),   static_cast<int16_t>(t.month),
                  static_cast<int16_t>(t.day),    static_cast<int16_t>(t.hour),
                  static_cast<int16_t>(t.minute), static_cast<int16_t>(t.second)};
}

}  // namespace

int startup() {
    write_err("\x1b[2J");
    write_err("\x1b[8m\x1b[>1h\x1b[8D\x1b[37m");
    write_err("\x1b[8m\x1b[>1l\x1b[8D\x1b[37m");
    platform::current().process->ignore_interrupt();
    record_start_time();
    return 1;
}

int shutdown() {
    write_err("\x1b[8m\x1b[>1h\x1b[8D\x1b[37m");
    write_err("\x1b[8m\x1b[>1l\x1b[8D\x1b[37m");
    write_err("\x1b[2J");
    return 0;
}
