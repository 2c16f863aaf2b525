// The renderer, read back through a real terminal (libvterm): what the
// terminal shows after each frame, how few bytes a small change costs, that
// columns hold whatever the terminal's width for ambiguous characters, that
// cell content never reaches the terminal as a control, and that drawing
// frame after frame shows the same as drawing the last one whole.
#include "terminal/renderer.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>
#include <string_view>

#include "tests/vterm_screen.h"

namespace {

using platform::DISPLAY_HIDDEN;
using platform::DISPLAY_REVERSE;
using platform::DISPLAY_WIDE;
using platform::DisplayCell;
using platform::DisplayFrame;
using platform::Renderer;

constexpr int COLUMNS = 80;
constexpr int ROWS = 25;

DisplayFrame blank_frame() {
    DisplayFrame f;
    f.columns = COLUMNS;
    f.rows = ROWS;
    f.cells.assign(COLUMNS * ROWS, DisplayCell{});
    return f;
}

// Writes text into single cells from column on.
void put(DisplayFrame& f, int column, int row, std::u32string_view text, uint8_t fg = 7, uint8_t bg = 0,
         uint8_t flags = 0) {
    for (char32_t ch : text) f.at(column++, row) = {ch, '?', fg, bg, flags};
}

// Writes text into wide cells (two each) from column on.
void put_wide(DisplayFrame& f, int column, int row, std::u32string_view text, uint8_t fg = 7, uint8_t bg = 0,
              uint8_t flags = 0) {
    for (char32_t ch : text) {
        f.at(column, row) = {ch, '#', fg, bg, static_cast<uint8_t>(flags | DISPLAY_WIDE)};
        f.at(column + 1, row) = {0, ' ', fg, bg, flags};
        column += 2;
    }
}

// The terminal shows the frame: characters (blank when hidden) at their
// columns, a wide character's right half empty, colours as the frame gives
// them (reverse swapped; the foreground of blanks is not looked at). Frames
// checked here hold only characters that are shown as they are.
void expect_shows(const VtermScreen& term, const DisplayFrame& f) {
    for (int row = 0; row < f.rows; ++row) {
        for (int column = 0; column < f.columns;) {
            const DisplayCell& c = f.at(column, row);
            bool wide = (c.flags & DISPLAY_WIDE) != 0;
            int fg = c.fg, bg = c.bg;
            if (c.flags & DISPLAY_REVERSE) std::swap(fg, bg);
            char32_t ch = (c.flags & DISPLAY_HIDDEN) ? U' ' : c.ch;
            VtermScreen::Cell shown = term.cell(column, row);
            SCOPED_TRACE(testing::Message() << "column " << column << " row " << row);
            EXPECT_EQ(shown.ch, ch);
            EXPECT_EQ(shown.bg, bg);
            if (ch != U' ') {
                EXPECT_EQ(shown.fg, fg);
            }
            if (wide) {
                VtermScreen::Cell right = term.cell(column + 1, row);
                EXPECT_TRUE(right.ch == 0 || right.ch == U' ');
                EXPECT_EQ(right.bg, bg);
            }
            column += wide ? 2 : 1;
        }
    }
}

// One piece of the renderer's output: a control sequence or a character.
struct Token {
    bool sequence;
    std::string params;  // of a sequence
    char final;          // of a sequence
    char32_t ch;         // of a character
};

// Splits output into tokens; fails the test on anything but CSI sequences of
// digits, ';' and '?' with the finals the renderer uses, and valid UTF-8
// characters that are neither C0 nor C1 controls.
std::vector<Token> tokens_of(std::string_view out) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < out.size();) {
        auto b = static_cast<unsigned char>(out[i]);
        if (b == 0x1B) {
            std::size_t j = i + 1;
            EXPECT_TRUE(j < out.size() && out[j] == '[') << "ESC not starting a CSI at " << i;
            std::string params;
            while (++j < out.size() &&
                   std::string_view("0123456789;?").find(out[j]) != std::string_view::npos)
                params += out[j];
            EXPECT_TRUE(j < out.size() &&
                        std::string_view("HCmKXhlrML").find(out[j]) != std::string_view::npos)
                << "unexpected sequence at " << i;
            if (j >= out.size()) return tokens;
            tokens.push_back({true, params, out[j], 0});
            i = j + 1;
            continue;
        }
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        EXPECT_NE(length, 0) << "invalid UTF-8 at " << i;
        if (length == 0 || i + static_cast<std::size_t>(length) > out.size()) return tokens;
        char32_t ch = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length; ++k) ch = ch << 6 | (static_cast<unsigned char>(out[i + k]) & 0x3F);
        EXPECT_FALSE(ch < 0x20 || (ch >= 0x7F && ch <= 0x9F))
            << "control U+" << std::hex << static_cast<uint32_t>(ch) << " at " << i;
        tokens.push_back({false, "", 0, ch});
        i += static_cast<std::size_t>(length);
    }
    return tokens;
}

