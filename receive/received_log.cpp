// The one log of received text. It is opened by start-up and the log menu,
// written by the receive pump and the time signal, and closed on every way
// out of the program.
#include "receive/received_log.h"

ReceivedLog received_log;

void close_log() {
    received_log.log_file.reset();
    received_log.recording = 0;
}
