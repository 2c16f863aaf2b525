// The renderer: DisplayFrames turned into the bytes an ECMA-48 terminal needs.
//
// It keeps the frame it drew last and sends only the glyphs (a cell, or the
// two cells of a wide character) that differ, row by row: a cursor move to
// the first changed glyph, SGR colours only when they change, the text in the
// terminal's codeset (a character the codeset lacks shows its fallback), and
// one erase (EL) for the blanks that end a row in one background. When a
// band of rows moved up or down since the last frame (a line added to the
// conversation, a page of the back scroll) the terminal moves them itself:
// a scroll region (DECSTBM) around the band, delete or insert line (DL, IL)
// at its top, and the region reset to the whole screen, then only the rows
// left blank are drawn, whole, as the blanks' colour differs between
// terminals. Every terminal of today does DL and IL in a region. Columns
// never drift: a character that every terminal draws as wide as its cells is
// written plainly; any other non-ASCII character is written where the cursor
// was placed explicitly, and the cursor is placed again before what follows
// (a wide cell's two columns are blanked first), so the terminal may draw it
// one or two columns wide. A single-cell character that the terminal may draw
// two columns wide (ambiguous width 2, or a wide or emoji character) is shown
// by its ASCII fallback. Cell content never produces a control character or
// ESC (in a codeset such as Shift-JIS or EUC-JP, bytes 0x80-0x9F come only
// inside a character of that codeset). The output lives in one string that
// is reused from frame to frame.
#include "terminal/renderer.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "charset/encoding.h"

namespace platform {
namespace {

struct Range {
    char32_t first, last;
};

// Characters that every terminal draws two columns wide (East Asian Wide and
// Fullwidth, without the combining marks among them).
constexpr Range SURELY_WIDE[] = {
    {0x1100, 0x115F},   {0x2E80, 0x2FDF},   {0x2FF0, 0x2FFB}, {0x3000, 0x3029}, {0x302E, 0x303E},
    {0x3041, 0x3096},   {0x309B, 0x30FF},   {0x3105, 0x312F}, {0x3131, 0x318E}, {0x3190, 0x31E3},
    {0x31F0, 0x321E},   {0x3220, 0x3247},   {0x3250, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4C6},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F}, {0xFF01, 0xFF60}, {0xFFE0, 0xFFE6},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Characters that some terminals draw two columns wide whatever their
// ambiguous width: the surely wide ones, the other East Asian Wide ranges and
// the emoji that are shown as pictures. Never written into a single cell.
constexpr Range POSSIBLY_WIDE[] = {
    {0x1100, 0x115F}, {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3}, {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693}, {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE}, {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C}, {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0}, {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E}, {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x16FE0, 0x18CFF}, {0x1AFF0, 0x1B2FF}, {0x1F000, 0x1FBFF}, {0x20000, 0x3FFFD},
};

// Characters that draw nothing of their own or steer the terminal's layout:
// combining marks, zero-width and direction controls, variation selectors,
// surrogates, non-characters and tags. They are never written.
constexpr Range NEVER_DRAWN[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},       {0x200B, 0x200F},
    {0x2028, 0x202E}, {0x2060, 0x206F},   {0x20D0, 0x20FF},   {0x302A, 0x302D},       {0x3099, 0x309A},
    {0xD800, 0xDFFF}, {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},       {0xFFF9, 0xFFFB},
    {0xFFFE, 0xFFFF}, {0xE0000, 0xE007F}, {0xE0100, 0xE01EF}, {0x110000, 0xFFFFFFFF},
};

// True when the ranges are sorted and disjoint, as in_ranges needs.
template <std::size_t N>
constexpr bool sorted(const Range (&ranges)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (ranges[i].first > ranges[i].last || (i > 0 && ranges[i - 1].last >= ranges[i].first))
            return false;
    return true;
}
static_assert(sorted(SURELY_WIDE) && sorted(POSSIBLY_WIDE) && sorted(NEVER_DRAWN));

// True when ch lies in one of the sorted, disjoint ranges.
template <std::size_t N>
bool in_ranges(const Range (&ranges)[N], char32_t ch) {
    auto it = std::upper_bound(std::begin(ranges), std::end(ranges), ch,
                               [](char32_t c, const Range& r) { return c < r.first; });
    return it != std::begin(ranges) && ch <= std::prev(it)->last;
}

// True for the characters every terminal draws one column wide.
bool surely_narrow(char32_t ch) { return (ch >= 0x20 && ch < 0x7F) || (ch >= 0xFF61 && ch <= 0xFF9F); }

// True when ch may be written to the terminal at all.
bool drawable(char32_t ch) {
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) return false;  // C0, DEL, C1
    return !in_ranges(NEVER_DRAWN, ch);
}