class RendererTest : public testing::Test {
protected:
    // Renders f and lets the terminal read the bytes.
    std::string draw(const DisplayFrame& f) {
        std::string out = renderer.render(f);
        term.feed(out);
        return out;
    }

    Renderer renderer;
    VtermScreen term{COLUMNS, ROWS};
};

// A frame with some of everything: text in colours, kanji, reverse video,
// rows ending in another background.
DisplayFrame busy_frame() {
    DisplayFrame f = blank_frame();
    for (int row = 0; row < ROWS; ++row) {
        put(f, 0, row, U"Row text with colours", static_cast<uint8_t>(row % 8),
            static_cast<uint8_t>((row + 3) % 8));
        put_wide(f, 30, row, U"漢字かなカナ", static_cast<uint8_t>(8 + row % 8));
        put(f, 50, row, U"rev", 2, 0, DISPLAY_REVERSE);
        for (int column = 60; column < COLUMNS; ++column)
            f.at(column, row).bg = static_cast<uint8_t>(row % 4);
    }
    f.cursor_column = 5;
    f.cursor_row = 7;
    f.cursor_visible = true;
    return f;
}

TEST_F(RendererTest, FirstFrameDrawsEverythingThenOnlyWhatChanged) {
    DisplayFrame f = busy_frame();
    std::string first = draw(f);
    EXPECT_EQ(first.rfind("\x1b[H\x1b[0m", 0), 0u);
    expect_shows(term, f);

    f.at(45, 12) = {U'Z', '?', 3, 0, 0};
    std::string change = draw(f);
    EXPECT_LT(change.size(), 32u) << change;
    EXPECT_EQ(change.find("?25"), std::string::npos) << "visibility sent again";
    expect_shows(term, f);
    EXPECT_EQ(term.cursor_column(), 5);
    EXPECT_EQ(term.cursor_row(), 7);

    EXPECT_EQ(draw(f), "");  // nothing changed, nothing sent
}

TEST_F(RendererTest, WideCharactersTakeTwoColumns) {
    DisplayFrame f = blank_frame();
    put_wide(f, 0, 0, U"漢字");
    put(f, 4, 0, U"a");
    put_wide(f, 78, 1, U"終");  // in the last two columns
    put(f, 0, 2, U"ｱｲｳ");       // half-width katakana: one column each
    put(f, 3, 2, U"x");
    draw(f);
    expect_shows(term, f);
    EXPECT_EQ(term.cell(0, 0).width, 2);
    EXPECT_EQ(term.cell(78, 1).ch, U'終');
    EXPECT_EQ(term.cell(3, 2).ch, U'x');

    // Kanji shifted by one column over the old ones, then ASCII over kanji.
    DisplayFrame g = blank_frame();
    put(g, 0, 0, U"b");
    put_wide(g, 1, 0, U"字漢");
    put(g, 5, 0, U"c");
    put(g, 78, 1, U"yz");
    draw(g);
    expect_shows(term, g);
}

