// The state of following the chat: the member table, where each greeting
// list goes on, and the last automatic answer sent.
#pragma once

#include <cstdint>

struct Member;

inline constexpr int MEMBER_MAX = 50;

// The longest expansion in bytes, the terminator not counted.
inline constexpr int EXPANSION_MAX = 256;
using Expansion = char[EXPANSION_MAX + 1];

struct ChatState {
    // The members seen, most recent first; null after the last.
    Member* member_table[MEMBER_MAX] = {};
    // Where each greeting list goes on: the index of the template it gives next.
    int16_t greet_pos_1 = 0;     // morning, 6 to 11 o'clock
    int16_t greet_pos_2 = 0;     // daytime, 12 to 17 o'clock
    int16_t greet_pos_3 = 0;     // night, 18 to 5 o'clock
    int16_t greet_pos_back = 0;  // a returning member, at any hour
    // The last answer sent, without its CR; empty at start and once its echo
    // came back.
    Expansion last_answer = {};
};
extern ChatState chat_state;

// The chat as loaded (tests): the members are freed.
void reset_chat_state();
