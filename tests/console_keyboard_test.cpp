// Keys from the terminal as the played machine's console delivers them: scan
// codes on DOS/V, the bytes of the function-key table on a PC-98.
#include "machine/console_keyboard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "machine/host_machine.h"
#include "text/sjis_literal.h"

namespace {

using platform::ConsoleKeyboard;
using platform::DecodedKey;
using platform::KeyName;
using Bytes = std::vector<std::pair<int, int>>;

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
        {"\033[Z", {{0x09, 1}}},  // Shift+Tab: TAB, told apart by the shift state
        {"a\r", {{'a', 0}, {0x0D, 0}}},
        {"\xe3\x82\xa2", {{0x83, 0}, {0x41, 0}}},  // ア in UTF-8 gives its Shift-JIS bytes
    };
    for (const Case& c : cases) {
        ConsoleKeyboard k;
        EXPECT_EQ(bytes_of(k, c.typed), c.bytes) << c.typed;
    }
}

TEST(ConsoleKeyboard, Pc98KeysSendWhatItsTableGives) {
    // a table of the test's own: ↑ two bytes, F1 with Shift one, the rest nothing
    std::vector<DecodedKey> asked;
    ConsoleKeyboard k([&asked](const DecodedKey& key) -> std::string {
        asked.push_back(key);
        if (key.name == KeyName::up) return "\xff\x48";
        if (key.name == KeyName::f1 && key.modifiers == platform::KEY_SHIFT) return "\x1b";
        return "";
    });
    EXPECT_EQ(bytes_of(k, "\033[1;6A"), (Bytes{{0xFF, 0x11}, {0x48, 0x11}}));  // Ctrl+Shift+↑
    EXPECT_EQ(bytes_of(k, "\033[1;2P"), (Bytes{{0x1B, 1}}));
    EXPECT_EQ(bytes_of(k, "\033OP\033[6~"), Bytes{});
    // text never goes through the table
    EXPECT_EQ(bytes_of(k, "x\xe3\x82\xa2"), (Bytes{{'x', 0}, {0x83, 0}, {0x41, 0}}));
    EXPECT_EQ(asked.size(), 4u);
}

TEST(ConsoleKeyboard, Pc98KeysFollowTheInstalledFunctionKeyTable) {
    platform::HostMachine m(platform::MachineKind::pc98, 80, 25);
    ConsoleKeyboard k([&m](const DecodedKey& key) { return m.function_key_bytes(key); });
    EXPECT_EQ(bytes_of(k, "\033OP"), Bytes{});  // the system's F1 sends nothing
    EXPECT_EQ(bytes_of(k, "\033[A"), (Bytes{{0x0B, 0}}));

    // a program installs its own F1 entry: 0xFE, the label, 0xFF 0x3B
    std::array<uint8_t, platform::HostMachine::FKEY_TABLE_SIZE> table;
    platform::Registers r;
    r.cx = 0x0C;
    r.ds_dx = table.data();
    m.interrupt(0xDC, r);
    std::memset(table.data(), 0, 16);
    table[0] = 0xFE;
    std::memcpy(&table[1], "環境 "_sj, 5);
    table[6] = 0xFF;
    table[7] = 0x3B;
    r.cx = 0x0D;
    m.interrupt(0xDC, r);
    EXPECT_EQ(bytes_of(k, "\033OP"), (Bytes{{0xFF, 0}, {0x3B, 0}}));
    EXPECT_EQ(bytes_of(k, "\033[Z\r\033[5~"), (Bytes{{0x09, 1}, {0x0D, 0}}));  // ROLL UP still empty
}