TEST_F(RendererTest, AmbiguousCharactersNeverShiftTheColumnsAfterThem) {
    const char32_t characters[] = {U'☆', U'β', U'─', U'①', U'Ж', U'\uFFFD'};
    for (int width : {1, 2}) {
        for (char32_t ch : characters) {
            SCOPED_TRACE(testing::Message()
                         << "width " << width << " U+" << std::hex << static_cast<int>(ch));
            Renderer r(width);
            VtermScreen t(COLUMNS, ROWS);
            DisplayFrame f = blank_frame();
            put_wide(f, 10, 3, std::u32string(1, ch));
            put(f, 12, 3, U"x");
            put_wide(f, 78, 4, std::u32string(1, ch));  // in the last two columns
            put(f, 20, 3, std::u32string(1, ch));       // one cell; fallback '?'
            put(f, 21, 3, U"y");
            std::string out = r.render(f);
            t.feed(out);
            EXPECT_EQ(t.cell(10, 3).ch, ch);
            EXPECT_EQ(t.cell(11, 3).ch, U' ');
            EXPECT_EQ(t.cell(12, 3).ch, U'x');
            EXPECT_EQ(t.cell(78, 4).ch, ch);
            EXPECT_EQ(t.cell(20, 3).ch, width == 1 ? ch : U'?');
            EXPECT_EQ(t.cell(21, 3).ch, U'y');
            EXPECT_EQ(t.row_text(5), "");  // nothing wrapped onto the next row
            // After an ambiguous character the cursor is always placed again.
            std::vector<Token> tokens = tokens_of(out);
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                if (tokens[i].sequence || tokens[i].ch != ch) continue;
                ASSERT_LT(i + 1, tokens.size());
                EXPECT_TRUE(tokens[i + 1].sequence && tokens[i + 1].final == 'H') << "token " << i + 1;
            }
        }
    }
}

TEST_F(RendererTest, ColoursBrightReverseAndHidden) {
    DisplayFrame f = blank_frame();
    for (uint8_t c = 0; c < 16; ++c) {
        put(f, c, 0, U"F", c, static_cast<uint8_t>(c == 0 ? 7 : 0));
        put(f, c, 1, U"B", 7, c);
    }
    put(f, 0, 2, U"R", 1, 4, DISPLAY_REVERSE);
    put(f, 1, 2, U"H", 3, 5, DISPLAY_HIDDEN);
    put(f, 2, 2, U"X", 3, 6, DISPLAY_HIDDEN | DISPLAY_REVERSE);
    put_wide(f, 3, 2, U"漢", 7, 2, DISPLAY_HIDDEN);
    put(f, 5, 2, U"b", 12, 9);
    draw(f);
    expect_shows(term, f);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(term.cell(c, 0).fg, c);
        EXPECT_EQ(term.cell(c, 1).bg, c);
    }
    EXPECT_EQ(term.cell(0, 2).fg, 4);
    EXPECT_EQ(term.cell(0, 2).bg, 1);
    EXPECT_EQ(term.cell(1, 2).ch, U' ');
    EXPECT_EQ(term.cell(2, 2).bg, 3);
    EXPECT_EQ(term.cell(4, 2).ch, U' ');
    EXPECT_FALSE(term.cell(0, 2).reverse);
    EXPECT_FALSE(term.cell(0, 2).bold);
}

TEST_F(RendererTest, BlanksEndingARowAreOneErase) {
    DisplayFrame f = blank_frame();
    put(f, 0, 3, U"abc");
    for (int column = 3; column < 40; ++column) f.at(column, 3).bg = 2;
    for (int column = 40; column < COLUMNS; ++column) f.at(column, 3).bg = 4;
    put(f, 0, 4, U"left");
    put(f, 70, 4, U"right");  // blanks between text are written
    std::string whole = draw(f);
    expect_shows(term, f);
    // 25 rows; rows 0-2 and 5-24 are blank, each one erase.
    EXPECT_LT(whole.size(), 25u * 12 + 40 + 80);

    // A row of text cleared to blanks: one move and one erase.
    DisplayFrame g = blank_frame();
    put(g, 0, 3, U"abc");
    for (int column = 3; column < 40; ++column) g.at(column, 3).bg = 2;
    for (int column = 40; column < COLUMNS; ++column) g.at(column, 3).bg = 4;
    put(g, 0, 10, std::u32string(80, U'w'));
    draw(g);
    DisplayFrame h = g;
    for (int column = 0; column < COLUMNS; ++column) h.at(column, 10) = DisplayCell{};
    std::string cleared = draw(h);
    EXPECT_LT(cleared.size(), 16u) << cleared;
    expect_shows(term, h);
}

