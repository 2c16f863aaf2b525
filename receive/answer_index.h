// The automatic answers' rule index: every rule of settings.sbm tested
// against a message in one pass over the message.
//
// The patterns of all rules form one Aho-Corasick automaton; each pattern
// lists the rules that use it by kind (begins with, ends with, equals,
// contains). A pattern found at a character boundary of the message answers
// its contains rules once, its begins-with rules when found at the start,
// its ends-with rules when found at the end, its equals rules when both.
// The result is exactly the rules for which rule_matches holds, in rule
// order, and a line costs the pass plus the rules that matched, whatever the
// number of rules.
//
// The rules are fixed once the configuration has been read: the index is
// built at the first message after settings.sbm's storage or size changed,
// and dropped by reset_answer_index. Code that changes rules in place later
// calls rebuild_answer_index.
#pragma once

#include <cstdint>
#include <vector>

// The indexes into settings.sbm of the rules that answer the message, in
// rule order; valid until the next call.
const std::vector<uint32_t>& answering_rules(const char* message);

// Builds the index from settings.sbm now.
void rebuild_answer_index();

// No index: the next message builds it (tests).
void reset_answer_index();
