// The one log of received text. It is opened by start-up and the log menu,
// written by the receive pump and the time signal, and closed on every way
// out of the program. A failed write or flush closes it at once: the file
// takes nothing after its first failure, and the recording is off until the
// user starts it again. The failure is shown by a tick watcher rather than
// where it happens, inside a pump step, where no box may open.
#include "receive/received_log.h"

ReceivedLog received_log;

namespace {

// Stops the recording after the log refused bytes, keeping why for the
// watcher, which shows it on a later step.
void stop_on_failure() {
    received_log.write_failure = received_log.log_file->error();
    close_log();
    if (!received_log.failure_watcher) return;
    remove_watcher(WATCH_TICK, received_log.failure_watcher);  // registered once, however often it failed
    register_watcher(WATCH_TICK, received_log.failure_watcher);
}

}  // namespace

void write_log(std::string_view bytes) {
    if (!received_log.recording || !received_log.log_file) return;
    if (!received_log.log_file->write(bytes)) stop_on_failure();
}

void flush_log() {
    if (received_log.log_file && !received_log.log_file->flush()) stop_on_failure();
}

void set_log_failure_watcher(WatchHandler watcher) { received_log.failure_watcher = watcher; }

void close_log() {
    received_log.log_file.reset();
    received_log.recording = 0;
}

void reset_received_log() {
    close_log();
    received_log = ReceivedLog{};
}
