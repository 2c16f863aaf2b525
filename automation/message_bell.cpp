// The bell of a personal message, rung through the console, whose bell the
// terminal gets as its own.
#include "automation/message_bell.h"

#include "automation/ca_answer.h"
#include "platform/platform.h"
#include "receive/line_ring.h"

void watch_message_bell(char* line) {
    if (line_store.line_ready == 1 && line && is_announcement(line))
        platform::console_write(platform::Stream::out, "\a");
}
