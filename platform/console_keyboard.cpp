// Decoded keys as console bytes: DOS/V delivers an extended key as 0x00 and
// its AT scan code, text as its Shift-JIS bytes; the shift state travels with
// every byte so that the machine reports the modifiers of the key being read.
#include "platform/console_keyboard.h"

namespace platform {

void ConsoleKeyboard::deliver(const std::vector<DecodedKey>& keys) {
    for (const DecodedKey& key : keys) {
        if (pc98_ && key.kind != DecodedKey::text) continue;
        for (char c : to_dosv_console(key)) bytes_.push_back({static_cast<uint8_t>(c), key.modifiers});
    }
}

void ConsoleKeyboard::feed(std::string_view bytes, int64_t now_ms) {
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
    return b.value;
}

}  // namespace platform
