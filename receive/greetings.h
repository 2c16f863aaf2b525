// Greetings and text templates.
//
// A template is a text of the user's in which "$" and the byte after it
// insert the date, the time (read from the clock for each code), a member's
// handle or number. An expansion never exceeds EXPANSION_MAX bytes: it is cut
// before the first character that would not fit whole. When a member enters,
// greet_member sends one template of four lists — morning, daytime, night,
// or the returning member's — each used in turn from its first template.
#pragma once

#include <cstdint>

#include "receive/chat_state.h"

// Writes templ with its codes replaced into out, always terminated:
//   $$ "$"   $Y year "%4d"   $M month "%2d"   $D day "%2d"
//   $W weekday in kanji (日 月 火 水 木 金 土)   $w in English (Sun Mon Tus Wed Thr Fri Sat)
//   $T hour "%2d"   $F minute "%2d"   $S " 0"
//   $H the handle, with "さん" unless it holds "くん", "さん" or "ちゃん"
//   $h the handle alone   $N $n the number "%3d"
// The fields are blank-padded. Without a handle (null) the member codes
// insert nothing. A "$" followed by any other character drops both; a "$"
// at the very end stays a "$".
void expand_template(Expansion& out, const char* templ, const char* handle = nullptr, int number = 0);

// Sends the text and CR to the host as an utterance of the user's (no local
// echo). An empty text is not sent: it would be a bare line end.
void send_utterance(const char* text);

// Greets a member who entered, unless greetings are off: the next template
// of the returning list, or of the list of the hour for a new member,
// expanded with the handle and number and sent. That list then moves on to
// its next template, after the last back to the first. An empty list sends
// nothing.
void greet_member(const char* handle, int number, bool returning);

// Every list back at its first template (tests).
void reset_greetings();
