// The keys typed in the user's terminal, decoded from the bytes it sends in
// raw mode (xterm, VTE, tmux, the Linux console; text in UTF-8, or in the
// codeset set for the terminal), without any I/O: the
// caller reads the bytes, passes them with the time they came, and polls with
// `pending_deadline` so that a lone ESC becomes the Escape key. A bracketed
// paste yields only text and Enter, each key marked as pasted. Alt+1 ..
// Alt+0 are F1 .. F10 without modifiers, for terminals that keep the
// function keys for themselves.
//
// `to_dosv_console` gives the bytes the DOS/V console delivers for a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charset/encoding.h"

namespace platform {

enum class KeyName : uint8_t {
    none,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    up,
    down,
    left,
    right,
    page_up,
    page_down,
    home,
    end,
    insert,
    delete_key,
    tab,
    enter,
    escape,
    backspace,
};

// The modifier bits, with the meanings of the PC-98 shift state.
inline constexpr uint8_t KEY_SHIFT = 0x01;
inline constexpr uint8_t KEY_ALT = 0x08;
inline constexpr uint8_t KEY_CTRL = 0x10;

struct DecodedKey {
    enum Kind : uint8_t { text, key };
    Kind kind = text;
    std::string sjis;              // text: the Shift-JIS bytes of one typed character
    KeyName name = KeyName::none;  // key: which one
    uint8_t modifiers = 0;         // KEY_SHIFT | KEY_ALT | KEY_CTRL
    bool pasted = false;           // it came in a bracketed paste

    bool operator==(const DecodedKey&) const = default;
};

enum class KeyAction : uint8_t;

class KeyDecoder {
public:
    // How long a lone ESC waits for the rest of a sequence.
    static constexpr int64_t ESC_DELAY_MS = 50;
    // The longest sequence kept apart; longer ones are swallowed to their end.
    static constexpr std::size_t MAX_SEQUENCE = 32;

    // Where the decoder stands.
    enum class State : uint8_t {
        ground,      // text, control bytes
        escape,      // after ESC
        csi_entry,   // after ESC [
        csi_param,   // inside the parameters of a CSI sequence
        csi_ignore,  // inside a CSI sequence that is dropped
        linux_fkey,  // after ESC [ [ (Linux console F1..F5)
        ss3,         // after ESC O
        ss3_param,   // after ESC O and a modifier digit
        paste,       // inside a bracketed paste
        paste_end,   // inside a bracketed paste, part of ESC [ 2 0 1 ~ seen
    };

    // Takes the bytes read at now_ms (any chunks) and appends the keys they
    // complete. A lone ESC held since before now_ms - ESC_DELAY_MS is
    // delivered first.
    void feed(std::string_view bytes, int64_t now_ms, std::vector<DecodedKey>& out);
    // No more bytes came: once the delay has passed, a held lone ESC is
    // delivered as Escape (ESC [ and ESC O as Alt+[ and Alt+O) and any
    // other incomplete sequence is dropped.
    void flush(int64_t now_ms, std::vector<DecodedKey>& out);
    // When flush must be called next; none when nothing waits for the delay.
    std::optional<int64_t> pending_deadline() const;
    // Typed text is in codeset from now on (a name as locale_codeset gives
    // it; UTF-8 until set).
    void set_codeset(const char* codeset);

private:
    static constexpr std::size_t MAX_PARAMS = 4;
    static constexpr uint16_t MAX_PARAM_VALUE = 9999;  // larger values stop here

    void step(uint8_t byte, std::vector<DecodedKey>& out);
    void run(KeyAction action, uint8_t byte, std::vector<DecodedKey>& out);
    void paste_marker(uint8_t byte, std::vector<DecodedKey>& out);
    bool pasting() const { return state_ == State::paste || state_ == State::paste_end; }
    void text_byte(uint8_t byte, std::vector<DecodedKey>& out);
    void drop_partial_text();
    // Both add the Alt of a pending ESC prefix and clear it.
    void emit_key(KeyName name, uint8_t modifiers, std::vector<DecodedKey>& out);
    void emit_text(std::string_view bytes, std::vector<DecodedKey>& out);
    std::size_t text_length(uint8_t first) const;
    bool continues_text(uint8_t byte) const;
    void begin_sequence();
    bool has_huge_param() const;
    void dispatch_csi(uint8_t final_byte, std::vector<DecodedKey>& out);
    void dispatch_ss3(uint8_t final_byte, std::vector<DecodedKey>& out);

    State state_ = State::ground;
    int64_t last_ms_ = 0;            // when the last bytes came
    bool alt_ = false;               // an ESC prefix applies to the next key
    std::string codeset_ = "UTF-8";  // of typed text
    CodesetFamily family_ = CodesetFamily::utf8;
    std::string text_;             // the start of a character (at most 3 bytes)
    std::size_t text_needed_ = 0;  // bytes of it still to come
    uint16_t params_[MAX_PARAMS] = {};
    std::size_t param_count_ = 0;  // parameters started (may exceed MAX_PARAMS)
    std::size_t sequence_length_ = 0;
    std::string marker_;     // the part of the paste end marker seen
    bool paste_cr_ = false;  // the last pasted byte was CR (a LF after it adds no line)
};

// The bytes the DOS/V console delivers for the key: text its bytes, an
// extended key 0x00 and its AT scan code.
std::string to_dosv_console(const DecodedKey& key);

}  // namespace platform
