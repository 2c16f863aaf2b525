// The played machine's text memory and what its screen shows of it: cells
// written in the machine's own format (PC-98 character words and the
// attribute plane 0x2000 bytes on; DOS/V character and attribute byte pairs,
// made visible by the refresh call or the console), the whole buffer's
// address for the logic, and the DisplayFrame the renderer draws. frame()
// shows only characters a terminal can draw safely: control codes, invalid
// and unmatched double-byte codes become a visible placeholder, and what it
// shows is what the machine's screen would show.
#include "machine/machine_state.h"
#include "machine/sjis_unicode.h"

namespace platform {
namespace machine_detail {
namespace {

// JIS X 0208 code to Shift-JIS, 0 when the code is outside the 94 x 94 set.
uint16_t jis_to_sjis(uint8_t j1, uint8_t j2) {
    if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) return 0;
    unsigned s1 = (j1 + 1u) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0);
    unsigned s2 = j2 + (j1 & 1 ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
    return static_cast<uint16_t>(s1 << 8 | s2);
}

// The glyphs that a DOS/V screen shows for the bytes 0x01-0x1F.
struct Glyph {
    char32_t ch;
    char fallback;
};
constexpr Glyph CONTROL_GLYPHS[32] = {
    {U' ', ' '},      {U'\u263A', 'o'}, {U'\u263B', 'o'}, {U'\u2665', '*'}, {U'\u2666', '*'},
    {U'\u2663', '*'}, {U'\u2660', '*'}, {U'\u2022', '*'}, {U'\u25D8', '#'}, {U'\u25CB', 'o'},
    {U'\u25D9', '#'}, {U'\u2642', '*'}, {U'\u2640', '*'}, {U'\u266A', '*'}, {U'\u266B', '*'},
    {U'\u263C', '*'}, {U'\u25BA', '>'}, {U'\u25C4', '<'}, {U'\u2195', '|'}, {U'\u203C', '!'},
    {U'\u00B6', 'P'}, {U'\u00A7', 'S'}, {U'\u25AC', '_'}, {U'\u21A8', '|'}, {U'\u2191', '^'},
    {U'\u2193', 'v'}, {U'\u2192', '>'}, {U'\u2190', '<'}, {U'\u221F', 'L'}, {U'\u2194', '-'},
    {U'\u25B2', '^'}, {U'\u25BC', 'v'},
};

// PC-98 graphic codes that CP932 lacks, each shown as the same character in
// both of its cells.
struct SplitGlyph {
    uint16_t sjis;
    char32_t ch;
    char fallback;
};
constexpr SplitGlyph SPLIT_GLYPHS[] = {
    {0x86A2, U'\u2500', '-'},  // horizontal line
};

// The cell shown for a code that holds no character that can be shown.
DisplayCell placeholder(DisplayCell c) {
    c.ch = U'?';
    c.fallback = '?';
    c.flags ^= DISPLAY_REVERSE;
    return c;
}

DisplayCell with_char(DisplayCell c, char32_t ch, char fallback) {
    c.ch = ch;
    c.fallback = fallback;
    return c;
}

// The ASCII shown for a wide character where it cannot be drawn.
char wide_fallback(char32_t ch) {
    if (ch >= 0xFF01 && ch <= 0xFF5E) return static_cast<char>(ch - 0xFF01 + 0x21);
    if (ch == 0x3000) return ' ';
    return '?';
}

// A single-byte code in the cell style c.
DisplayCell single_cell(uint8_t b, DisplayCell c, bool dosv) {
    if (b == 0x00) return with_char(c, U' ', ' ');
    if (b >= 0x20 && b <= 0x7E) return with_char(c, b, static_cast<char>(b));
    if (b >= 0xA1 && b <= 0xDF) return with_char(c, U'\uFF61' + (b - 0xA1), '?');
    if (dosv && b < 0x20) return with_char(c, CONTROL_GLYPHS[b].ch, CONTROL_GLYPHS[b].fallback);
    return placeholder(c);
}

// Fills out[0] and out[1] with a double-byte code in the style c; false when
// the code is no character that can be shown.
bool double_cells(uint16_t sjis, DisplayCell c, DisplayCell* out) {
    for (const SplitGlyph& g : SPLIT_GLYPHS) {
        if (g.sjis == sjis) {
            out[0] = out[1] = with_char(c, g.ch, g.fallback);
            return true;
        }
    }
    char32_t ch = sjis_code_point(sjis);
    if (ch == 0) return false;
    out[0] = with_char(c, ch, wide_fallback(ch));
    out[0].flags |= DISPLAY_WIDE;
    out[1] = with_char(c, 0, ' ');
    return true;
}

// The display style of a PC-98 attribute byte.
DisplayCell pc98_style(uint8_t attr) {
    DisplayCell c;
    c.fg = static_cast<uint8_t>((attr >> 6 & 1) | (attr >> 7 & 1) << 1 | (attr >> 5 & 1) << 2);
    c.bg = 0;
    c.flags = static_cast<uint8_t>((attr & 0x04 ? DISPLAY_REVERSE : 0) | (attr & 0x01 ? 0 : DISPLAY_HIDDEN));
    return c;
}

}  // namespace
}  // namespace machine_detail

using namespace machine_detail;

