// The commands that send text: a text file sent line by line as if typed
// (F7), and the fixed phrases, pasted into the input line or run as send
// macros (F9).
#pragma once

#include <string>

// F7: asks for a file name and sends the file, each line ended by CR, one
// byte at a time; after each line waits for the host's echo of its line end.
// ESC stops the sending.
void send_text_file();

// F9: the fixed-phrase window; the phrase chosen runs as a send macro when
// macros are on and it holds one, else its paste text goes into the input
// line at the editor's cursor.
void fixed_phrase();

// Whether a phrase holds macro elements: "*", "!", or a backslash followed
// by any byte but r * ! \ ; [ ] (or by nothing). A double-byte character is
// taken whole, so its second byte is never read as one of these.
bool phrase_is_macro(const char* phrase);

// What a phrase pastes: "\\" becomes "\", then "\r" becomes "r", "\R" "R",
// "\*" "*" and "\!" "!", each step over the whole result of the step before.
// A double-byte character is copied whole.
std::string phrase_paste_text(const char* phrase);