// The cell's fallback when it is printable ASCII, else '?'.
char32_t safe_fallback(char fallback) {
    auto c = static_cast<unsigned char>(fallback);
    return c >= 0x20 && c < 0x7F ? c : U'?';
}

// True when n cells at a and b are equal (compared as bytes: a cell has no padding).
bool same_cells(const DisplayCell* a, const DisplayCell* b, std::size_t n) {
    static_assert(std::has_unique_object_representations_v<DisplayCell>);
    return std::memcmp(a, b, n * sizeof(DisplayCell)) == 0;
}

// The SGR parameter for colour 0..15 as foreground (30) or background (40).
int sgr_colour(int colour, int base) { return colour < 8 ? base + colour : base + 60 + (colour - 8); }

}  // namespace

Renderer::Renderer(int ambiguous_width) : ambiguous_width_(ambiguous_width == 2 ? 2 : 1) {
    out_.reserve(16384);
}

void Renderer::set_ambiguous_width(int width) {
    ambiguous_width_ = width == 2 ? 2 : 1;
    invalidate();
}

void Renderer::set_codeset(const char* codeset) {
    codeset_ = codeset;
    utf8_ = !strcasecmp(codeset, "UTF-8") || !strcasecmp(codeset, "UTF8");
    bytes_.clear();
    invalidate();
}

void Renderer::invalidate() {
    drawn_ = false;
    cursor_column_ = cursor_row_ = -1;
    pen_fg_ = pen_bg_ = -1;
    cursor_shown_ = -1;
}

// What the cell at column, row shows and how it is put on the terminal.
Renderer::Glyph Renderer::glyph_at(const DisplayFrame& frame, int column, int row) {
    const DisplayCell& c = frame.at(column, row);
    auto fg = static_cast<uint8_t>(c.fg & 15), bg = static_cast<uint8_t>(c.bg & 15);
    if (c.flags & DISPLAY_REVERSE) std::swap(fg, bg);
    bool wide = (c.flags & DISPLAY_WIDE) && column + 1 < frame.columns;
    uint8_t cells = wide ? 2 : 1;
    Draw plain = wide ? Draw::padded : Draw::narrow;
    if (c.flags & DISPLAY_HIDDEN) return {U' ', plain, cells, fg, bg};
    bool in_codeset = utf8_ || c.ch < 0x80 || encodable(c.ch);
    if (surely_narrow(c.ch) && in_codeset) return {c.ch, plain, cells, fg, bg};
    if (!drawable(c.ch) || !in_codeset) return {safe_fallback(c.fallback), plain, cells, fg, bg};
    if (wide) return {c.ch, in_ranges(SURELY_WIDE, c.ch) ? Draw::wide : Draw::wide_unsure, cells, fg, bg};
    if (ambiguous_width_ == 2 || in_ranges(POSSIBLY_WIDE, c.ch))
        return {safe_fallback(c.fallback), Draw::narrow, 1, fg, bg};
    return {c.ch, Draw::narrow_unsure, 1, fg, bg};
}

