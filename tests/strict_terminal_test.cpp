// The strict terminal the fuzz targets read the program's output with: what
// each dialect refuses and accepts, the cells it cannot know, that its grid
// agrees with a real terminal (libvterm) on the renderer's output for frames
// of every kind of cell, and that comparing it with a frame finds a change.
#include "tests/strict_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include "terminal/renderer.h"
#include "tests/vterm_screen.h"

namespace {

using platform::DisplayCell;
using platform::DisplayFrame;
using strict_terminal::Dialect;
using strict_terminal::StrictTerminal;

// The byte strings below are written for this size: row 26 is the first below the screen, and a
// CUF of 2 from column 79 would end past column 80.
constexpr int COLUMNS = 80;
constexpr int ROWS = 25;

TEST(StrictTerminal, RefusesWhatTheRendererNeverSends) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The 8-bit CSI literal is in two pieces because a hex escape takes in all hex digits that
    // follow, so the 6 would otherwise become part of it.
    const Case cases[] = {
        {"raw 8-bit CSI",
         "\x9b"
         "6n"},
        {"C1 as UTF-8", "\xc2\x9b"},
        {"overlong UTF-8", "\xc0\xaf"},
        {"surrogate", "\xed\xa0\x80"},
        {"a character split at the end of the write", "\xe3\x81"},
        {"a sequence split at the end of the write", "\x1b[3"},
        {"OSC", "\x1b]0;title\a"},
        {"a report request", "\x1b[6n"},
        {"a mode", "\x1b[?1049h"},
        {"256 colours", "\x1b[38;5;1m"},
        {"an empty parameter", "\x1b[1;;2H"},
        {"CUP below the screen", "\x1b[26;1H"},
        {"CUF past the last column", "\x1b[1;79H\x1b[2C"},
        {"text where the terminal waits to wrap", "\x1b[1;80Hab"},
        {"a wide character in the last column", "\x1b[1;80H漢"},
        {"a combining mark", "a\xcc\x81"},
        {"BEL", "\a"},
        {"LF", "\n"},
        {"DEL", "\x7f"},
        {"scrollback erase", "\x1b[3J"},
        {"ECH of other than two cells", "\x1b[5X"},
        {"a scroll region left set", "\x1b[2;10r"},
        {"a scroll region of one row", "\x1b[5;5r\x1b[r"},
        {"DL outside the scroll region", "\x1b[2;10r\x1b[12;1H\x1b[M\x1b[r"},
        {"IL with a zero count", "\x1b[0L"},
        {"text after DL before the cursor was placed", "\x1b[3;1H\x1b[Mx"},
    };
    for (const Case& c : cases) {
        StrictTerminal term(COLUMNS, ROWS, Dialect::renderer);
        // Homing the cursor first matters: without it a case that prints would be refused for text
        // before the cursor was placed, and would pass for the wrong reason. The cases split at
        // the end and the region left set are caught only after the last byte, when feed checks
        // the state it ends in.
        EXPECT_FALSE(term.feed("\x1b[H" + c.bytes)) << c.what;
        EXPECT_FALSE(term.error().empty()) << c.what;
        // The first error stays in the terminal, so even a plain letter is refused afterwards.
        // That is also why each case gets a terminal of its own.
        EXPECT_FALSE(term.feed("a")) << "refused once, refused for good: " << c.what;
    }
    // The loop homes the cursor before each case, so this refusal needs a terminal that has had no
    // CUP.
    StrictTerminal fresh(COLUMNS, ROWS, Dialect::renderer);
    EXPECT_FALSE(fresh.feed("a")) << "text before the cursor was placed";
}

