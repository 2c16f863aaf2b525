// The keys typed in an ECMA-48 terminal, as a pure state machine.
//
// Every byte is looked up in the table of the current state, whose rows cover
// 0x00..0xFF without gaps; the row's action runs and its state follows. The
// model is the xterm one (VTE, tmux and kitty send the same): CSI and SS3
// sequences whose second parameter is 1 + the modifier bits (Shift 1, Alt 2,
// Ctrl 4, Meta 8, taken as Alt), the Linux console's ESC [ [ A..E for F1..F5,
// ESC before a key for Alt (Alt+1 .. Alt+0 are F1 .. F10, for terminals
// that keep the function keys for themselves; Alt+Shift+digit stays text,
// since which character it types depends on the keyboard layout), bracketed paste between ESC [ 200 ~ and
// ESC [ 201 ~. Typed text is UTF-8 (or in the codeset set for the
// terminal: Shift-JIS, EUC, a single-byte one), delivered one character at
// a time in Shift-JIS; a character Shift-JIS cannot hold, or a broken
// sequence, is dropped.
//
// Guarantees: a sequence that is not a key we know is dropped whole, never
// delivered as text; a sequence cut short by a byte that cannot belong to it
// is dropped and that byte decoded afresh; the state held is a few fixed
// fields (a sequence longer than MAX_SEQUENCE is swallowed to its final byte
// without being kept), so no input grows memory. Inside a paste only the end
// marker ends it, and no byte acts as a key but a line break: CR, LF and
// CR LF are each one Enter, TAB is a blank, every other control byte (ESC,
// NUL, the rest of C0, DEL, C1) is dropped; every key out of a paste is
// marked pasted, so that it is never taken for a key typed. A lone ESC is
// Escape once ESC_DELAY_MS have passed without more bytes; the same delay
// drops any other incomplete sequence. Bytes split across reads decode as if
// read at once (within the delay).
#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "charset/encoding.h"

