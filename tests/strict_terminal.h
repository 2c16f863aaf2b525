// A strict ECMA-48 terminal for fuzz targets and tests: it reads what the
// program writes to the user's terminal, refuses anything the program has no
// business sending, and keeps the cell grid a terminal would show.
//
// Two dialects. The renderer's: text as valid UTF-8 of characters that take
// a column or two (no C0, no C1, no combining, zero-width, direction or
// non-characters), and the sequences a frame is drawn with: CUP (ESC[H,
// ESC[r H, ESC[r;c H, inside the screen), CUF (ESC[C, ESC[n C, not past the
// last column), SGR of 0 and the sixteen colours, EL (ESC[K), ECH of two
// cells (ESC[2X), ED of the whole screen (ESC[2J), the cursor's
// visibility (ESC[?25h, ESC[?25l), and a scroll: a scroll region (DECSTBM,
// ESC[t;b r, which homes the cursor), DL or IL (ESC[n M, ESC[n L) with the
// cursor inside it, and the region reset (ESC[r) before the write ends. DL
// and IL leave the cursor's column unknown and the rows they blank unknown
// (terminals fill them in different colours). Text written where the terminal waits to
// wrap, a wide character in the last column, or text before the cursor was
// placed is refused too: a renderer that relied on them would drift. The
// console streams' dialect adds BEL, BS, TAB, LF and CR, the cursor moves
// (A-H, f) and the erases (J, K of 0 to 2), and SGR with any numeric
// parameters (empty ones too); it keeps no grid. In both, every write must
// end between two characters and two sequences.
//
// The grid starts unknown, as a terminal the program has just taken: a cell
// is known only once it was drawn or erased. Overwriting one half of a wide
// character leaves the other half unknown (terminals differ there), and a
// cell written in an unknown colour has that colour unknown. How wide the
// terminal draws a character is its own: two for the East Asian Wide and
// Fullwidth blocks, the ambiguous width given for the ambiguous ones, the
// emoji width given for the characters shown as emoji by default, one for
// the rest.
//
// compare_with_frame tells whether the grid shows a DisplayFrame: every
// printable ASCII character as it is; any other character as itself or as
// its fallback (printable ASCII, else '?'); a hidden cell blank; a wide
// character as itself across both cells, or in its left cell with the right
// one blank; colours as the frame gives them after reverse video (the
// foreground of blanks not looked at); the cursor where the frame puts it,
// shown when the frame shows it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"

namespace strict_terminal {

enum class Dialect { renderer, console };

// How wide the terminal draws the characters terminals disagree on.
struct Widths {
    int ambiguous = 1;  // East Asian Ambiguous
    int emoji = 2;      // emoji presentation by default
};

// What one cell shows.
struct Cell {
    char32_t ch = 0;       // U' ' when blank; 0 in the right half of a wide character
    int fg = -2, bg = -2;  // 0..15; -1 the terminal's default; -2 unknown
    bool known = false;    // drawn or erased since the grid was last forgotten
};

namespace detail {

struct Range {
    char32_t first, last;
};

template <std::size_t N>
bool within(const Range (&ranges)[N], char32_t ch) {
    for (const Range& r : ranges)
        if (ch >= r.first && ch <= r.last) return true;
    return false;
}

// East Asian Wide and Fullwidth.
constexpr Range WIDE[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF01, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Shown as emoji by default (Emoji_Presentation outside the wide blocks).
constexpr Range EMOJI[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x1F000, 0x1F2FF}, {0x1F650, 0x1F8FF},
    {0x1FA00, 0x1FBFF},
};

// East Asian Ambiguous, taken generously: the Latin-1 signs, Greek,
// Cyrillic, the punctuation and symbol blocks, the private-use area and the
// replacement character.
constexpr Range AMBIGUOUS[] = {
    {0x00A1, 0x00FF}, {0x0391, 0x03C9}, {0x0401, 0x0451},
    {0x2010, 0x2BFF}, {0xE000, 0xF8FF}, {0xFFFD, 0xFFFD},
};

// Characters that take no column of their own or steer the layout.
constexpr Range NOT_SPACING[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x0300, 0x036F}, {0x0483, 0x0489}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F}, {0x20D0, 0x20FF},
    {0x302A, 0x302D}, {0x3099, 0x309A}, {0xD800, 0xDFFF}, {0xFDD0, 0xFDEF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xFFFE, 0xFFFF}, {0xE0000, 0xE0FFF},
};