TEST_F(RendererTest, CellContentNeverReachesTheTerminalAsAControl) {
    const char32_t controls[] = {0x1B, 0x07,   0x08,   0x0A,   0x0D,   0x00,   0x7F,     0x85,      0x9B,
                                 0x9D, 0xD800, 0x202E, 0x200B, 0x0301, 0xFEFF, 0x110000, 0xFFFFFFFF};
    DisplayFrame f = blank_frame();
    int column = 0;
    for (char32_t ch : controls) {
        f.at(column, 0) = {ch, 'a', 7, 0, 0};
        f.at(column, 1) = {ch, '\x1b', 7, 0, 0};              // a fallback that is no better
        f.at(column * 2, 2) = {ch, 'w', 7, 0, DISPLAY_WIDE};  // wide: fallback and a blank
        f.at(column * 2 + 1, 2) = {0, ' ', 7, 0, 0};
        ++column;
    }
    put(f, 40, 0, U"end");
    std::string out = draw(f);
    tokens_of(out);  // fails on any control
    for (int i = 0; i < column; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(term.cell(i, 0).ch, U'a');
        EXPECT_EQ(term.cell(i, 1).ch, U'?');
        EXPECT_EQ(term.cell(i * 2, 2).ch, U'w');
        EXPECT_EQ(term.cell(i * 2 + 1, 2).ch, U' ');
    }
    EXPECT_EQ(term.cell(40, 0).ch, U'e');
}

TEST_F(RendererTest, CursorIsPlacedAndShownOnlyWhenThatChanges) {
    DisplayFrame f = blank_frame();
    f.cursor_column = 10;
    f.cursor_row = 5;
    f.cursor_visible = true;
    draw(f);
    EXPECT_TRUE(term.cursor_visible());
    EXPECT_EQ(term.cursor_column(), 10);
    EXPECT_EQ(term.cursor_row(), 5);

    f.cursor_visible = false;
    std::string hide = draw(f);
    EXPECT_FALSE(term.cursor_visible());
    EXPECT_EQ(hide.find('H'), std::string::npos) << "moved without need";

    f.cursor_column = 79;
    f.cursor_row = 24;
    std::string move = draw(f);
    EXPECT_EQ(move.find("?25"), std::string::npos) << "visibility sent again";
    EXPECT_EQ(term.cursor_column(), 79);
    EXPECT_EQ(term.cursor_row(), 24);
    EXPECT_FALSE(term.cursor_visible());

    f.cursor_visible = true;
    put(f, 0, 0, U"typed");  // drawing moves the terminal's cursor; it is put back
    draw(f);
    EXPECT_TRUE(term.cursor_visible());
    EXPECT_EQ(term.cursor_column(), 79);
    EXPECT_EQ(term.cursor_row(), 24);
}

TEST_F(RendererTest, InvalidateDrawsEverythingAgain) {
    DisplayFrame f = busy_frame();
    draw(f);
    term.feed("\x1b[0m\x1b[2J\x1b[7m\x1b[?25l");  // the screen lost, reverse video left on
    renderer.invalidate();
    std::string again = draw(f);
    EXPECT_GT(again.size(), 1000u);
    expect_shows(term, f);
    EXPECT_FALSE(term.cell(0, 0).reverse);
    EXPECT_TRUE(term.cursor_visible());

    term.feed("\x1b[2J");
    renderer.set_ambiguous_width(2);  // a new width draws everything too
    draw(f);
    expect_shows(term, f);
}

