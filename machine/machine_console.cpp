// The played machine's DOS console: text written to the console streams
// lands in the cells at the console's cursor, which moves on. "\e[2J" clears
// and homes; CR, LF (scrolling the usable rows at the bottom), BS and TAB
// move the cursor; SGR sets the colours in the machine's attribute format;
// "\e[>1h"/"\e[>1l" switch the PC-98 function-key line and "\e[>5h"/"\e[>5l"
// its cursor; other sequences are consumed, and one longer than 32 bytes is
// dropped. A sequence or a double-byte character split between two writes
// comes out whole; a lead byte without its second half is dropped.
#include "machine/machine_state.h"

namespace platform {
namespace machine_detail {
namespace {

// Shift-JIS to JIS X 0208 (the standard mapping; the code is a valid pair).
uint16_t sjis_to_jis(uint16_t code) {
    unsigned s1 = code >> 8, s2 = code & 0xFF;
    unsigned j1 = 2 * (s1 - (s1 <= 0x9F ? 0x71 : 0xB1)) + 1;
    if (s2 > 0x7F) --s2;
    unsigned j2;
    if (s2 >= 0x9E) {
        j2 = s2 - 0x7D;
        ++j1;
    } else {
        j2 = s2 - 0x1F;
    }
    return static_cast<uint16_t>(j1 << 8 | j2);
}

// The PC-98 character word of a double-byte Shift-JIS code, left half
// (bit 7 of the low byte clear); the right half has that bit set.
uint16_t pc98_word(uint16_t sjis) {
    uint16_t j = sjis_to_jis(sjis);
    return static_cast<uint16_t>((j & 0xFF) << 8 | (((j >> 8) - 0x20) & 0x7F));
}

}  // namespace
}  // namespace machine_detail

using namespace machine_detail;

// The console's cursor, clipped to the usable rows.
void HostMachine::State::console_cursor(int& column, int& row) const {
    if (pc98()) {
        column = low[PC98_CURSOR_COL];
        row = low[PC98_CURSOR_ROW];
    } else {
        column = at_column;
        row = at_row;
    }
    column = std::min(column, columns - 1);
    row = std::min(row, last_row);
}

// Moves the console's cursor (on PC-98 both the console's cells and the
// BIOS cursor, as the console does).
void HostMachine::State::set_console_cursor(int column, int row) {
    if (pc98()) {
        low[PC98_CURSOR_COL] = static_cast<uint8_t>(column);
        low[PC98_CURSOR_ROW] = static_cast<uint8_t>(row);
        pc98_cursor = static_cast<uint16_t>(2 * (row * columns + column));
    } else {
        at_column = static_cast<uint8_t>(column);
        at_row = static_cast<uint8_t>(row);
    }
}

// Scrolls the usable rows up by one and blanks the last of them.
void HostMachine::State::scroll_up() {
    auto row_bytes = static_cast<std::size_t>(2 * columns);
    auto moved = row_bytes * static_cast<std::size_t>(last_row);
    std::memmove(text.data(), text.data() + row_bytes, moved);
    if (pc98())
        std::memmove(text.data() + PC98_ATTRIBUTES, text.data() + PC98_ATTRIBUTES + row_bytes, moved);
    else
        std::memmove(visible.data(), visible.data() + row_bytes, moved);
    blank_cells(last_row * columns, columns);
}

// "\e[2J": every cell blank in the default attribute, the cursor home.
void HostMachine::State::clear_screen() {
    blank_cells(0, pc98() ? static_cast<int>(PC98_ATTRIBUTES / 2) : cells());
    set_console_cursor(0, 0);
}

void HostMachine::State::console_newline(int& column, int& row) {
    column = 0;
    if (row < last_row)
        ++row;
    else
        scroll_up();
}

// Writes one character (a single byte, or a double-byte Shift-JIS code) at
// the console's cursor and moves the cursor on, wrapping and scrolling.
void HostMachine::State::console_char(uint16_t code) {
    int column, row;
    console_cursor(column, row);
    bool wide = code > 0xFF;
    if (wide && column == columns - 1) {
        put(row * columns + column, pc98() ? PC98_BLANK : 0x20, console_attr);
        console_newline(column, row);
    }
    int cell = row * columns + column;
    if (!wide) {
        put(cell, code, console_attr);
    } else if (pc98()) {
        uint16_t word = pc98_word(code);
        put(cell, word, console_attr);
        put(cell + 1, static_cast<uint16_t>(word | 0x80), console_attr);
    } else {
        put(cell, code >> 8, console_attr);
        put(cell + 1, code & 0xFF, console_attr);
    }
    column += wide ? 2 : 1;
    if (column >= columns) console_newline(column, row);
    set_console_cursor(column, row);
}

// SGR colours into the console's attribute, in the machine's format.
void HostMachine::State::console_sgr(std::string_view params) {
    std::size_t start = 0;
    while (start <= params.size()) {
        std::size_t end = std::min(params.find(';', start), params.size());
        int n = 0;
        for (char c : params.substr(start, end - start)) n = std::min(n * 10 + (c - '0'), 1000);
        start = end + 1;
        if (n == 0) {
            console_attr = default_attr();
        } else if (n >= 30 && n <= 37) {
            unsigned c = static_cast<unsigned>(n - 30);
            if (pc98())
                console_attr =
                    static_cast<uint8_t>((console_attr & 0x1F) | (c & 1) << 6 | (c & 2) << 6 | (c & 4) << 3);
            else
                console_attr = static_cast<uint8_t>((console_attr & 0xF8) | swap_red_blue(c));
        } else if (n >= 40 && n <= 47) {
            unsigned c = static_cast<unsigned>(n - 40);
            if (pc98())
                console_attr = static_cast<uint8_t>((console_attr & 0x1B) | (c & 1) << 6 | (c & 2) << 6 |
                                                    (c & 4) << 3 | 0x04);
            else
                console_attr = static_cast<uint8_t>((console_attr & 0x0F) | swap_red_blue(c) << 4);
        } else if (n == 7) {
            if (pc98())
                console_attr |= 0x04;
            else
                console_attr = static_cast<uint8_t>((console_attr & 0x0F) << 4 | console_attr >> 4);
        } else if (n == 1 && !pc98()) {
            console_attr |= 0x08;
        }
    }
}

// Acts on a complete escape sequence (ESC included) and forgets it.
void HostMachine::State::console_sequence_end() {
    std::string_view seq(sequence.data(), sequence_length);
    if (seq.size() >= 3 && seq[1] == '[') {
        std::string_view body = seq.substr(2, seq.size() - 3);
        char final = seq.back();
        bool numeric = body.find_first_not_of("0123456789;") == std::string_view::npos;
        if (body == "2" && final == 'J') {
            clear_screen();
        } else if (numeric && final == 'm') {
            console_sgr(body);
        } else if (body == ">1" && (final == 'h' || final == 'l')) {
            function_key_line = final == 'l';
        } else if (body == ">5" && (final == 'h' || final == 'l') && pc98()) {
            pc98_cursor_on = final == 'l';
        }
    }
    sequence_length = 0;
}

void HostMachine::State::console_byte(uint8_t b, bool* bell) {
    if (sequence_length != 0 && b < 0x20) {
        sequence_length = 0;  // broken by a control byte, which then acts
    } else if (sequence_length == MAX_SEQUENCE) {
        sequence_length = 0;  // too long: dropped with this byte
        return;
    } else if (sequence_length != 0) {
        sequence[sequence_length++] = static_cast<char>(b);
        bool csi = sequence[1] == '[';
        if (csi ? sequence_length > 2 && b >= 0x40 && b <= 0x7E : b >= 0x30)
            console_sequence_end();  // CSI ... final, or ESC [intermediates] final
        return;
    }
    if (pending_lead != 0) {
        uint8_t lead = pending_lead;
        pending_lead = 0;
        if (is_sjis_trail(b)) {
            console_char(static_cast<uint16_t>(lead << 8 | b));
            return;
        }
        // a lead byte without its second half is dropped
    }
    int column, row;
    switch (b) {
        case 0x1B:
            sequence[0] = '\x1b';
            sequence_length = 1;
            return;
        case '\a':
            if (bell != nullptr) *bell = true;
            return;
        case '\r':
            console_cursor(column, row);
            set_console_cursor(0, row);
            return;
        case '\n':
            console_cursor(column, row);
            console_newline(column, row);
            set_console_cursor(column, row);
            return;
        case '\b':
            console_cursor(column, row);
            set_console_cursor(std::max(column - 1, 0), row);
            return;
        case '\t':
            console_cursor(column, row);
            do console_char(' ');
            while ((++column) % 8 != 0 && column < columns);
            return;
        default: break;
    }
    if (b < 0x20 || b == 0x7F) return;
    if (is_sjis_lead(b)) {
        pending_lead = b;
        return;
    }
    console_char(b);
}

void HostMachine::console_write(std::string_view sjis, bool* bell) {
    for (char c : sjis) state_->console_byte(static_cast<uint8_t>(c), bell);
    state_->dirty = true;
}

}  // namespace platform