// The length of a well-formed UTF-8 sequence starting with b, 0 when b starts none.
inline int utf8_length(unsigned char b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// The allowed range of the second byte after first byte b (the later ones are 80..BF).
inline bool second_byte_ok(unsigned char b, unsigned char c) {
    if (b == 0xE0) return c >= 0xA0 && c <= 0xBF;
    if (b == 0xED) return c >= 0x80 && c <= 0x9F;
    if (b == 0xF0) return c >= 0x90 && c <= 0xBF;
    if (b == 0xF4) return c >= 0x80 && c <= 0x8F;
    return c >= 0x80 && c <= 0xBF;
}

// The numbers of a parameter string of digits and ';'; false when it holds
// anything else, or an empty parameter unless empty ones are allowed (they
// read 0). An empty string is no parameter.
inline bool numbers_of(std::string_view params, bool allow_empty, std::vector<int>& out) {
    out.clear();
    if (params.empty()) return true;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = std::min(params.find(';', start), params.size());
        if (end == start && !allow_empty) return false;
        int n = 0;
        for (std::size_t i = start; i < end; ++i) {
            if (params[i] < '0' || params[i] > '9') return false;
            n = std::min(n * 10 + (params[i] - '0'), 100000);
        }
        out.push_back(n);
        if (end == params.size()) return true;
        start = end + 1;
    }
}

}  // namespace detail

class StrictTerminal {
public:
    StrictTerminal(int columns, int rows, Dialect dialect, Widths widths = {})
        : columns_(columns), rows_(rows), dialect_(dialect), widths_(widths) {
        forget();
    }

    // Reads one write; false (and error() says why) on the first byte the
    // dialect refuses, and for every write after that.
    bool feed(std::string_view bytes) {
        if (!error_.empty()) return false;
        for (std::size_t i = 0; i < bytes.size() && error_.empty(); ++i)
            take(static_cast<unsigned char>(bytes[i]));
        if (error_.empty() && state_ != State::ground) fail("a write ends inside a sequence or a character");
        if (error_.empty() && (scroll_top_ != 0 || scroll_bottom_ != rows_ - 1))
            fail("a write ends with a scroll region set");
        return error_.empty();
    }

    const std::string& error() const { return error_; }

