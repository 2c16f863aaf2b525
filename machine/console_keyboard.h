// The console's keyboard: the keys the user's terminal sends, decoded, and
// delivered as the byte stream the played machine's console would deliver,
// each byte with the shift state of the key it belongs to.
//
// Text reaches both consoles as its Shift-JIS bytes. Every other key reaches
// a DOS/V console as 0x00 and its AT scan code, and a PC-98 console as the
// bytes its installed function-key table gives for the key, which the
// keyboard asks for through a callback (so that it stays pure: tests give it
// a table of their own).
//
// Each byte also remembers whether it was pasted and which read from the
// terminal (one call of feed) brought it, so that the keys typed ahead can be
// thrown away without losing a paste or the keys typed together with the one
// that was taken.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/key_decoder.h"

namespace platform {

class ConsoleKeyboard {
public:
    // The bytes a PC-98 console delivers for a key that is not text.
    using KeyTable = std::function<std::string(const DecodedKey&)>;

    // A DOS/V console.
    ConsoleKeyboard() = default;
    // A PC-98 console whose keys send what pc98_keys gives (called once for
    // each key, when it is decoded, so that the table in force then counts).
    explicit ConsoleKeyboard(KeyTable pc98_keys) : pc98_keys_(std::move(pc98_keys)) {}

    // Typed text comes in codeset from now on (UTF-8 until set).
    void set_codeset(const char* codeset) { decoder_.set_codeset(codeset); }

    // Takes the bytes of one read from the terminal, made at now_ms.
    void feed(std::string_view bytes, int64_t now_ms);
    // No more bytes came by now_ms (a lone ESC may become Escape).
    void flush(int64_t now_ms);
    // When flush must be called next, if a key waits for the ESC delay.
    std::optional<int64_t> pending_deadline() const { return decoder_.pending_deadline(); }

    bool empty() const { return bytes_.empty(); }
    // The next console byte, or -1; *modifiers gets its key's shift state
    // (bit 0 Shift, bit 3 Alt, bit 4 Ctrl).
    int next(uint8_t* modifiers);
    // True when the byte next gave last came in a paste.
    bool last_pasted() const { return last_pasted_; }

    // The bytes that came in the same read as the byte next gave last
    // survive discard_typed from now on.
    void keep_rest_of_read() { kept_read_ = last_read_; }
    // Throws away the waiting bytes, except pasted ones and those of the
    // read keep_rest_of_read chose.
    void discard_typed();

private:
    void deliver(const std::vector<DecodedKey>& keys);

    struct Byte {
        uint8_t value;
        uint8_t modifiers;
        bool pasted;
        uint64_t read;  // the feed that completed its key (1, 2, ...)
    };
    KeyTable pc98_keys_;  // empty: DOS/V
    KeyDecoder decoder_;
    std::vector<DecodedKey> keys_;
    std::deque<Byte> bytes_;
    uint64_t reads_ = 0;      // feeds so far
    uint64_t last_read_ = 0;  // the read of the byte next gave last; 0 before any
    uint64_t kept_read_ = 0;  // the read discard_typed keeps; 0 keeps none
    bool last_pasted_ = false;
};

}  // namespace platform