// Writes one cell of the machine's own format into the text buffer (and, on
// DOS/V, into the visible copy as the console does): a PC-98 character word,
// or a DOS/V character byte.
void HostMachine::State::put(int cell, uint16_t code, uint8_t attr) {
    auto i = static_cast<std::size_t>(2 * cell);
    if (pc98()) {
        text[i] = static_cast<uint8_t>(code & 0xFF);
        text[i + 1] = static_cast<uint8_t>(code >> 8);
        text[PC98_ATTRIBUTES + i] = attr;
    } else {
        text[i] = visible[i] = static_cast<uint8_t>(code);
        text[i + 1] = visible[i + 1] = attr;
    }
}

// Blank cells in the default attribute, first + count <= the buffer's cells.
void HostMachine::State::blank_cells(int first, int count) {
    for (int cell = first; cell < first + count; ++cell)
        put(cell, pc98() ? PC98_BLANK : 0x20, default_attr());
}

// The console's label line: the labels of F1-F10 as "%6s" prints them at
// their columns in reversed white, every other cell blank.
void HostMachine::State::draw_labels(DisplayCell* out) const {
    std::fill(out, out + columns, DisplayCell{});
    DisplayCell style;
    style.flags = DISPLAY_REVERSE;
    for (std::size_t key = 0; key < std::size(LABEL_COLUMNS); ++key) {
        DisplayCell* cells = out + LABEL_COLUMNS[key];
        std::fill(cells, cells + LABEL_WIDTH, with_char(style, U' ', ' '));
        std::string_view label = fkey_label(fkeys, key);
        for (std::size_t i = 0, col = LABEL_WIDTH - label.size(); i < label.size();) {
            auto b = static_cast<uint8_t>(label[i]);
            auto next = i + 1 < label.size() ? static_cast<uint8_t>(label[i + 1]) : uint8_t{0};
            if (is_sjis_lead(b) && is_sjis_trail(next)) {
                if (!double_cells(static_cast<uint16_t>(b << 8 | next), style, cells + col))
                    cells[col] = cells[col + 1] = placeholder(style);
                col += 2;
                i += 2;
            } else {
                cells[col++] = single_cell(b, style, false);
                ++i;
            }
        }
    }
}

void HostMachine::State::decode_pc98_row(int row, DisplayCell* out) const {
    for (int col = 0; col < columns;) {
        int cell = row * columns + col;
        uint16_t word = pc98_char(cell);
        DisplayCell style = pc98_style(pc98_attr(cell));
        if (word >> 8 == 0) {
            out[col++] = single_cell(static_cast<uint8_t>(word), style, false);
            continue;
        }
        bool left = (word & 0x80) == 0;
        if (left && col + 1 < columns && pc98_char(cell + 1) == (word | 0x80)) {
            uint16_t sjis =
                jis_to_sjis(static_cast<uint8_t>((word & 0x7F) + 0x20), static_cast<uint8_t>(word >> 8));
            if (sjis == 0 || !double_cells(sjis, style, out + col))
                out[col] = out[col + 1] = placeholder(style);
            col += 2;
            continue;
        }
        out[col++] = placeholder(style);
    }
}

void HostMachine::State::decode_dosv_row(int row, DisplayCell* out) const {
    const uint8_t* cells_of_row = visible.data() + static_cast<std::size_t>(2 * row * columns);
    for (int col = 0; col < columns;) {
        uint8_t b = cells_of_row[2 * col], attr = cells_of_row[2 * col + 1];
        DisplayCell style;
        style.fg = palette[attr & 0x0F];
        style.bg = palette[attr >> 4];
        if (is_dosv_lead_class(b)) {
            if (col + 1 < columns &&
                double_cells(static_cast<uint16_t>(b << 8 | cells_of_row[2 * col + 2]), style, out + col)) {
                col += 2;
            } else {
                out[col++] = placeholder(style);
            }
            continue;
        }
        out[col++] = single_cell(b, style, true);
    }
}

void HostMachine::State::cursor_of_frame(DisplayFrame& out) const {
    int column, row;
    bool on;
    if (pc98()) {
        int cell = pc98_cursor / 2;
        column = cell % columns;
        row = cell / columns;
        on = pc98_cursor_on;
    } else {
        column = at_column;
        row = at_row;
        on = (at_shape & 0x2000) == 0;
    }
    bool inside = column < columns && row < rows;
    out.cursor_column = inside ? column : 0;
    out.cursor_row = inside ? row : 0;
    out.cursor_visible = on && inside;
}

uint8_t* HostMachine::memory(uint16_t segment, uint16_t offset, std::size_t length) {
    State& s = *state_;
    uint32_t address = linear(segment, offset), base = linear(s.info->text_segment, 0);
    if (address < base || length > s.text.size() || address - base > s.text.size() - length) return nullptr;
    return s.text.data() + (address - base);
}

void HostMachine::frame(DisplayFrame& out) {
    State& s = *state_;
    out.columns = s.columns;
    out.rows = s.rows;
    out.cells.resize(static_cast<std::size_t>(s.cells()));
    for (int row = 0; row < s.rows; ++row) {
        DisplayCell* cells = &out.at(0, row);
        if (s.pc98())
            s.decode_pc98_row(row, cells);
        else
            s.decode_dosv_row(row, cells);
    }
    if (s.pc98() && s.function_key_line) s.draw_labels(&out.at(0, s.last_row + 1));
    s.cursor_of_frame(out);
    if (s.pc98()) std::memcpy(s.shown.data(), s.text.data(), s.text.size());
    s.dirty = false;
}

bool HostMachine::changed() const {
    const State& s = *state_;
    return s.dirty || (s.pc98() && std::memcmp(s.shown.data(), s.text.data(), s.text.size()) != 0);
}

}  // namespace platform
