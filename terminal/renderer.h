// The renderer: the machine's screen in the user's terminal.
//
// Given the next DisplayFrame it returns the bytes that bring an ECMA-48
// terminal from the frame it drew last to this one: cursor moves, SGR
// colours, the text in the terminal's codeset (UTF-8, EUC-JP, Shift-JIS or
// any other the C library converts to), one erase for the blanks that end a
// row, a band of rows moved up or down as a scroll, and the cursor where the
// frame puts it. It does no I/O itself; the
// caller writes the bytes in one write.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/display.h"

namespace platform {

class Renderer {
public:
    // ambiguous_width: how wide the terminal draws East Asian Ambiguous
    // characters (1 or 2).
    explicit Renderer(int ambiguous_width = 1);

    // Changes the ambiguous width; the next frame is drawn whole.
    void set_ambiguous_width(int width);
    int ambiguous_width() const { return ambiguous_width_; }
    // Writes the text in codeset (a name as locale_codeset gives it; UTF-8
    // until changed); a character it cannot hold is shown by the cell's
    // ASCII fallback. The next frame is drawn whole.
    void set_codeset(const char* codeset);

    // The bytes that turn the last frame drawn into next (everything on the
    // first call and after invalidate()). Empty when nothing changed. The
    // reference stays valid until the next call.
    const std::string& render(const DisplayFrame& next);

    // Forgets what the terminal shows: the next frame is drawn whole.
    void invalidate();

private:
    // How a glyph is put on the terminal.
    enum class Draw : uint8_t {
        narrow,         // one column, the terminal surely advances one
        narrow_unsure,  // one column, the terminal may advance one or two
        wide,           // two columns, the terminal surely advances two
        wide_unsure,    // two cells blanked, then the character at the first
        padded,         // a one-column character, then a blank (two cells)
    };
    // What one cell, or a wide pair, shows.
    struct Glyph {
        char32_t ch;
        Draw draw;
        uint8_t cells;  // 1 or 2
        uint8_t fg;     // the colours as shown (reverse applied)
        uint8_t bg;
    };

    // A band of rows [top, bottom] whose content moved by shift rows
    // (negative: up, as when a line is added below).
    struct Scroll {
        int top = 0, bottom = -1, shift = 0;
    };

    Glyph glyph_at(const DisplayFrame& frame, int column, int row);
    bool same_row(const DisplayFrame& next, int next_row, int last_row) const;
    Scroll find_scroll(const DisplayFrame& next);
    void scroll(const Scroll& s);
    void draw_row(const DisplayFrame& next, int row, bool whole);
    void split_row(const DisplayFrame& next, int row);
    int trailing_blanks_start() const;
    void mark_old_starts(int row);
    bool glyph_changed(const DisplayFrame& next, int column, int row, int cells) const;
    void draw_glyph(const Glyph& g, int column, int row, int columns);
    void erase_to_end(const Glyph& g, int column, int row);
    void move_to(int column, int row);
    void set_pen(int fg, int bg);
    void set_background(int bg);
    bool encodable(char32_t ch);
    void put_char(char32_t ch);
    void put_number(int n);
    void place_cursor(const DisplayFrame& next);

    int ambiguous_width_;
    std::string codeset_ = "UTF-8";
    bool utf8_ = true;                                 // codeset_ is UTF-8: no table needed
    std::unordered_map<char32_t, std::string> bytes_;  // other codesets: each character's bytes, "" for none
    std::string out_;                                  // the bytes of the frame being drawn
    DisplayFrame last_;                                // what the terminal shows
    bool drawn_ = false;                               // last_ is on the terminal
    std::vector<Glyph> glyphs_;                        // the row being drawn, one entry per glyph
    std::vector<int> starts_;                          // the column of each entry of glyphs_
    std::vector<uint8_t> old_starts_;                  // 1 where a glyph of the last frame's row began
    std::vector<uint8_t> changed_;                     // 1 for a row of the frame being drawn that differs
    std::vector<uint8_t> fresh_;                       // 1 for a row a scroll left blank: drawn whole
    int cursor_column_ = -1;                           // where the terminal's cursor is; -1: not known
    int cursor_row_ = -1;
    int pen_fg_ = -1;  // the terminal's current colours; -1: not known
    int pen_bg_ = -1;
    int cursor_shown_ = -1;  // 1 shown, 0 hidden, -1 not known
};

}  // namespace platform