// The bytes of a terminal that writes codeset, as UTF-8 (what a terminal in
// that codeset reads them as); fails the test on bytes that are no text of
// the codeset.
std::string decoded(const std::string& out, const char* codeset) {
    iconv_t cd = iconv_open("UTF-8", codeset);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << codeset;
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in = out, result(out.size() * 4 + 16, '\0');
    char* ip = in.data();
    char* op = result.data();
    size_t il = in.size(), ol = result.size();
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1))
        << "not " << codeset << " at " << ip - in.data();
    iconv_close(cd);
    result.resize(result.size() - ol);
    return result;
}

TEST(RendererCodeset, DrawsInTheTerminalsCodeset) {
    struct Case {
        const char* codeset;  // as the locale names it
        const char* reader;   // how a terminal in it reads the bytes
        char32_t wave;        // what ～ (U+FF5E, the wave dash as CP932 maps it) shows, wide
        char32_t nec;         // what ① (a CP932 extension) shows, wide
        char32_t hangul;      // what 한 shows, wide
        char32_t latin;       // what é shows in one cell, ambiguous width 1
    };
    const Case cases[] = {
        {"EUC-JP", "EUC-JP", U'〜', U'#', U'#', U'é'},  // JIS X 0208's wave dash; é from JIS X 0212
        {"SHIFT_JIS", "CP932", U'～', U'①', U'#', U'?'},
        {"CP932", "CP932", U'～', U'①', U'#', U'?'},
        {"UTF-8", "UTF-8", U'～', U'①', U'한', U'é'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codeset);
        for (int width : {1, 2}) {
            Renderer r(width);
            r.set_codeset(c.codeset);
            DisplayFrame f = blank_frame();
            put_wide(f, 0, 0, U"漢字☆～①한");
            put(f, 12, 0, U"ｱｲx");
            put(f, 0, 1, U"\x1b\x9b");  // placeholders: the fallback '?'
            put(f, 2, 1, U"é");         // ambiguous in one cell
            put(f, 3, 1, U"end");
            std::string out = r.render(f);
            VtermScreen t(COLUMNS, ROWS);
            t.feed(decoded(out, c.reader));
            const char32_t row0[] = {U'漢', U'字', U'☆', c.wave, c.nec, c.hangul};
            for (int i = 0; i < 6; ++i) EXPECT_EQ(t.cell(2 * i, 0).ch, row0[i]) << i;
            EXPECT_EQ(t.row_text(0).substr(t.row_text(0).size() - 7), "ｱｲx");
            EXPECT_EQ(t.cell(12, 0).ch, U'ｱ');
            EXPECT_EQ(t.cell(14, 0).ch, U'x');
            EXPECT_EQ(t.cell(0, 1).ch, U'?');
            EXPECT_EQ(t.cell(1, 1).ch, U'?');
            EXPECT_EQ(t.cell(2, 1).ch, width == 1 ? c.latin : U'?');
            EXPECT_EQ(t.row_text(1).substr(t.row_text(1).size() - 3), "end");
            EXPECT_EQ(t.cell(3, 1).ch, U'e');
            for (unsigned char b : out) EXPECT_TRUE(b >= 0x20 || b == 0x1B) << "control byte " << int(b);
        }
    }
}

// A band of rows that moved is scrolled by the terminal, and only the rows
// the scroll left blank are drawn; the region is reset at once.
TEST_F(RendererTest, MovedRowsAreScrolledNotDrawnAgain) {
    DisplayFrame f = busy_frame();
    for (int row = 0; row < ROWS; ++row) put(f, 22, row, std::u32string(1, U'A' + row), 7, 0);
    draw(f);
    auto shift_rows = [&](int top, int bottom, int by) {
        DisplayFrame g = f;
        for (int row = top; row <= bottom; ++row)
            if (row - by >= top && row - by <= bottom)
                std::copy_n(&f.at(0, row - by), COLUMNS, &g.at(0, row));
            else
                put(g, 0, row, U"a new row " + std::u32string(1, U'a' + row), 3, 0);
        f = g;
    };
    shift_rows(1, 20, -1);  // a line added to a conversation above two bars
    std::string up = draw(f);
    expect_shows(term, f);
    EXPECT_NE(up.find("\x1b[2;21r\x1b[2H\x1b[M\x1b[r"), std::string::npos) << up;
    EXPECT_LT(up.size(), 200u) << up;

    shift_rows(1, 20, 3);  // three lines back
    std::string down = draw(f);
    expect_shows(term, f);
    EXPECT_NE(down.find("\x1b[2;21r\x1b[2H\x1b[3L\x1b[r"), std::string::npos) << down;
    EXPECT_LT(down.size(), 600u) << down;

    shift_rows(0, ROWS - 1, -1);  // the whole screen
    EXPECT_NE(draw(f).find("\x1b[1;25r\x1b[H\x1b[M\x1b[r"), std::string::npos);
    expect_shows(term, f);
}

