// The watchers that follow the OLT chat: they recognise its speaker and
// event lines by the columns of their brackets and colons, keep the member
// table, and answer two fixed handles.
//
// Speaker line: "[" at byte 0, ":" at 3 and 7, "]" at 20; number in bytes
// 4..6, handle in 8..19, message from byte 22. Event line: "-------- " at
// bytes 0..8, "[" at 9, ":" at 12 and 16, "]" at 29; number in 13..15,
// handle in 17..28, event text from byte 30. Each watcher acts only on a
// line that has just completed (line_ready 1) and while skip_lines is 0.
#pragma once

#include <cstddef>

// Bytes a normalised handle takes, with its terminator.
inline constexpr std::size_t HANDLE_BUF = 13;

// The handle of a speaker line: ideographic spaces made two blanks, then
// every blank removed.
void speaker_handle(const char* line, char* handle);
// The handle of an event line: ideographic spaces made two blanks, then the
// blanks at both ends removed; inner blanks stay.
void event_handle(const char* line, char* handle);

// A speaker not yet in the member table is added as present.
void watch_speaker(char* line);
// An entering member is marked present (or added) and greeted.
void watch_enter(char* line);
// A leaving member is marked absent (or added as absent).
void watch_leave(char* line);
// "Ｌ☆ＢＮ" said by one of two fixed handles is answered in the chat.
void watch_fixed_handles(char* line);
