// Keys from the terminal as the played machine's console delivers them.
#include "platform/console_keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/sjis_literal.h"

namespace {

using platform::ConsoleKeyboard;

// The console bytes and their shift states for the terminal bytes.
std::vector<std::pair<int, int>> bytes_of(ConsoleKeyboard& k, const std::string& typed, int64_t now = 0) {
    k.feed(typed, now);
    std::vector<std::pair<int, int>> out;
    uint8_t mods;
    for (int b; (b = k.next(&mods)) >= 0;) out.emplace_back(b, mods);
    return out;
}

TEST(ConsoleKeyboard, DosvDeliversScanCodesWithTheShiftState) {
    struct Case {
        std::string typed;
        std::vector<std::pair<int, int>> bytes;
    };
    const Case cases[] = {
        {"\033[A", {{0x00, 0}, {0x48, 0}}},
        {"\033[5;2~", {{0x00, 1}, {0x49, 1}}},
        {"\033[1;5B", {{0x00, 0x10}, {0x50, 0x10}}},
        {"\033OP", {{0x00, 0}, {0x3B, 0}}},
        {"\033[21~", {{0x00, 0}, {0x44, 0}}},
        {"\033[Z", {{0x00, 1}, {0x0F, 1}}},
        {"a\r", {{'a', 0}, {0x0D, 0}}},
        {"\xe3\x82\xa2", {{0x83, 0}, {0x41, 0}}},  // ア in UTF-8 gives its Shift-JIS bytes
    };
    for (const Case& c : cases) {
        ConsoleKeyboard k(false);
        EXPECT_EQ(bytes_of(k, c.typed), c.bytes) << c.typed;
    }
}

TEST(ConsoleKeyboard, Pc98GetsTextOnlyUntilItsFunctionKeysArePlayed) {
    ConsoleKeyboard k(true);
    EXPECT_EQ(bytes_of(k, "\033[Ax"), (std::vector<std::pair<int, int>>{{'x', 0}}));
}

TEST(ConsoleKeyboard, ALoneEscapeComesAfterTheDelay) {
    ConsoleKeyboard k(false);
    EXPECT_TRUE(bytes_of(k, "\033", 1000).empty());
    ASSERT_TRUE(k.pending_deadline().has_value());
    k.flush(*k.pending_deadline());
    uint8_t mods;
    EXPECT_EQ(k.next(&mods), 0x1B);
    EXPECT_TRUE(k.empty());
}

}  // namespace