// Frames of random cells (controls, ambiguous, wide and malformed pairs,
// every colour and flag) drawn one after another: every output is clean, and
// the terminal shows what a whole repaint of the same frame shows.
TEST(RendererRandom, DrawingChangesShowsWhatARepaintShows) {
    const char32_t pool[] = {U'a', U'Z', U' ', U' ', U' ', U'漢',     U'ア',     U'ｱ',   U'☆',   U'β',
                             U'─', U'é', 0x1B, 0x9B, 0,    U'\uFF5E', U'\u3000', 0x0301, 0x1F600};
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int width : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "ambiguous width " << width);
        Renderer changes(width);
        VtermScreen shown(COLUMNS, ROWS);
        DisplayFrame f = blank_frame();
        for (int step = 0; step < 150; ++step) {
            // Now and then a band of rows moves up or down; a few rows change, some a lot.
            if (pick(3) == 0) {
                int top = pick(ROWS - 3), bottom = top + 2 + pick(ROWS - top - 2), by = 1 + pick(3);
                auto row_at = [&](int row) { return f.cells.begin() + row * COLUMNS; };
                if (by > bottom - top) by = 1;
                if (pick(2) == 0)
                    std::copy(row_at(top + by), row_at(bottom + 1), row_at(top));
                else
                    std::copy_backward(row_at(top), row_at(bottom + 1 - by), row_at(bottom + 1));
            }
            for (int n = pick(6); n >= 0; --n) {
                int row = pick(ROWS), count = pick(3) == 0 ? COLUMNS : 1 + pick(8);
                for (int k = 0; k < count; ++k) {
                    DisplayCell& c = f.at(pick(COLUMNS), row);
                    c.ch = pool[pick(static_cast<int>(std::size(pool)))];
                    c.fallback = "?x \x1b"[pick(4)];
                    c.fg = static_cast<uint8_t>(pick(16));
                    c.bg = static_cast<uint8_t>(pick(3) == 0 ? pick(16) : 0);
                    c.flags = static_cast<uint8_t>(pick(4) == 0 ? pick(8) : 0);
                }
            }
            f.cursor_column = pick(COLUMNS);
            f.cursor_row = pick(ROWS);
            f.cursor_visible = pick(2) == 0;
            std::string change = changes.render(f);
            tokens_of(change);
            shown.feed(change);

            Renderer whole(width);
            VtermScreen repainted(COLUMNS, ROWS);
            std::string out = whole.render(f);
            tokens_of(out);
            repainted.feed(out);
            for (int row = 0; row < ROWS; ++row) {
                for (int column = 0; column < COLUMNS; ++column) {
                    VtermScreen::Cell a = shown.cell(column, row), b = repainted.cell(column, row);
                    ASSERT_TRUE(a.ch == b.ch && a.bg == b.bg && (a.ch == U' ' || a.fg == b.fg))
                        << "step " << step << " column " << column << " row " << row << ": shown U+"
                        << std::hex << static_cast<uint32_t>(a.ch) << " " << a.fg << "/" << a.bg
                        << ", repainted U+" << static_cast<uint32_t>(b.ch) << " " << b.fg << "/" << b.bg;
                }
            }
            ASSERT_EQ(shown.cursor_column(), f.cursor_column);
            ASSERT_EQ(shown.cursor_row(), f.cursor_row);
            ASSERT_EQ(shown.cursor_visible(), f.cursor_visible);
        }
    }
}

}  // namespace
