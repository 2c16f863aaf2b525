// The scripted room of the OLT host: its cast of members, the pools of short
// chat lines they draw from, and the small seeded generator that times and
// chooses what they do. Everything here is constant data or pure; the same
// seed gives the same sequence on every machine.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace olt {

// One scripted member: its handle (Shift-JIS, at most 12 bytes), number, ID
// and the channel it usually sits in.
struct CastMember {
    std::string_view handle;
    int number;
    std::string_view id;
    int home_channel;
};

std::span<const CastMember> cast_members();

// Pools of Shift-JIS lines.
std::span<const std::string_view> chat_lines();  // said to the room
// Asked of the room now and then: questions that the automatic answers of
// the example configuration (its SBM rules) answer.
std::span<const std::string_view> question_lines();
std::span<const std::string_view> answer_lines();      // when addressed
std::span<const std::string_view> message_lines();     // personal messages a member sends
std::span<const std::string_view> reply_lines();       // answers to a personal message
std::span<const std::string_view> greeting_words();    // what makes a line a greeting
std::span<const std::string_view> greeting_endings();  // "(^^)/" and the like

// The greeting for the hour of the given minute of the day ("こんばんは", ...).
std::string_view hour_greeting(int minute_of_day);

// splitmix64: small, fast, and the same everywhere.
class Prng {
public:
    explicit Prng(uint64_t seed) : state_(seed) {}
    uint64_t next();
    // 0 .. n-1; 0 for n == 0.
    uint32_t below(uint32_t n);
    bool chance(uint32_t percent) { return below(100) < percent; }
    // A pause spread evenly over a quarter to one and three quarters of the mean.
    int64_t pause(int64_t mean);
    template <typename T>
    const T& pick(std::span<const T> items) {
        return items[below(static_cast<uint32_t>(items.size()))];
    }

private:
    uint64_t state_;
};

}  // namespace olt