// Fills glyphs_ and starts_ with the glyphs of one row of next.
void Renderer::split_row(const DisplayFrame& next, int row) {
    glyphs_.clear();
    starts_.clear();
    for (int column = 0; column < next.columns;) {
        Glyph g = glyph_at(next, column, row);
        glyphs_.push_back(g);
        starts_.push_back(column);
        column += g.cells;
    }
}

// The index in glyphs_ where the blanks that end the row in the background
// of the last glyph begin; glyphs_.size() when the row ends in a character.
int Renderer::trailing_blanks_start() const {
    auto blank = [](const Glyph& g) {
        return g.ch == U' ' && (g.draw == Draw::narrow || g.draw == Draw::padded);
    };
    int i = static_cast<int>(glyphs_.size());
    if (i == 0) return 0;
    uint8_t bg = glyphs_[static_cast<std::size_t>(i - 1)].bg;
    while (i > 0 && blank(glyphs_[static_cast<std::size_t>(i - 1)]) &&
           glyphs_[static_cast<std::size_t>(i - 1)].bg == bg)
        --i;
    return i;
}

// Marks in old_starts_ the columns where a glyph of the last frame's row began.
void Renderer::mark_old_starts(int row) {
    old_starts_.assign(static_cast<std::size_t>(last_.columns) + 1, 0);
    for (int column = 0; column < last_.columns;) {
        old_starts_[static_cast<std::size_t>(column)] = 1;
        bool wide = (last_.at(column, row).flags & DISPLAY_WIDE) && column + 1 < last_.columns;
        column += wide ? 2 : 1;
    }
    old_starts_[static_cast<std::size_t>(last_.columns)] = 1;
}

// True when the glyph at column differs from what the last frame showed
// there: a cell changed, or the last frame's glyphs straddle its edges.
bool Renderer::glyph_changed(const DisplayFrame& next, int column, int row, int cells) const {
    if (!old_starts_[static_cast<std::size_t>(column)] ||
        !old_starts_[static_cast<std::size_t>(column + cells)])
        return true;
    for (int i = 0; i < cells; ++i)
        if (!(next.at(column + i, row) == last_.at(column + i, row))) return true;
    return false;
}

// True when row next_row of next shows what row last_row of the last frame did.
bool Renderer::same_row(const DisplayFrame& next, int next_row, int last_row) const {
    auto n = static_cast<std::size_t>(next.columns);
    return same_cells(next.cells.data() + static_cast<std::size_t>(next_row) * n,
                      last_.cells.data() + static_cast<std::size_t>(last_row) * n, n);
}

// The scroll that saves the most rows drawn: for each distance up and down,
// the runs of rows of next that the last frame showed that far away, trimmed
// to start and end in a changed row. A run saves its changed rows and costs
// the rows the scroll leaves blank. No scroll (bottom < top) when none saves
// at least one row.
Renderer::Scroll Renderer::find_scroll(const DisplayFrame& next) {
    int rows = next.rows;
    changed_.assign(static_cast<std::size_t>(rows), 0);
    int count = 0;
    for (int r = 0; r < rows; ++r) {
        changed_[static_cast<std::size_t>(r)] = !same_row(next, r, r);
        count += changed_[static_cast<std::size_t>(r)];
    }
    Scroll best;
    int best_score = 0;
    if (count < 2) return best;
    for (int distance = 1; distance < rows - 1; ++distance) {
        if (count - distance <= best_score) break;  // no run can save more
        for (int shift : {-distance, distance}) {
            // Row r of next would show row r - shift of the last frame.
            int first = std::max(0, shift), end = std::min(rows, rows + shift);
            int start = -1, last_changed = -1, gain = 0;
            for (int r = first; r <= end; ++r) {
                if (r < end && same_row(next, r, r - shift)) {
                    if (!changed_[static_cast<std::size_t>(r)]) continue;
                    if (start < 0) start = r;
                    last_changed = r;
                    ++gain;
                    continue;
                }
                if (start >= 0 && gain - distance > best_score) {
                    best_score = gain - distance;
                    best = shift < 0 ? Scroll{start, last_changed + distance, shift}
                                     : Scroll{start - distance, last_changed, shift};
                }
                start = -1;
                gain = 0;
            }
        }
    }
    return best;
}

