// The typed line on its way to the host: in Auto-/CA mode as a personal
// message to the one target the user named with "/ca", otherwise as an
// utterance addressed to the members the user chose.
//
// A personal message is a dialogue with the host: "/CA" and the member's
// number, or "/CA" alone and then the member's ID, each answered by the
// host's text prompt "\n>", or by a line saying that there is no such member:
// the line is then dropped with a warning, never sent to the room. Every wait
// of the dialogue has the time limit of the string waits; one that runs out
// does not stop the sending. Each wait looks for the host's answer from where
// the receive ring stood before the text it answers went out, so an answer
// that comes at once is never missed; the local echo of the sent text is
// looked at too, and holds none of the texts waited for. While the dialogue runs, a note stands on the
// message line and the input area is covered ("@" for the number, "#" once
// the ID has gone).
//
// Addressing appends "＞" and the first chosen member's name, "＆" and each
// further one's, each followed by the honorific of ATH_E when the name has
// none of its own; a name that would carry the line past 256 bytes is not
// appended, nor is any after it. The names stay in the line, so the history
// keeps the line as it was sent.
#pragma once

#include <cstdint>

#include "automation/automation_state.h"
#include "receive/string_wait.h"

// For a "/ca" command line: with text after "/ca", makes it the target (cut
// at 11 bytes) and returns 1; "/ca" alone sets the kind to 0, keeps the old
// text and returns 0.
int parse_ca_target(const char* line);

// Appends the chosen members' names to the entered line (a buffer of 257
// bytes), as many as fit whole.
void address_line(char* line);

// Sends the entered line as a personal message to ca_target: 1 when sent, 0
// when the host knows no such member.
int send_auto_ca(const char* line);

// Waits for the host's text prompt "\n>" after a "/CA", looking from the mark
// taken before it was sent: 0 when the host says instead that there is no
// such member ("-------- 送信先は"), else 1 (also when the wait runs out).
int wait_for_text_prompt(const ReplyMark& from);

// Fills the three rows of the input area with c.
void cover_input_area(uint8_t c);

// Sends the text and CR with local echo once the host's prompt is shown: two
// pump steps first, which do not sleep (they are there to show what came,
// not to wait for more).
void send_after_prompt(const char* text);

// No target (tests).
void reset_auto_ca();