TEST(StrictTerminal, KeepsTheGridOfWhatWasDrawn) {
    StrictTerminal term(COLUMNS, ROWS, Dialect::renderer, {1, 2});
    // On row 0, A takes column 0, the kanji 1 and 2, CUF steps from 3 to 4, and the star lands in
    // 4. Then CUP goes to column 4 of row 1, and SGR 102 gives background 102 - 100 + 8 = 10 for
    // the erase to the end of the row.
    ASSERT_TRUE(term.feed("\x1b[?25l\x1b[H\x1b[31;44mA漢\x1b[C\xe2\x98\x86\x1b[2;5H\x1b[0;102m\x1b[K"))
        << term.error();
    EXPECT_EQ(term.cell(0, 0).ch, U'A');
    EXPECT_EQ(term.cell(0, 0).fg, 1);
    EXPECT_EQ(term.cell(0, 0).bg, 4);
    EXPECT_EQ(term.cell(1, 0).ch, U'漢');
    EXPECT_EQ(term.cell(2, 0).ch, 0u);  // the right half
    EXPECT_FALSE(term.cell(3, 0).known) << "skipped by CUF, never drawn";
    EXPECT_EQ(term.cell(4, 0).ch, U'☆');  // ambiguous, one column here
    EXPECT_TRUE(term.cell(5, 0).known == false);
    EXPECT_EQ(term.cell(4, 1).ch, U' ');
    EXPECT_EQ(term.cell(4, 1).bg, 10);
    EXPECT_EQ(term.cell(79, 1).bg, 10);
    EXPECT_FALSE(term.cell(3, 1).known);
    // EL blanks up to the last column but leaves the cursor where CUP put it.
    EXPECT_EQ(term.cursor_column(), 4);
    EXPECT_EQ(term.cursor_row(), 1);
    EXPECT_EQ(term.cursor_shown(), 0);

    // One half of a wide character overwritten: the other half is unknown.
    ASSERT_TRUE(term.feed("\x1b[1;3Hx")) << term.error();
    // CUP counts from 1, so column 3 is cell 2. Its ch of 0 marks a right half, which makes
    // clear_cells forget cell 1 before the x is stored.
    EXPECT_FALSE(term.cell(1, 0).known);
    EXPECT_EQ(term.cell(2, 0).ch, U'x');

    // DL and IL in a scroll region move its rows; those they blank are unknown.
    StrictTerminal rows(COLUMNS, ROWS, Dialect::renderer);
    ASSERT_TRUE(rows.feed("\x1b[H\x1b[0m1\x1b[2;1H2\x1b[3;1H3\x1b[4;1H4\x1b[5;1H5")) << rows.error();
    // The region is rows 1 to 3 counted from 0. DL at row 1 moves 3 and 4 up and leaves row 3
    // unknown. The closing ESC[r is needed, as feed refuses a write that ends with a region set.
    ASSERT_TRUE(rows.feed("\x1b[2;4r\x1b[2;1H\x1b[M\x1b[r")) << rows.error();
    EXPECT_EQ(rows.cell(0, 0).ch, U'1');
    EXPECT_EQ(rows.cell(0, 1).ch, U'3');
    EXPECT_EQ(rows.cell(0, 2).ch, U'4');
    EXPECT_FALSE(rows.cell(0, 3).known);
    EXPECT_EQ(rows.cell(0, 4).ch, U'5') << "below the region";
    EXPECT_EQ(rows.cursor_column(), 0) << "DECSTBM homes the cursor";
    EXPECT_EQ(rows.cursor_row(), 0);
    // The region is now rows 0 to 4, with the cursor on row 1. IL of 2 moves rows 1 and 2 to 3 and
    // 4, so the 5 that was in row 4 is lost.
    ASSERT_TRUE(rows.feed("\x1b[1;5r\x1b[2;1H\x1b[2L\x1b[r")) << rows.error();
    EXPECT_EQ(rows.cell(0, 0).ch, U'1');
    EXPECT_FALSE(rows.cell(0, 1).known);
    EXPECT_FALSE(rows.cell(0, 2).known);
    EXPECT_EQ(rows.cell(0, 3).ch, U'3');
    EXPECT_EQ(rows.cell(0, 4).ch, U'4');

    StrictTerminal wide_ambiguous(COLUMNS, ROWS, Dialect::renderer, {2, 2});
    ASSERT_TRUE(wide_ambiguous.feed("\x1b[H\xe2\x98\x86"));
    EXPECT_EQ(wide_ambiguous.cursor_column(), 2);
}