    // Everything unknown again, as a terminal handed to another program.
    void forget() {
        grid_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), Cell{});
        cursor_column_ = cursor_row_ = -1;
        wrap_pending_ = false;
        scroll_top_ = 0;
        scroll_bottom_ = rows_ - 1;
        cursor_shown_ = -1;
        fg_ = bg_ = -2;
    }

    // The width the terminal draws ch with (1 or 2).
    int width_of(char32_t ch) const {
        if (ch < 0x7F) return 1;
        if (detail::within(detail::WIDE, ch)) return 2;
        if (detail::within(detail::EMOJI, ch)) return widths_.emoji;
        if (detail::within(detail::AMBIGUOUS, ch)) return widths_.ambiguous;
        return 1;
    }

    const Cell& cell(int column, int row) const { return grid_[index(column, row)]; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int cursor_column() const { return cursor_column_; }  // -1: not known
    int cursor_row() const { return cursor_row_; }
    int cursor_shown() const { return cursor_shown_; }  // 1 shown, 0 hidden, -1 not known
    bool wrap_pending() const { return wrap_pending_; }

private:
    enum class State { ground, escape, csi, utf8 };

    std::size_t index(int column, int row) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
               static_cast<std::size_t>(column);
    }

    void fail(const std::string& why) {
        if (error_.empty()) error_ = why + " (after " + std::to_string(offset_) + " bytes)";
    }

    void take(unsigned char b) {
        ++offset_;
        switch (state_) {
            case State::ground: return ground(b);
            case State::escape:
                if (b != '[') return fail("ESC not followed by '['");
                state_ = State::csi;
                sequence_.clear();
                return;
            case State::csi:
                if (b >= 0x20 && b <= 0x3F) {
                    if (sequence_.size() > 32) return fail("an overlong control sequence");
                    sequence_ += static_cast<char>(b);
                    return;
                }
                if (b < 0x40 || b > 0x7E) return fail("a byte that cannot be in a control sequence");
                state_ = State::ground;
                return control_sequence(static_cast<char>(b));
            case State::utf8:
                if (utf8_index_ == 1 ? !detail::second_byte_ok(utf8_first_, b) : (b & 0xC0) != 0x80)
                    return fail("malformed UTF-8");
                code_point_ = code_point_ << 6 | (b & 0x3F);
                if (++utf8_index_ < utf8_length_) return;
                state_ = State::ground;
                return print(code_point_);
        }
    }

    void ground(unsigned char b) {
        if (b == 0x1B) {
            state_ = State::escape;
            return;
        }
        if (b < 0x20 || b == 0x7F) {
            if (dialect_ == Dialect::console &&
                (b == '\a' || b == '\b' || b == '\t' || b == '\n' || b == '\r'))
                return;
            return fail("control byte " + std::to_string(b));
        }
        int length = detail::utf8_length(b);
        if (length == 0) return fail("byte " + std::to_string(b) + " that starts no UTF-8 character");
        if (length == 1) return print(b);
        utf8_first_ = b;
        utf8_length_ = length;
        utf8_index_ = 1;
        code_point_ = b & (0x7F >> length);
        state_ = State::utf8;
    }

    // One character at the cursor.
    void print(char32_t ch) {
        if (detail::within(detail::NOT_SPACING, ch))
            return fail("a character that takes no column of its own");
        if (dialect_ == Dialect::console) return;
        if (cursor_column_ < 0) return fail("text before the cursor was placed");
        if (wrap_pending_) return fail("text where the terminal waits to wrap");
        int width = width_of(ch);
        if (cursor_column_ + width > columns_) return fail("a wide character in the last column");
        clear_cells(cursor_column_, width);
        Cell& left = grid_[index(cursor_column_, cursor_row_)];
        left = {ch, fg_, bg_, true};
        if (width == 2) grid_[index(cursor_column_ + 1, cursor_row_)] = {0, fg_, bg_, true};
        cursor_column_ += width;
        if (cursor_column_ == columns_) {
            cursor_column_ = columns_ - 1;
            wrap_pending_ = true;
        }
    }

    // Prepares count cells from column on the cursor's row for new content:
    // the other half of a wide character cut by their edges becomes unknown.
    void clear_cells(int column, int count) {
        int end = column + count;
        if (column > 0 && grid_[index(column, cursor_row_)].known &&
            grid_[index(column, cursor_row_)].ch == 0)
            grid_[index(column - 1, cursor_row_)] = Cell{};
        if (end < columns_ && grid_[index(end, cursor_row_)].known && grid_[index(end, cursor_row_)].ch == 0)
            grid_[index(end, cursor_row_)] = Cell{};
    }

    // Blanks count cells from column on the cursor's row in the current colours.
    void erase(int column, int count) {
        count = std::min(count, columns_ - column);
        clear_cells(column, count);
        for (int c = column; c < column + count; ++c) grid_[index(c, cursor_row_)] = {U' ', fg_, bg_, true};
    }

    void control_sequence(char final) {
        std::string_view params = sequence_;
        if (params == "?25" && (final == 'h' || final == 'l')) {
            cursor_shown_ = final == 'h';
            return;
        }
        std::vector<int> n;
        if (!detail::numbers_of(params, dialect_ == Dialect::console, n))
            return fail("sequence parameters '" + sequence_ + "'");
        if (dialect_ == Dialect::console) return console_sequence(final, n);
        switch (final) {
            case 'H': return cursor_position(n);
            case 'C': return cursor_forward(n);
            case 'm': return select_graphic_rendition(n);
            case 'K':
                if (!n.empty()) return fail("EL with parameters");
                if (cursor_column_ < 0) return fail("EL before the cursor was placed");
                wrap_pending_ = false;
                return erase(cursor_column_, columns_ - cursor_column_);
            case 'X':
                if (n.size() != 1 || n[0] != 2) return fail("ECH of other than two cells");
                if (cursor_column_ < 0) return fail("ECH before the cursor was placed");
                return erase(cursor_column_, 2);
            case 'J': {
                if (n.size() != 1 || n[0] != 2) return fail("ED of less than the whole screen");
                int column = cursor_column_, row = cursor_row_;
                for (cursor_row_ = 0; cursor_row_ < rows_; ++cursor_row_) erase(0, columns_);
                cursor_column_ = column;
                cursor_row_ = row;
                return;
            }
            case 'r': return set_scroll_region(n);
            case 'M':
            case 'L': return delete_or_insert_lines(final == 'M', n);
            default: return fail(std::string("sequence with final '") + final + "'");
        }
    }

    // DECSTBM: the rows DL and IL act on; the cursor goes home.
    void set_scroll_region(const std::vector<int>& n) {
        if (n.empty()) {
            scroll_top_ = 0;
            scroll_bottom_ = rows_ - 1;
        } else if (n.size() == 2 && n[0] >= 1 && n[0] < n[1] && n[1] <= rows_) {
            scroll_top_ = n[0] - 1;
            scroll_bottom_ = n[1] - 1;
        } else {
            return fail("DECSTBM parameters");
        }
        cursor_column_ = cursor_row_ = 0;
        wrap_pending_ = false;
    }

    // DL (remove) or IL: the rows from the cursor's to the region's bottom
    // move up or down by count; the rows left blank become unknown.
    void delete_or_insert_lines(bool remove, const std::vector<int>& n) {
        if (n.size() > 1 || (n.size() == 1 && n[0] < 1)) return fail("DL or IL parameters");
        if (cursor_row_ < 0) return fail("DL or IL before the cursor was placed");
        if (cursor_row_ < scroll_top_ || cursor_row_ > scroll_bottom_)
            return fail("DL or IL outside the scroll region");
        int count = std::min(n.empty() ? 1 : n[0], scroll_bottom_ - cursor_row_ + 1);
        auto row_at = [&](int row) { return grid_.begin() + static_cast<std::ptrdiff_t>(index(0, row)); };
        if (remove) {
            std::copy(row_at(cursor_row_ + count), row_at(scroll_bottom_ + 1), row_at(cursor_row_));
            std::fill(row_at(scroll_bottom_ + 1 - count), row_at(scroll_bottom_ + 1), Cell{});
        } else {
            std::copy_backward(row_at(cursor_row_), row_at(scroll_bottom_ + 1 - count),
                               row_at(scroll_bottom_ + 1));
            std::fill(row_at(cursor_row_), row_at(cursor_row_ + count), Cell{});
        }
        cursor_column_ = cursor_row_ = -1;
        wrap_pending_ = false;
    }

    void console_sequence(char final, const std::vector<int>& n) {
        if (final == 'm') return;
        if (std::string_view("ABCDEFGHf").find(final) != std::string_view::npos && n.size() <= 2) return;
        if ((final == 'J' || final == 'K') && n.size() <= 1 && (n.empty() || n[0] <= 2)) return;
        fail(std::string("console sequence with final '") + final + "'");
    }

    void cursor_position(const std::vector<int>& n) {
        if (n.size() > 2) return fail("CUP with more than two parameters");
        int row = n.empty() ? 1 : n[0];
        int column = n.size() < 2 ? 1 : n[1];
        if (row < 1 || row > rows_ || column < 1 || column > columns_) return fail("CUP outside the screen");
        cursor_row_ = row - 1;
        cursor_column_ = column - 1;
        wrap_pending_ = false;
    }

    void cursor_forward(const std::vector<int>& n) {
        if (n.size() > 1 || (n.size() == 1 && n[0] < 1)) return fail("CUF parameters");
        if (cursor_column_ < 0) return fail("CUF before the cursor was placed");
        if (wrap_pending_) return fail("CUF where the terminal waits to wrap");
        int count = n.empty() ? 1 : n[0];
        if (cursor_column_ + count > columns_ - 1) return fail("CUF past the last column");
        cursor_column_ += count;
    }

    void select_graphic_rendition(const std::vector<int>& n) {
        if (n.empty()) {
            fg_ = bg_ = -1;
            return;
        }
        for (int p : n) {
            if (p == 0)
                fg_ = bg_ = -1;
            else if (p >= 30 && p <= 37)
                fg_ = p - 30;
            else if (p >= 90 && p <= 97)
                fg_ = p - 90 + 8;
            else if (p >= 40 && p <= 47)
                bg_ = p - 40;
            else if (p >= 100 && p <= 107)
                bg_ = p - 100 + 8;
            else
                return fail("SGR " + std::to_string(p));
        }
    }

    int columns_, rows_;
    Dialect dialect_;
    Widths widths_;
    std::vector<Cell> grid_;
    int cursor_column_ = -1, cursor_row_ = -1;
    bool wrap_pending_ = false;
    int scroll_top_ = 0, scroll_bottom_ = 0;  // the scroll region's rows
    int cursor_shown_ = -1;
    int fg_ = -2, bg_ = -2;
    State state_ = State::ground;
    std::string sequence_;  // the parameter and intermediate bytes of a CSI
    unsigned char utf8_first_ = 0;
    int utf8_length_ = 0, utf8_index_ = 0;
    char32_t code_point_ = 0;
    std::size_t offset_ = 0;  // bytes read so far
    std::string error_;
};