namespace platform {

enum class KeyAction : uint8_t {
    none,            // the byte belongs to the sequence and means nothing more
    text,            // a byte of typed text (ASCII, a C0 byte, or UTF-8)
    key_byte,        // a byte that is a key by itself: BS, DEL, TAB, CR
    escape,          // ESC: a sequence or an Alt prefix may follow
    escape_again,    // ESC after a lone ESC: the first one is Escape
    alt_prefix,      // after a lone ESC: the byte, decoded afresh, with Alt
    csi_begin,       // ESC [
    ss3_begin,       // ESC O
    param_digit,     // a digit of the current parameter
    param_next,      // ';': the next parameter
    csi_final,       // the final byte of a CSI sequence
    linux_final,     // the final byte of ESC [ [ x
    ss3_digit,       // the modifier digit of ESC O digit x
    ss3_final,       // the final byte of an SS3 sequence
    drop,            // the sequence ends here and is dropped
    abort,           // a byte outside the sequence: dropped, byte decoded afresh
    paste_text,      // a byte of pasted text
    paste_blank,     // TAB in a paste: a blank
    paste_line_end,  // CR or LF in a paste: Enter (CR LF once)
    paste_drop,      // a control byte in a paste: dropped
    paste_marker,    // a byte that may belong to ESC [ 201 ~
};

namespace {

using State = KeyDecoder::State;
using A = KeyAction;

// One row: the bytes first..last run the action and lead to next.
struct KeyTransition {
    uint8_t first;
    uint8_t last;
    KeyAction action;
    State next;
};

constexpr uint8_t ESC = 0x1B;

constexpr KeyTransition GROUND[] = {
    {0x00, 0x07, A::text, State::ground}, {0x08, 0x09, A::key_byte, State::ground},  // BS, TAB
    {0x0A, 0x0C, A::text, State::ground}, {0x0D, 0x0D, A::key_byte, State::ground},  // CR
    {0x0E, 0x1A, A::text, State::ground}, {ESC, ESC, A::escape, State::escape},
    {0x1C, 0x7E, A::text, State::ground}, {0x7F, 0x7F, A::key_byte, State::ground},  // DEL
    {0x80, 0xFF, A::text, State::ground},
};

constexpr KeyTransition ESCAPE[] = {
    {0x00, 0x1A, A::alt_prefix, State::ground}, {ESC, ESC, A::escape_again, State::escape},
    {0x1C, 'N', A::alt_prefix, State::ground},  {'O', 'O', A::ss3_begin, State::ss3},
    {'P', 'Z', A::alt_prefix, State::ground},   {'[', '[', A::csi_begin, State::csi_entry},
    {'\\', 0xFF, A::alt_prefix, State::ground},
};

constexpr KeyTransition CSI_ENTRY[] = {
    {0x00, 0x1F, A::abort, State::ground},
    {0x20, 0x2F, A::none, State::csi_ignore},  // intermediates: no key of ours
    {'0', '9', A::param_digit, State::csi_param},
    {':', ':', A::none, State::csi_ignore},  // sub-parameters
    {';', ';', A::param_next, State::csi_param},
    {'<', '?', A::none, State::csi_ignore},  // private parameters (mouse reports, ...)
    {0x40, 'Z', A::csi_final, State::ground},
    {'[', '[', A::none, State::linux_fkey},
    {'\\', 0x7E, A::csi_final, State::ground},
    {0x7F, 0xFF, A::abort, State::ground},
};

constexpr KeyTransition CSI_PARAM[] = {
    {0x00, 0x1F, A::abort, State::ground},        {0x20, 0x2F, A::none, State::csi_ignore},
    {'0', '9', A::param_digit, State::csi_param}, {':', ':', A::none, State::csi_ignore},
    {';', ';', A::param_next, State::csi_param},  {'<', '?', A::none, State::csi_ignore},
    {0x40, 0x7E, A::csi_final, State::ground},    {0x7F, 0xFF, A::abort, State::ground},
};

constexpr KeyTransition CSI_IGNORE[] = {
    {0x00, 0x1F, A::abort, State::ground},
    {0x20, 0x3F, A::none, State::csi_ignore},
    {0x40, 0x7E, A::drop, State::ground},
    {0x7F, 0xFF, A::abort, State::ground},
};

constexpr KeyTransition LINUX_FKEY[] = {
    {0x00, 0x1F, A::abort, State::ground},
    {0x20, 0x3F, A::none, State::csi_ignore},
    {0x40, 0x7E, A::linux_final, State::ground},
    {0x7F, 0xFF, A::abort, State::ground},
};

constexpr KeyTransition SS3[] = {
    {0x00, 0x1F, A::abort, State::ground},      {0x20, 0x2F, A::none, State::csi_ignore},
    {'0', '9', A::ss3_digit, State::ss3_param}, {':', '?', A::none, State::csi_ignore},
    {0x40, 0x7E, A::ss3_final, State::ground},  {0x7F, 0xFF, A::abort, State::ground},
};

constexpr KeyTransition SS3_PARAM[] = {
    {0x00, 0x1F, A::abort, State::ground},
    {0x20, 0x3F, A::none, State::csi_ignore},
    {0x40, 0x7E, A::ss3_final, State::ground},
    {0x7F, 0xFF, A::abort, State::ground},
};

constexpr KeyTransition PASTE[] = {
    {0x00, 0x08, A::paste_drop, State::paste},     {0x09, 0x09, A::paste_blank, State::paste},
    {0x0A, 0x0A, A::paste_line_end, State::paste}, {0x0B, 0x0C, A::paste_drop, State::paste},
    {0x0D, 0x0D, A::paste_line_end, State::paste}, {0x0E, 0x1A, A::paste_drop, State::paste},
    {ESC, ESC, A::paste_marker, State::paste_end}, {0x1C, 0x1F, A::paste_drop, State::paste},
    {0x20, 0x7E, A::paste_text, State::paste},     {0x7F, 0x7F, A::paste_drop, State::paste},
    {0x80, 0xFF, A::paste_text, State::paste},  // UTF-8; C1 characters have no Shift-JIS code
};

constexpr KeyTransition PASTE_END[] = {
    {0x00, 0xFF, A::paste_marker, State::paste_end},  // the action compares with the marker
};

struct StateTable {
    const KeyTransition* rows;
    std::size_t count;
};

template <std::size_t N>
constexpr StateTable table(const KeyTransition (&rows)[N]) {
    return {rows, N};
}

// The tables, in the order of State.
constexpr std::array<StateTable, 10> TABLES = {
    table(GROUND),     table(ESCAPE), table(CSI_ENTRY), table(CSI_PARAM), table(CSI_IGNORE),
    table(LINUX_FKEY), table(SS3),    table(SS3_PARAM), table(PASTE),     table(PASTE_END),
};

// True when the rows cover 0x00..0xFF in order, without gaps or overlaps.
constexpr bool covers_every_byte(const StateTable& t) {
    unsigned next = 0;
    for (std::size_t i = 0; i < t.count; ++i) {
        if (t.rows[i].first != next || t.rows[i].last < t.rows[i].first) return false;
        next = t.rows[i].last + 1u;
    }
    return next == 0x100;
}

constexpr bool all_tables_cover_every_byte() {
    for (const StateTable& t : TABLES)
        if (!covers_every_byte(t)) return false;
    return true;
}
static_assert(all_tables_cover_every_byte());

const KeyTransition& row_for(State state, uint8_t byte) {
    const StateTable& t = TABLES[static_cast<std::size_t>(state)];
    const KeyTransition* row = t.rows;
    while (byte > row->last) ++row;
    return *row;
}

constexpr std::string_view PASTE_END_MARKER = "\x1b[201~";

// The modifier bits of an xterm modifier parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8).
uint8_t modifiers_of(uint16_t param) {
    if (param <= 1) return 0;
    unsigned bits = (param - 1u) & 0x0F;  // higher bits are lock keys
    uint8_t m = 0;
    if (bits & 1) m |= KEY_SHIFT;
    if (bits & (2 | 8)) m |= KEY_ALT;
    if (bits & 4) m |= KEY_CTRL;
    return m;
}

// The key of CSI number ~.
KeyName tilde_key(uint16_t number) {
    switch (number) {
        case 1:
        case 7: return KeyName::home;
        case 2: return KeyName::insert;
        case 3: return KeyName::delete_key;
        case 4:
        case 8: return KeyName::end;
        case 5: return KeyName::page_up;
        case 6: return KeyName::page_down;
        case 11: return KeyName::f1;
        case 12: return KeyName::f2;
        case 13: return KeyName::f3;
        case 14: return KeyName::f4;
        case 15: return KeyName::f5;
        case 17: return KeyName::f6;
        case 18: return KeyName::f7;
        case 19: return KeyName::f8;
        case 20: return KeyName::f9;
        case 21: return KeyName::f10;
        default: return KeyName::none;
    }
}

// The key of a CSI or SS3 sequence ending in a letter.
KeyName letter_key(uint8_t final_byte) {
    switch (final_byte) {
        case 'A': return KeyName::up;
        case 'B': return KeyName::down;
        case 'C': return KeyName::right;
        case 'D': return KeyName::left;
        case 'H': return KeyName::home;
        case 'F': return KeyName::end;
        case 'P': return KeyName::f1;
        case 'Q': return KeyName::f2;
        case 'R': return KeyName::f3;
        case 'S': return KeyName::f4;
        default: return KeyName::none;
    }
}

bool is_sequence_state(State s) { return s != State::ground && s != State::paste && s != State::paste_end; }

}  // namespace

void KeyDecoder::feed(std::string_view bytes, int64_t now_ms, std::vector<DecodedKey>& out) {
    flush(now_ms, out);
    for (char c : bytes) step(static_cast<uint8_t>(c), out);
    if (!bytes.empty()) last_ms_ = now_ms;
}

void KeyDecoder::flush(int64_t now_ms, std::vector<DecodedKey>& out) {
    std::optional<int64_t> deadline = pending_deadline();
    if (!deadline || now_ms < *deadline) return;
    State held = state_;
    state_ = State::ground;
    alt_ = false;
    if (held == State::escape) {
        emit_key(KeyName::escape, 0, out);
    } else if (held == State::csi_entry || held == State::ss3) {
        alt_ = true;
        emit_text(held == State::csi_entry ? "[" : "O", out);
    }
}

std::optional<int64_t> KeyDecoder::pending_deadline() const {
    if (!is_sequence_state(state_)) return std::nullopt;
    return last_ms_ + ESC_DELAY_MS;
}

// Runs one byte through the table of the current state.
void KeyDecoder::step(uint8_t byte, std::vector<DecodedKey>& out) {
    if (is_sequence_state(state_)) ++sequence_length_;
    const KeyTransition& row = row_for(state_, byte);
    state_ = row.next;
    run(row.action, byte, out);
    if (state_ == State::csi_param && sequence_length_ >= MAX_SEQUENCE) state_ = State::csi_ignore;
}

void KeyDecoder::run(KeyAction action, uint8_t byte, std::vector<DecodedKey>& out) {
    bool after_cr = paste_cr_;
    paste_cr_ = action == A::paste_line_end && byte == '\r';
    switch (action) {
        case A::none: break;
        case A::text:
        case A::paste_text: text_byte(byte, out); break;
        case A::paste_blank:
            drop_partial_text();
            emit_text(" ", out);
            break;
        case A::paste_line_end:
            drop_partial_text();
            if (byte == '\r' || !after_cr) emit_key(KeyName::enter, 0, out);
            break;
        case A::paste_drop: drop_partial_text(); break;
        case A::key_byte:
            drop_partial_text();
            emit_key(byte == 0x09   ? KeyName::tab
                     : byte == 0x0D ? KeyName::enter
                                    : KeyName::backspace,
                     0, out);
            break;
        case A::escape:
            drop_partial_text();
            begin_sequence();
            break;
        case A::escape_again:
            emit_key(KeyName::escape, 0, out);
            begin_sequence();
            break;
        case A::alt_prefix:
            alt_ = true;
            step(byte, out);  // in ground, whose rows never come back here
            break;
        case A::csi_begin:
        case A::ss3_begin:
        case A::drop: break;
        case A::param_digit:
            if (param_count_ == 0) param_count_ = 1;
            if (param_count_ <= MAX_PARAMS) {
                uint16_t& p = params_[param_count_ - 1];
                p = static_cast<uint16_t>(std::min<unsigned>(MAX_PARAM_VALUE, p * 10u + (byte - '0')));
            }
            break;
        case A::param_next:
            if (param_count_ == 0) param_count_ = 1;
            if (param_count_ <= MAX_PARAMS) ++param_count_;
            break;
        case A::csi_final: dispatch_csi(byte, out); break;
        case A::linux_final:
            if (byte >= 'A' && byte <= 'E')
                emit_key(static_cast<KeyName>(static_cast<int>(KeyName::f1) + (byte - 'A')), 0, out);
            break;
        case A::ss3_digit:
            param_count_ = 2;
            params_[1] = static_cast<uint16_t>(byte - '0');
            break;
        case A::ss3_final: dispatch_ss3(byte, out); break;
        case A::abort:
            step(byte, out);  // in ground, whose rows never come back here
            break;
        case A::paste_marker: paste_marker(byte, out); break;
    }
}

// A byte that may belong to the paste end marker: kept while it matches; when
// it does not, what was kept is pasted text (the ESC dropped) and the byte is
// decoded afresh.
void KeyDecoder::paste_marker(uint8_t byte, std::vector<DecodedKey>& out) {
    if (marker_.empty()) drop_partial_text();
    if (static_cast<char>(byte) == PASTE_END_MARKER[marker_.size()]) {
        marker_.push_back(static_cast<char>(byte));
        if (marker_.size() == PASTE_END_MARKER.size()) {
            marker_.clear();
            state_ = State::ground;
        }
        return;
    }
    std::string kept;
    kept.swap(marker_);
    for (char c : std::string_view(kept).substr(1)) emit_text(std::string_view(&c, 1), out);
    state_ = State::paste;
    step(byte, out);  // in paste, whose rows never come back here
}

void KeyDecoder::set_codeset(const char* codeset) {
    drop_partial_text();
    codeset_ = codeset;
    family_ = codeset_family(codeset);
}

// The bytes of the character of the codeset that starts with the byte; 0
// when it starts none.
std::size_t KeyDecoder::text_length(uint8_t first) const {
    if (first < 0x80) return 1;
    switch (family_) {
        case CodesetFamily::utf8:
            if (first >= 0xC2 && first <= 0xDF) return 2;
            if (first >= 0xE0 && first <= 0xEF) return 3;
            if (first >= 0xF0 && first <= 0xF4) return 4;
            return 0;
        case CodesetFamily::shift_jis:
            if (first >= 0xA1 && first <= 0xDF) return 1;  // half-width katakana
            return (first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xFC) ? 2 : 0;
        case CodesetFamily::euc:
            if (first == 0x8E) return 2;  // SS2: half-width katakana
            if (first == 0x8F) return 3;  // SS3: JIS X 0212
            return first >= 0xA1 && first <= 0xFE ? 2 : 0;
        case CodesetFamily::single_byte: return 1;
    }
    return 0;
}

// True when the byte may follow the start of a character of the codeset.
bool KeyDecoder::continues_text(uint8_t byte) const {
    switch (family_) {
        case CodesetFamily::utf8: return (byte & 0xC0) == 0x80;
        case CodesetFamily::shift_jis:
            return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
        case CodesetFamily::euc: return byte >= 0xA1 && byte <= 0xFE;
        case CodesetFamily::single_byte: return false;
    }
    return false;
}

// A byte of text: a character complete in the codeset is delivered.
void KeyDecoder::text_byte(uint8_t byte, std::vector<DecodedKey>& out) {
    if (text_needed_ > 0) {
        if (continues_text(byte)) {
            text_.push_back(static_cast<char>(byte));
            if (--text_needed_ == 0) {
                emit_text(text_, out);
                text_.clear();
            }
            return;
        }
        drop_partial_text();  // cut short: the byte starts afresh
    }
    std::size_t length = text_length(byte);
    if (length == 0) {
        alt_ = false;
        return;
    }
    char c = static_cast<char>(byte);
    if (length == 1) {
        emit_text(std::string_view(&c, 1), out);
        return;
    }
    text_.assign(1, c);
    text_needed_ = length - 1;
}

void KeyDecoder::drop_partial_text() {
    if (text_needed_ == 0) return;
    text_.clear();
    text_needed_ = 0;
    alt_ = false;
}

void KeyDecoder::emit_key(KeyName name, uint8_t modifiers, std::vector<DecodedKey>& out) {
    if (alt_) modifiers |= KEY_ALT;
    alt_ = false;
    out.push_back({DecodedKey::key, {}, name, modifiers, pasting()});
}

void KeyDecoder::emit_text(std::string_view bytes, std::vector<DecodedKey>& out) {
    if (alt_ && bytes.size() == 1 && bytes[0] >= '0' && bytes[0] <= '9') {
        alt_ = false;  // Alt+1 .. Alt+0: F1 .. F10, plain
        int n = bytes[0] == '0' ? 10 : bytes[0] - '0';
        emit_key(static_cast<KeyName>(static_cast<int>(KeyName::f1) + n - 1), 0, out);
        return;
    }
    uint8_t modifiers = alt_ ? KEY_ALT : 0;
    alt_ = false;
    std::string sjis = typed_to_sjis(bytes, codeset_.c_str());
    if (sjis.empty()) return;  // Shift-JIS cannot hold it
    out.push_back({DecodedKey::text, std::move(sjis), KeyName::none, modifiers, pasting()});
}

void KeyDecoder::begin_sequence() {
    std::fill(std::begin(params_), std::end(params_), uint16_t{0});
    param_count_ = 0;
    sequence_length_ = 1;
}

// True when a parameter reached MAX_PARAM_VALUE: no key has one that large.
bool KeyDecoder::has_huge_param() const {
    return std::find(std::begin(params_), std::end(params_), MAX_PARAM_VALUE) != std::end(params_);
}

// CSI [number] [; modifier] final.
void KeyDecoder::dispatch_csi(uint8_t final_byte, std::vector<DecodedKey>& out) {
    if (param_count_ > 2 || has_huge_param()) return;
    uint16_t number = params_[0];
    uint8_t modifiers = param_count_ == 2 ? modifiers_of(params_[1]) : 0;
    if (final_byte == '~') {
        if (number == 200 && param_count_ == 1) {
            state_ = State::paste;
            return;
        }
        KeyName name = tilde_key(number);
        if (name != KeyName::none) emit_key(name, modifiers, out);
        return;
    }
    if (number > 1) return;
    if (final_byte == 'Z') {
        emit_key(KeyName::tab, modifiers | KEY_SHIFT, out);
        return;
    }
    KeyName name = letter_key(final_byte);
    if (name != KeyName::none) emit_key(name, modifiers, out);
}

// SS3 [modifier] final.
void KeyDecoder::dispatch_ss3(uint8_t final_byte, std::vector<DecodedKey>& out) {
    if (has_huge_param()) return;
    uint8_t modifiers = param_count_ == 2 ? modifiers_of(params_[1]) : 0;
    if (final_byte == 'M') {  // Enter on the keypad in application mode
        emit_key(KeyName::enter, modifiers, out);
        return;
    }
    KeyName name = letter_key(final_byte);
    if (name != KeyName::none) emit_key(name, modifiers, out);
}

std::string to_dosv_console(const DecodedKey& key) {
    if (key.kind == DecodedKey::text) return key.sjis;
    auto extended = [](uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; };
    if (key.name >= KeyName::f1 && key.name <= KeyName::f10) {
        auto index = static_cast<uint8_t>(static_cast<int>(key.name) - static_cast<int>(KeyName::f1));
        if (key.modifiers & KEY_ALT) return extended(0x68 + index);
        if (key.modifiers & KEY_CTRL) return extended(0x5E + index);
        if (key.modifiers & KEY_SHIFT) return extended(0x54 + index);
        return extended(0x3B + index);
    }
    switch (key.name) {
        case KeyName::up: return extended(0x48);
        case KeyName::left: return extended(0x4B);
        case KeyName::right: return extended(0x4D);
        case KeyName::down: return extended(0x50);
        case KeyName::page_up: return extended(0x49);
        case KeyName::page_down: return extended(0x51);
        case KeyName::home: return extended(0x47);
        case KeyName::end: return extended(0x4F);
        case KeyName::insert: return extended(0x52);
        case KeyName::delete_key: return extended(0x53);
        case KeyName::tab: return "\t";  // Shift+Tab too: the shift state tells them apart
        case KeyName::enter: return "\r";
        case KeyName::escape: return "\x1b";
        case KeyName::backspace: return "\b";
        default: return {};
    }
}

}  // namespace platform
