// Decoded keys as console bytes: text as its Shift-JIS bytes; any other key
// on DOS/V as 0x00 and its AT scan code, on a PC-98 as the bytes of its
// function-key table. The shift state travels with every byte so that the
// machine reports the modifiers of the key being read; the paste mark and the
// read number travel with it so that throwing away stale keys keeps pasted
// text and the keys typed together with the last one taken.
#include "machine/console_keyboard.h"

#include <algorithm>

namespace platform {

void ConsoleKeyboard::deliver(const std::vector<DecodedKey>& keys) {
    for (const DecodedKey& key : keys) {
        std::string bytes =
            key.kind == DecodedKey::text || !pc98_keys_ ? to_dosv_console(key) : pc98_keys_(key);
        for (char c : bytes) bytes_.push_back({static_cast<uint8_t>(c), key.modifiers, key.pasted, reads_});
    }
}

void ConsoleKeyboard::feed(std::string_view bytes, int64_t now_ms) {
    if (!bytes.empty()) ++reads_;
    keys_.clear();
    decoder_.feed(bytes, now_ms, keys_);
    deliver(keys_);
}

void ConsoleKeyboard::flush(int64_t now_ms) {
    keys_.clear();
    decoder_.flush(now_ms, keys_);
    deliver(keys_);
}

int ConsoleKeyboard::next(uint8_t* modifiers) {
    if (bytes_.empty()) return -1;
    Byte b = bytes_.front();
    bytes_.pop_front();
    if (modifiers) *modifiers = b.modifiers;
    last_pasted_ = b.pasted;
    last_read_ = b.read;
    return b.value;
}

void ConsoleKeyboard::discard_typed() {
    std::erase_if(bytes_, [this](const Byte& b) { return !b.pasted && b.read != kept_read_; });
}

}  // namespace platform