TEST(ConsoleKeyboard, AltDigitsAreFunctionKeysOnBothMachines) {
    ConsoleKeyboard dosv;
    EXPECT_EQ(bytes_of(dosv, "\0331\0330"), (Bytes{{0x00, 0}, {0x3B, 0}, {0x00, 0}, {0x44, 0}}));
    EXPECT_EQ(bytes_of(dosv, "\033!"), (Bytes{{'!', platform::KEY_ALT}}));  // Alt+Shift+1: its own text

    // A PC-98: the F-key entries of the installed table, as for the F-keys themselves.
    platform::HostMachine m(platform::MachineKind::pc98, 80, 25);
    ConsoleKeyboard pc98([&m](const DecodedKey& key) { return m.function_key_bytes(key); });
    std::array<uint8_t, platform::HostMachine::FKEY_TABLE_SIZE> table{};
    platform::Registers r;
    r.cx = 0x0C;
    r.ds_dx = table.data();
    m.interrupt(0xDC, r);
    for (std::size_t n = 0; n < 10; ++n) {
        uint8_t* entry = &table[n * 16];
        std::memset(entry, 0, 16);
        entry[0] = 0xFE;
        std::memcpy(entry + 1, "F-key", 5);
        entry[6] = 0xFF;
        entry[7] = static_cast<uint8_t>(0x3B + n);
    }
    r.cx = 0x0D;
    m.interrupt(0xDC, r);
    for (int n = 1; n <= 10; ++n) {
        std::string alt_digit = {'\033', static_cast<char>('0' + n % 10)};
        std::string f_key = "\033[" + std::to_string(n < 6 ? 10 + n : 11 + n) + "~";
        Bytes expected{{0xFF, 0}, {0x3B + n - 1, 0}};
        EXPECT_EQ(bytes_of(pc98, f_key), expected) << n;
        EXPECT_EQ(bytes_of(pc98, alt_digit), expected) << n;
    }
}

TEST(ConsoleKeyboard, ALoneEscapeComesAfterTheDelay) {
    ConsoleKeyboard k;
    EXPECT_TRUE(bytes_of(k, "\033", 1000).empty());
    ASSERT_TRUE(k.pending_deadline().has_value());
    k.flush(*k.pending_deadline());
    uint8_t mods;
    EXPECT_EQ(k.next(&mods), 0x1B);
    EXPECT_TRUE(k.empty());
}

// Every byte waiting, with its paste mark.
std::vector<std::pair<int, bool>> waiting(ConsoleKeyboard& k) {
    std::vector<std::pair<int, bool>> out;
    for (int b; (b = k.next(nullptr)) >= 0;) out.emplace_back(b, k.last_pasted());
    return out;
}

TEST(ConsoleKeyboard, PastedBytesAreMarkedOnBothMachines) {
    ConsoleKeyboard dosv;
    ConsoleKeyboard pc98([](const DecodedKey& key) { return key.name == KeyName::enter ? "\r" : ""; });
    const std::vector<std::pair<int, bool>> expected = {{'a', false}, {'p', true},  {0x0D, true}, {' ', true},
                                                        {0x83, true}, {0x41, true}, {0x0D, false}};
    for (ConsoleKeyboard* k : {&dosv, &pc98}) {
        k->feed("a\033[200~p\r\n\t\033\xe3\x82\xa2\033[201~\r", 0);
        EXPECT_EQ(waiting(*k), expected);
    }
}

// The drain keeps pasted bytes and the rest of the read whose byte was kept,
// wherever they wait; it throws away every other byte.
TEST(ConsoleKeyboard, DiscardKeepsPastesAndTheRestOfTheKeptRead) {
    ConsoleKeyboard k;
    k.feed("z", 0);
    k.feed("a\rbc", 1);  // the Enter ends an editing; b and c came with it
    EXPECT_EQ(k.next(nullptr), 'z');
    k.discard_typed();  // nothing kept yet: the rest of every read goes
    EXPECT_TRUE(k.empty());

    k.feed("a\rbc", 2);
    EXPECT_EQ(k.next(nullptr), 'a');
    EXPECT_EQ(k.next(nullptr), '\r');
    k.keep_rest_of_read();
    k.feed("x\033[200~p\rq\033[201~y", 3);  // typed while a command ran, with a paste
    k.feed("\033[A", 4);
    k.discard_typed();
    EXPECT_EQ(waiting(k), (std::vector<std::pair<int, bool>>{
                              {'b', false}, {'c', false}, {'p', true}, {0x0D, true}, {'q', true}}));

    k.feed("w", 5);
    EXPECT_EQ(k.next(nullptr), 'w');  // a read of its own: nothing else came with it
    k.keep_rest_of_read();
    k.feed("v", 6);
    k.discard_typed();
    EXPECT_TRUE(k.empty());
}

}  // namespace