// Moves the band on the terminal and in last_, and marks the rows it leaves blank.
void Renderer::scroll(const Scroll& s) {
    int distance = std::abs(s.shift);
    out_ += "\x1b[";
    put_number(s.top + 1);
    out_ += ';';
    put_number(s.bottom + 1);
    out_ += 'r';
    cursor_column_ = cursor_row_ = -1;  // DECSTBM homes the cursor
    move_to(0, s.top);
    out_ += "\x1b[";
    if (distance > 1) put_number(distance);
    out_ += s.shift < 0 ? 'M' : 'L';
    out_ += "\x1b[r";
    cursor_column_ = cursor_row_ = -1;
    auto n = static_cast<std::ptrdiff_t>(last_.columns);
    auto row_at = [&](int row) { return last_.cells.begin() + row * n; };
    if (s.shift < 0) {
        std::copy(row_at(s.top + distance), row_at(s.bottom + 1), row_at(s.top));
        for (int r = s.bottom - distance + 1; r <= s.bottom; ++r) fresh_[static_cast<std::size_t>(r)] = 1;
    } else {
        std::copy_backward(row_at(s.top), row_at(s.bottom + 1 - distance), row_at(s.bottom + 1));
        for (int r = s.top; r < s.top + distance; ++r) fresh_[static_cast<std::size_t>(r)] = 1;
    }
}

// Draws the glyphs of one row that changed (all of them when whole).
void Renderer::draw_row(const DisplayFrame& next, int row, bool whole) {
    split_row(next, row);
    if (!whole) mark_old_starts(row);
    int tail = trailing_blanks_start();
    for (int i = 0; i < static_cast<int>(glyphs_.size()); ++i) {
        const Glyph& g = glyphs_[static_cast<std::size_t>(i)];
        int column = starts_[static_cast<std::size_t>(i)];
        if (!whole && !glyph_changed(next, column, row, g.cells)) continue;
        if (i >= tail) {
            erase_to_end(g, column, row);
            return;
        }
        draw_glyph(g, column, row, next.columns);
    }
}

// Erases from column to the end of the row in the glyph's background.
void Renderer::erase_to_end(const Glyph& g, int column, int row) {
    move_to(column, row);
    set_background(g.bg);
    out_ += "\x1b[K";
}

// Writes one glyph at column, row.
void Renderer::draw_glyph(const Glyph& g, int column, int row, int columns) {
    move_to(column, row);
    set_pen(g.fg, g.bg);
    if (g.draw == Draw::wide_unsure) out_ += "\x1b[2X";  // both cells blank, the cursor stays
    put_char(g.ch);
    if (g.draw == Draw::padded) out_ += ' ';
    bool sure = g.draw != Draw::narrow_unsure && g.draw != Draw::wide_unsure;
    cursor_column_ = column + g.cells;
    // Past the last column the terminal waits to wrap: place the cursor again.
    if (!sure || cursor_column_ >= columns) cursor_column_ = cursor_row_ = -1;
}

// Moves the terminal's cursor to column, row unless it is there.
void Renderer::move_to(int column, int row) {
    if (cursor_row_ == row && cursor_column_ == column) return;
    if (cursor_row_ == row && cursor_column_ >= 0 && column > cursor_column_) {
        out_ += "\x1b[";
        if (column - cursor_column_ > 1) put_number(column - cursor_column_);
        out_ += 'C';
    } else if (column == 0 && row == 0) {
        out_ += "\x1b[H";
    } else {
        out_ += "\x1b[";
        put_number(row + 1);
        if (column > 0) {
            out_ += ';';
            put_number(column + 1);
        }
        out_ += 'H';
    }
    cursor_column_ = column;
    cursor_row_ = row;
}