TEST(StrictTerminal, ConsoleDialectTakesTheConsoleSequencesOnly) {
    StrictTerminal term(COLUMNS, ROWS, Dialect::console);
    // The text needs no cursor placed first, because this dialect returns from print before that
    // check. The empty parameter in the SGR reads as 0.
    EXPECT_TRUE(
        term.feed("text \a\b\t\r\n\x1b[1;;2m\x1b[5;10H\x1b[3A\x1b[7f\x1b[K\x1b[1J\x1b[H\x1b[2J\x1b[?25l"))
        << term.error();
    // The last two are a form feed, which is not among the five control bytes let through, and
    // U+0085, which is well-formed UTF-8 but a C1 control.
    for (const char* refused : {"\x1b[6n", "\x1b[3J", "\x1b[?1049h", "\x1b[1;5r", "\x0c", "\xc2\x85"}) {
        StrictTerminal t(COLUMNS, ROWS, Dialect::console);
        EXPECT_FALSE(t.feed(refused)) << refused;
    }
}

// A frame of random cells: ASCII, half-width kana, kanji and ambiguous
// characters in one cell or two, emoji, controls, combining marks, in any
// colours, reversed or hidden; the cursor anywhere.
DisplayFrame random_frame(std::mt19937& rng) {
    // The kanji and the emoji here get one cell without DISPLAY_WIDE. The terminal would draw them
    // two columns wide, which compare_with_frame rejects, so only the fallback can match.
    const char32_t singles[] = {U'a', U'Z', U' ', U'ｱ', U'☆', U'─', U'é', U'\x9b', U'\u0301', U'😀', U'漢'};
    // The zero-width space can match only as its fallback, since print refuses it.
    const char32_t wides[] = {U'漢', U'字', U'☆', U'─', U'😀', U'Ж', U'\u200b'};
    DisplayFrame f;
    f.columns = COLUMNS;
    f.rows = ROWS;
    f.cells.assign(COLUMNS * ROWS, DisplayCell{});
    std::uniform_int_distribution<int> pick(0, 99), colour(0, 15);
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < COLUMNS; ++column) {
            auto fg = static_cast<uint8_t>(colour(rng)),
                 bg = static_cast<uint8_t>(pick(rng) < 70 ? 0 : colour(rng));
            // The second draw happens only when the first fails, so a cell is reversed in 10% of
            // cases, hidden in 4.5%, and never both.
            uint8_t flags = pick(rng) < 10  ? platform::DISPLAY_REVERSE
                            : pick(rng) < 5 ? platform::DISPLAY_HIDDEN
                                            : 0;
            int p = pick(rng);
            // Of the cells reached, 40% keep the default DisplayCell, 45% get a single character
            // and 15% a wide one.
            if (p < 40) continue;
            // A wide character needs a cell to its right, so the last column takes a single one
            // instead.
            if (p < 85 || column + 1 == COLUMNS) {
                f.at(column, row) = {singles[static_cast<std::size_t>(pick(rng)) % std::size(singles)], '?',
                                     fg, bg, flags};
            } else {
                f.at(column, row) = {wides[static_cast<std::size_t>(pick(rng)) % std::size(wides)], '#', fg,
                                     bg, static_cast<uint8_t>(flags | platform::DISPLAY_WIDE)};
                // Stepping column here fills the right half and keeps the loop from overwriting it
                // with a cell of its own.
                f.at(++column, row) = {0, ' ', fg, bg, flags};
            }
        }
    }
    f.cursor_column = pick(rng) % COLUMNS;
    f.cursor_row = pick(rng) % ROWS;
    f.cursor_visible = pick(rng) < 50;
    return f;
}

