// Automatic answers: a line watcher that answers utterances of the room by
// the user's rules.
//
// Each rule compares its pattern with the whole message of a speaker line
// (begins with, ends with, equals, contains; matches start at character
// boundaries). Every rule that matches sends one of its replies, chosen by
// the clock, expanded with the speaker's handle and number. The last answer
// sent is kept, so that the host's echo of it is not taken for a new
// message and answered again.
#pragma once

#include <cstdint>

#include "receive/greetings.h"

struct SbmRule;

// A rule's replies split into choices: at most 21, each at most 59 bytes.
inline constexpr int ANSWER_CHOICES = 21;
inline constexpr int ANSWER_CHOICE_MAX = 59;
struct AnswerChoices {
    int count = 0;
    char text[ANSWER_CHOICES][ANSWER_CHOICE_MAX + 1] = {};
};

// Splits replies at the commas that follow a copied character. A backslash
// and the character after it are dropped, and a comma right after them (or
// at the very start) belongs to the text. A double-byte character is one
// character, also when its second byte is 0x5C. Choices past the 21st are
// dropped, a longer choice is cut after its last whole character within 59
// bytes, and an empty choice (a trailing comma) is not counted.
void split_replies(const char* replies, AnswerChoices& out);

// Whether the rule answers the message: F/f begins with, T/t ends with, A/a
// equals, W/w contains the pattern; any other letter, or an empty pattern,
// never matches.
bool rule_matches(const SbmRule& rule, const char* message);

// The line watcher (WATCH_LINE): for a speaker line just received, unless it
// is the echo of the last answer, sends the answer of every matching rule in
// rule order (the rules found by the rule index in one pass).
void watch_auto_answer(char* line);

// Registers the watcher for sbm_flag 1 after removing the one of the old
// value (at the end of its list).
void switch_auto_answer(int16_t old_flag, int16_t new_flag);

// No answer remembered and the rule index dropped (tests).
void reset_auto_answer();
