// The users of the OLT as the host's user list last named them, and the
// reader that takes that list from the received lines.
//
// The reader is a line watcher that acts only while user_list_state is not
// 0. The list arrives as a title line, a header line beginning with
// "チャンネル", lines of one or two users and two empty lines; the reader
// moves the state to 3 on the title, 5 on the header, one up on each empty
// line after the header, and from 7 back to 0, which ends the capture.
// Before the header it takes nothing but the title and the header, so the
// host's echo of what was typed (the answer to its question or its channel
// prompt, a typed "/U") is never read as a user, and the channel prompt's
// line is not taken for the header.
#pragma once

#include <cstdint>

#include "automation/automation_state.h"

// One user of the list. The texts are the list's fields as they stand,
// blank padding included.
struct UserEntry {
    char handle[13];  // 12 bytes
    char id[9];       // 8 bytes; the key the entries are looked up by
    int16_t number;
    int16_t channel;  // 1..99, or 100 + n for the scramble channel Sn
    UserEntry* next;
};

// The line watcher.
void read_user_list(char* line);

// Frees the list (tests).
void reset_user_list();