TEST(StrictTerminal, AgreesWithARealTerminalOnTheRenderersOutput) {
    // The fixed seed repeats the same frames on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(7);
    platform::Renderer renderer(1);
    // Both terminals live through all the frames, so anything left over from an earlier frame
    // shows up as a difference.
    StrictTerminal term(COLUMNS, ROWS, Dialect::renderer, {1, 2});
    VtermScreen vterm(COLUMNS, ROWS);
    DisplayFrame f = random_frame(rng);
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        // Next frame: some rows from a new random frame, the rest kept.
        // Every other frame a band of rows moves up or down first, as a scroll.
        DisplayFrame g = random_frame(rng);
        if (n % 2 == 1) {
            // The largest bottom is 9 + 5 + 9 = 23, so the band stays on the 25 rows. It has at
            // least 6 rows, more than the largest shift of 3.
            int top = static_cast<int>(rng() % 10), bottom = top + 5 + static_cast<int>(rng() % 10);
            int shift = 1 + static_cast<int>(rng() % 3);
            auto row_at = [&](int row) { return f.cells.begin() + row * COLUMNS; };
            // Source and destination overlap, so moving up copies forwards and moving down
            // backwards. The rows uncovered keep their old content: with top 2, bottom 8 and a
            // shift up of 2, rows 7 and 8 stay as they were.
            if (rng() % 2 == 0)
                std::copy(row_at(top + shift), row_at(bottom + 1), row_at(top));
            else
                std::copy_backward(row_at(top), row_at(bottom + 1 - shift), row_at(bottom + 1));
        }
        // Whole rows are replaced, so a wide character is never parted from its right half.
        for (int row = 0; row < ROWS; ++row)
            if (rng() % 3 == 0) std::copy_n(&g.at(0, row), COLUMNS, &f.at(0, row));
        f.cursor_column = g.cursor_column;
        f.cursor_row = g.cursor_row;
        f.cursor_visible = g.cursor_visible;
        const std::string& out = renderer.render(f);
        vterm.feed(out);
        ASSERT_TRUE(term.feed(out)) << term.error();
        ASSERT_EQ(strict_terminal::compare_with_frame(term, f), "");
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < COLUMNS; ++column) {
                const strict_terminal::Cell& mine = term.cell(column, row);
                VtermScreen::Cell real = vterm.cell(column, row);
                SCOPED_TRACE(testing::Message() << "column " << column << " row " << row);
                ASSERT_TRUE(mine.known);
                EXPECT_EQ(mine.ch, real.ch);
                EXPECT_EQ(mine.bg, real.bg);
                // The foreground of a blank cannot be seen, and a right half has its colour
                // checked through the left one.
                if (mine.ch != U' ' && mine.ch != 0) {
                    EXPECT_EQ(mine.fg, real.fg);
                }
            }
        }
        EXPECT_EQ(term.cursor_column(), vterm.cursor_column());
        EXPECT_EQ(term.cursor_row(), vterm.cursor_row());
        EXPECT_EQ(term.cursor_shown() == 1, vterm.cursor_visible());
    }
}

TEST(StrictTerminal, ComparisonFindsWhatTheTerminalDoesNotShow) {
    DisplayFrame f;
    f.columns = COLUMNS;
    f.rows = ROWS;
    f.cells.assign(COLUMNS * ROWS, DisplayCell{});
    f.at(3, 2) = {U'漢', '#', 7, 0, platform::DISPLAY_WIDE};
    f.at(4, 2) = {0, ' ', 7, 0, 0};
    f.cursor_column = 10;
    f.cursor_row = 4;
    f.cursor_visible = true;
    platform::Renderer renderer;
    StrictTerminal term(COLUMNS, ROWS, Dialect::renderer);
    ASSERT_TRUE(term.feed(renderer.render(f))) << term.error();
    // The unchanged frame must match first. The terminal is not fed again, so each mismatch below
    // comes from the one field changed in the copy.
    ASSERT_EQ(strict_terminal::compare_with_frame(term, f), "");

    DisplayFrame other = f;
    other.at(0, 0).ch = U'x';
    EXPECT_NE(strict_terminal::compare_with_frame(term, other), "");
    other = f;
    other.at(3, 2).bg = 1;
    EXPECT_NE(strict_terminal::compare_with_frame(term, other), "");
    other = f;
    other.cursor_column = 11;
    EXPECT_NE(strict_terminal::compare_with_frame(term, other), "");
    other = f;
    other.cursor_visible = false;
    EXPECT_NE(strict_terminal::compare_with_frame(term, other), "");
    StrictTerminal untouched(COLUMNS, ROWS, Dialect::renderer);
    EXPECT_NE(strict_terminal::compare_with_frame(untouched, f), "") << "nothing drawn yet";
}

}  // namespace
