// Personal messages that arrive: each is queued as it is announced, and the
// user is asked for an answer to each in turn, oldest first, which is then
// sent to its sender with "/CA".
//
// An announcement is a line with "[" at byte 10, ":" at 13, 17 and 26, "]"
// at 39 and exactly " からのメッセージです。" and the line end from byte 40;
// the sender's number is in bytes 14..16, its ID in 18..25, its handle in
// 27..38. The line after it is the message. The capture marks both lines to
// be skipped by the chat's member watchers, so the message is never taken
// for a line of the room.
//
// The answer is written in the input area while a prompt naming the sender
// stands on the message line; TAB shows the received message in its place
// and back, Enter sends (unless the host says the sender is gone: a warning
// then waits for a key), ESC drops the request. The prompt is a tick
// watcher's and the editor runs the pump while it waits for keys, so
// messages that come meanwhile are queued; one prompt runs at a time, and
// none starts while a message box is open or a wait for host text runs (a
// prompt there would take that dialogue's keys or break into the host's
// dialogue).
#pragma once

#include <cstdint>

#include "automation/automation_state.h"
#include "receive/line_ring.h"

// One queued personal message.
struct CaRequest {
    int16_t number;               // the sender's member number
    char id[9];                   // 8 bytes
    char handle[13];              // blanks trimmed at both ends
    char message[LINE_BUF_SIZE];  // the line after the announcement, with its line end
    CaRequest* next;
};

// Requests queued at most; an announcement beyond them is skipped but not queued.
inline constexpr int CA_REQUEST_MAX = 100;

// Whether the line is the announcement of a personal message.
bool is_announcement(const char* line);

// The line watcher (WATCH_LINE): queues each announcement and stores the
// line after it as its message.
void watch_message_capture(char* line);

// The tick watcher (WATCH_TICK): asks for the answer to the oldest request.
void watch_ca_answer(char* line);

// Removes both watchers when the old aca_res_mode was 1 and registers them
// (at the end of their lists) when the new one is 1.
void switch_ca_answer(int16_t old_mode, int16_t new_mode);

// Empties the queue (tests).
void reset_ca_answer();
