// Any bytes from the terminal, in any chunks and at any time steps, through
// the key decoder reading text in any of the terminals' codesets.
//
// Never a crash or hang; every key delivered is one known key or one
// character of valid Shift-JIS; no more keys come out than bytes went in;
// the flush after the deadline always leaves nothing pending. When no two
// reads or flushes come as long as the ESC delay after the last bytes, the keys are the same as when the
// whole input is read at once.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "terminal/key_decoder.h"

namespace {

using platform::DecodedKey;
using platform::KeyDecoder;
using platform::KeyName;

// The terminals' codesets the decoder reads typed text in.
constexpr const char* CODESETS[] = {"UTF-8", "SHIFT_JIS", "EUC-JP", "ISO-8859-1"};

bool is_sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_sjis_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// One character of Shift-JIS: a single byte, or a lead and a trail byte.
bool is_one_sjis_character(const std::string& s) {
    if (s.size() == 1) return !is_sjis_lead(static_cast<uint8_t>(s[0]));
    return s.size() == 2 && is_sjis_lead(static_cast<uint8_t>(s[0])) &&
           is_sjis_trail(static_cast<uint8_t>(s[1]));
}

void check_keys(const std::vector<DecodedKey>& keys) {
    for (const DecodedKey& k : keys) {
        if (k.modifiers & ~(platform::KEY_SHIFT | platform::KEY_ALT | platform::KEY_CTRL)) std::abort();
        if (k.kind == DecodedKey::text) {
            if (k.name != KeyName::none || !is_one_sjis_character(k.sjis)) std::abort();
        } else {
            if (k.name == KeyName::none || !k.sjis.empty()) std::abort();
            if (platform::to_dosv_console(k).empty()) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const char* codeset = CODESETS[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(CODESETS) - 1)];
    KeyDecoder decoder;
    decoder.set_codeset(codeset);
    std::vector<DecodedKey> keys;
    std::string input;
    int64_t now = 0;
    int64_t last_bytes = 0;  // when the last bytes were fed
    bool all_quick = true;   // no flush or feed came ESC_DELAY_MS after the last bytes
    while (provider.remaining_bytes() > 0) {
        int64_t step = provider.ConsumeIntegralInRange<int64_t>(0, 2 * KeyDecoder::ESC_DELAY_MS);
        now += step;
        if (now - last_bytes >= KeyDecoder::ESC_DELAY_MS) all_quick = false;
        if (provider.ConsumeBool()) {
            decoder.flush(now, keys);
            std::optional<int64_t> deadline = decoder.pending_deadline();
            if (deadline && *deadline <= now) std::abort();
            continue;
        }
        std::size_t length = provider.ConsumeIntegralInRange<std::size_t>(0, 64);
        std::string chunk = provider.ConsumeBytesAsString(length);
        input += chunk;
        decoder.feed(chunk, now, keys);
        if (!chunk.empty()) last_bytes = now;
        std::optional<int64_t> deadline = decoder.pending_deadline();
        if (deadline && (*deadline <= now || *deadline > now + KeyDecoder::ESC_DELAY_MS)) std::abort();
    }
    now += KeyDecoder::ESC_DELAY_MS;
    decoder.flush(now, keys);
    if (decoder.pending_deadline()) std::abort();
    check_keys(keys);
    if (keys.size() > input.size()) std::abort();

    if (all_quick) {
        KeyDecoder whole;
        whole.set_codeset(codeset);
        std::vector<DecodedKey> at_once;
        whole.feed(input, 0, at_once);
        whole.flush(KeyDecoder::ESC_DELAY_MS, at_once);
        if (at_once != keys) std::abort();
    }
    return 0;
}