// Empty when the terminal shows the frame, else what differs first.
inline std::string compare_with_frame(const StrictTerminal& term, const platform::DisplayFrame& f) {
    using platform::DisplayCell;
    if (term.columns() != f.columns || term.rows() != f.rows) return "the frame's size differs";
    auto printable = [](char32_t ch) { return ch >= 0x20 && ch < 0x7F; };
    auto where = [](int column, int row) {
        return " at column " + std::to_string(column) + " row " + std::to_string(row);
    };
    for (int row = 0; row < f.rows; ++row) {
        for (int column = 0; column < f.columns;) {
            const DisplayCell& c = f.at(column, row);
            bool wide = (c.flags & platform::DISPLAY_WIDE) && column + 1 < f.columns;
            int fg = c.fg & 15, bg = c.bg & 15;
            if (c.flags & platform::DISPLAY_REVERSE) std::swap(fg, bg);
            char32_t fallback = printable(static_cast<unsigned char>(c.fallback))
                                    ? static_cast<unsigned char>(c.fallback)
                                    : U'?';
            const Cell& shown = term.cell(column, row);
            if (!shown.known) return "an unknown cell" + where(column, row);
            bool right_blank_needed = false;
            if (c.flags & platform::DISPLAY_HIDDEN) {
                if (shown.ch != U' ') return "a hidden cell not blank" + where(column, row);
                right_blank_needed = wide;
            } else if (printable(c.ch)) {
                if (shown.ch != c.ch) return "ASCII shown otherwise" + where(column, row);
                right_blank_needed = wide;
            } else if (shown.ch == fallback) {
                right_blank_needed = wide;
            } else if (shown.ch == c.ch) {
                bool drawn_wide = column + 1 < f.columns && term.cell(column + 1, row).known &&
                                  term.cell(column + 1, row).ch == 0;
                if (drawn_wide && !wide) return "a single-cell character drawn wide" + where(column, row);
                right_blank_needed = wide && !drawn_wide;
            } else {
                return "another character" + where(column, row);
            }
            if (shown.bg != bg) return "another background" + where(column, row);
            if (shown.ch != U' ' && shown.fg != fg) return "another foreground" + where(column, row);
            if (wide) {
                const Cell& right = term.cell(column + 1, row);
                if (!right.known) return "an unknown cell" + where(column + 1, row);
                if (right_blank_needed && right.ch != U' ')
                    return "the right half not blank" + where(column + 1, row);
                if (right.bg != bg) return "another background" + where(column + 1, row);
            }
            column += wide ? 2 : 1;
        }
    }
    int column = std::clamp(f.cursor_column, 0, std::max(f.columns - 1, 0));
    int row = std::clamp(f.cursor_row, 0, std::max(f.rows - 1, 0));
    if (term.cursor_column() != column || term.cursor_row() != row || term.wrap_pending())
        return "the cursor elsewhere";
    if (term.cursor_shown() != (f.cursor_visible ? 1 : 0)) return "the cursor's visibility differs";
    return {};
}

}  // namespace strict_terminal
