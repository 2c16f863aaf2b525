// The console's keyboard: the keys the user's terminal sends, decoded, and
// delivered as the byte stream the played machine's console would deliver,
// each byte with the shift state of the key it belongs to.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/key_decoder.h"

namespace platform {

class ConsoleKeyboard {
public:
    // pc98: until the installed function-key table is played, only text
    // reaches a PC-98 console; the extended keys give nothing.
    explicit ConsoleKeyboard(bool pc98) : pc98_(pc98) {}

    // Takes bytes from the terminal, read at now_ms.
    void feed(std::string_view bytes, int64_t now_ms);
    // No more bytes came by now_ms (a lone ESC may become Escape).
    void flush(int64_t now_ms);
    // When flush must be called next, if a key waits for the ESC delay.
    std::optional<int64_t> pending_deadline() const { return decoder_.pending_deadline(); }

    bool empty() const { return bytes_.empty(); }
    // The next console byte, or -1; *modifiers gets its key's shift state
    // (bit 0 Shift, bit 3 Alt, bit 4 Ctrl).
    int next(uint8_t* modifiers);

private:
    void deliver(const std::vector<DecodedKey>& keys);

    struct Byte {
        uint8_t value;
        uint8_t modifiers;
    };
    bool pc98_;
    KeyDecoder decoder_;
    std::vector<DecodedKey> keys_;
    std::deque<Byte> bytes_;
};

}  // namespace platform