// Sets the terminal's colours, sending only those that change.
void Renderer::set_pen(int fg, int bg) {
    if (fg == pen_fg_ && bg == pen_bg_) return;
    out_ += "\x1b[";
    if (fg != pen_fg_) put_number(sgr_colour(fg, 30));
    if (fg != pen_fg_ && bg != pen_bg_) out_ += ';';
    if (bg != pen_bg_) put_number(sgr_colour(bg, 40));
    out_ += 'm';
    pen_fg_ = fg;
    pen_bg_ = bg;
}

// Sets the terminal's background colour only (erasing needs no foreground).
void Renderer::set_background(int bg) {
    if (bg == pen_bg_) return;
    out_ += "\x1b[";
    put_number(sgr_colour(bg, 40));
    out_ += 'm';
    pen_bg_ = bg;
}

// The most characters whose bytes are kept; the table starts afresh beyond.
constexpr std::size_t MAX_KEPT_CHARACTERS = 16384;

// True when the codeset holds ch; its bytes are kept for put_char.
bool Renderer::encodable(char32_t ch) {
    if (utf8_) return true;
    auto it = bytes_.find(ch);
    if (it == bytes_.end()) {
        if (bytes_.size() >= MAX_KEPT_CHARACTERS) bytes_.clear();
        std::string bytes;
        append_in_codeset(bytes, ch, codeset_.c_str());
        it = bytes_.emplace(ch, std::move(bytes)).first;
    }
    return !it->second.empty();
}

// Appends ch in the codeset (ch is drawable, and encodable in it).
void Renderer::put_char(char32_t ch) {
    if (utf8_ || ch < 0x80) {
        append_utf8(out_, ch);
        return;
    }
    encodable(ch);  // kept again if the table started afresh since the glyph was made
    out_ += bytes_.find(ch)->second;
}

// Appends a non-negative number in decimal.
void Renderer::put_number(int n) {
    char digits[12];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len > 0) out_ += digits[--len];
}

// Puts the cursor where the frame says and shows it if the frame does.
void Renderer::place_cursor(const DisplayFrame& next) {
    int column = std::clamp(next.cursor_column, 0, std::max(next.columns - 1, 0));
    int row = std::clamp(next.cursor_row, 0, std::max(next.rows - 1, 0));
    move_to(column, row);
    if (next.cursor_visible && cursor_shown_ != 1) out_ += "\x1b[?25h";
    cursor_shown_ = next.cursor_visible ? 1 : 0;
}

const std::string& Renderer::render(const DisplayFrame& next) {
    out_.clear();
    if (next.columns < 0 || next.rows < 0 ||
        next.cells.size() != static_cast<std::size_t>(next.columns) * static_cast<std::size_t>(next.rows))
        return out_;  // not a frame
    bool whole = !drawn_ || next.columns != last_.columns || next.rows != last_.rows;
    if (whole) invalidate();
    // Hidden before drawing, so that it does not flicker across the screen.
    if (!next.cursor_visible && cursor_shown_ != 0) out_ += "\x1b[?25l";
    if (whole) {
        out_ += "\x1b[H\x1b[0m";
        cursor_column_ = cursor_row_ = 0;
    }
    fresh_.assign(static_cast<std::size_t>(next.rows), 0);
    if (!whole) {
        Scroll s = find_scroll(next);
        if (s.bottom > s.top) scroll(s);
    }
    for (int row = 0; row < next.rows; ++row) {
        if (whole || fresh_[static_cast<std::size_t>(row)])
            draw_row(next, row, true);
        else if (!same_row(next, row, row))
            draw_row(next, row, false);
    }
    if (whole || !out_.empty() || next.cursor_column != last_.cursor_column ||
        next.cursor_row != last_.cursor_row || next.cursor_visible != last_.cursor_visible)
        place_cursor(next);
    last_ = next;
    drawn_ = true;
    return out_;
}

}  // namespace platform
