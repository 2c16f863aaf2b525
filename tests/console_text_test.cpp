// Tests of the text writers on both machines: put_text and print_text,
// term_putc with its scrolling area, fill_cells, move_rows, set_term_margins,
// and the guards that keep every write inside the text buffer. Each case
// paints the screen first and then checks every cell, so a write to a cell
// that should stay is caught as well as a missing one.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/machine.h"
#include "console/term_window.h"
#include "tests/fake_bios.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

namespace {

using Kind = FakeBios::Kind;

// Cells are numbered row * COLUMNS + column throughout these tests, so column 78 of row 2 is cell
// 238. Expected refresh runs use the same numbers.
constexpr int COLUMNS = 80;
// The low byte of the word is the first JIS byte less 0x20 and the high byte is the second JIS
// byte, so 0x2422 becomes 0x2204. The right cell is the same word with 0x80 added to its low byte.
constexpr uint16_t A_LEFT = 0x2204;         // あ (JIS 0x2422) in the PC-98 character plane, left cell
constexpr uint16_t A_RIGHT = 0x2284;        // ... right cell
// In Shift-JIS this character is 0x82 0x9F, and 0x9F is also a valid first half. The cases use it
// to show that a second half is recognised by its place in the text and not by its value.
constexpr uint16_t SMALL_A_LEFT = 0x2104;   // ぁ (JIS 0x2421), left cell
constexpr uint16_t SMALL_A_RIGHT = 0x2184;  // ... right cell

const char* name_of(Kind kind) {
    switch (kind) {
        case Kind::dosv: return "DOS/V";
        case Kind::pc98: return "PC-98";
        case Kind::pc98_hires: return "PC-98 high resolution";
        case Kind::pc98_relocated: return "PC-98 relocated";
    }
    return "?";
}

// The pattern painted before a case: a character by position, an attribute by row.
uint8_t paint_char(int column, int row) { return static_cast<uint8_t>(0x21 + (row * 3 + column) % 0x5E); }
// Rows 0 to 24 get 0x10 to 0x28, none of which is an attribute the cases write (such as 0xE1, 0x06
// or 0x81). A stray write is therefore caught by its attribute even where its character happens to
// equal the painted one.
uint8_t paint_attr(int row) { return static_cast<uint8_t>(0x10 + row); }

// One cell: the character as the machine stores it (DOS/V the byte, PC-98 the word) and the attribute.
struct Cell {
    int column, row;
    // A double-byte character takes two entries on both machines: on DOS/V its two bytes, such as
    // 0x82 and 0xA0, on a PC-98 the left and right words.
    uint16_t ch;
    uint8_t attr;
};

// A refresh call, as the cells it names.
using Span = std::pair<int, int>;  // first cell, count

// A machine of one kind, detected, painted, with its calls forgotten.
class Screen {
public:
    // The order matters: old state is dropped first, then the fake takes on its kind, then
    // detection runs against it. Painting goes straight to the fake's memory, and the snapshot is
    // taken after it, because expect() compares with the painted screen.
    explicit Screen(Kind kind, int last_row = 24) : kind_(kind), last_row_(last_row) {
        // Screen state outlives a single test, including a first half still waiting for its
        // partner, so each machine starts by dropping it.
        reset_screen_state();
        bios.become(kind, last_row);
        detect_machine(bios);
        for (int row = 0; row <= last_row; ++row)
            for (int column = 0; column < COLUMNS; ++column)
                set(column, row, paint_char(column, row), paint_attr(row));
        before_ = cells();
        // Calls made during detection must not count, or the tests that expect an empty or exact
        // list of calls would fail.
        bios.calls.clear();
    }
    // A destructor body runs before the members are destroyed, so the state is reset while the
    // bios given to detect_machine still exists.
    ~Screen() { reset_screen_state(); }
    // A copy would hold a second FakeBios that detect_machine was never given, and its checks
    // would read the wrong memory.
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool dosv() const { return kind_ == Kind::dosv; }

    uint16_t ch(int column, int row) const {
        int cell = row * COLUMNS + column;
        return dosv() ? bios.dosv_char(cell) : bios.pc98_char(cell);
    }
    uint8_t attr(int column, int row) const {
        int cell = row * COLUMNS + column;
        return dosv() ? bios.dosv_attr(cell) : bios.pc98_attr(cell);
    }
    // On DOS/V a cell holds one byte, so the character is cut to its low byte. A PC-98 cell takes
    // the whole word.
    void set(int column, int row, uint16_t c, uint8_t a) {
        int cell = row * COLUMNS + column;
        if (dosv())
            bios.set_dosv_cell(cell, static_cast<uint8_t>(c), a);
        else
            bios.set_pc98_cell(cell, c, a);
    }

    // Every cell of the screen, row by row.
    std::vector<Cell> cells() const {
        // The row by row order is a rule, not a convenience: expect_against finds a cell in this
        // list at index row * COLUMNS + column.
        std::vector<Cell> all;
        for (int row = 0; row <= last_row_; ++row)
            for (int column = 0; column < COLUMNS; ++column)
                all.push_back({column, row, ch(column, row), attr(column, row)});
        return all;
    }

    // Checks that the cells listed hold what they say and all others are as painted.
    void expect(const std::vector<Cell>& changed) const { expect_against(before_, changed); }

    // Checks that the cells listed hold what they say and all others are as in `base`.
    void expect_against(const std::vector<Cell>& base, const std::vector<Cell>& changed) const {
        // Starts from the base and overwrites the listed cells. When a cell is listed twice the
        // later entry wins, which the scrolling test uses to lay its exceptions over a plain
        // scroll.
        std::vector<Cell> want = base;
        // The index is not range checked, so a listed cell has to lie on the screen: column 0 to
        // 79 and a row the base covers.
        for (const Cell& c : changed) want[static_cast<std::size_t>(c.row * COLUMNS + c.column)] = c;
        for (const Cell& w : want) {
            // Character and attribute must both match. Each wrong cell adds a failure of its own
            // without ending the test, so one run shows the whole pattern of a misplaced write.
            if (ch(w.column, w.row) == w.ch && attr(w.column, w.row) == w.attr) continue;
            ADD_FAILURE() << "cell (" << w.column << ", " << w.row << ") holds " << std::hex
                          << ch(w.column, w.row) << "/" << int{attr(w.column, w.row)} << ", expected " << w.ch
                          << "/" << int{w.attr};
        }
    }

    // The DOS/V refresh calls, as runs of cells.
    std::vector<Span> refreshes() const {
        std::vector<Span> runs;
        // DI is a byte offset into the shadow buffer with two bytes to a cell, while CX already
        // counts cells. With DI 820 bytes past the start of the buffer and CX 1, the run is {410,
        // 1}, which is column 10 of row 5.
        for (const platform::Registers& r : bios.calls_of(0x10, 0xFF))
            runs.push_back({(r.di - bios.shadow_offset) / 2, r.cx});
        return runs;
    }

    // The number of PC-98 refresh calls (INT 18h AH=26h).
    std::size_t pc98_refreshes() const { return bios.calls_of(0x18, 0x26).size(); }

    // The cursor position, read back through the table.
    std::pair<int, int> cursor() const {
        // Starts at -1, a position no case expects, so a get_cursor that fills in nothing cannot
        // pass for the top left corner.
        int16_t column = -1, row = -1;
        screen_ops.get_cursor(&column, &row);
        return {column, row};
    }

    FakeMachine machine;
    FakeBios bios;

private:
    Kind kind_;
    int last_row_;
    std::vector<Cell> before_;
};

// A TermWindow with one row above the area and three below it.
TermWindow window_at(int column, int row) {
    // With the last row at 24, a top of 1 and a bottom of 3 make rows 1 to 21 the scrolling area.
    // Both fields count rows kept outside the area; bottom is not a row number.
    TermWindow w;
    w.top = 1;
    w.bottom = 3;
    w.col = static_cast<int16_t>(column);
    w.row = static_cast<int16_t>(row);
    return w;
}

void put_bytes(TermWindow& w, const std::string& bytes) {
    // Where char is signed, 0x82 would be a negative value. The cast hands term_putc the byte 0x82
    // itself.
    for (char b : bytes) screen_ops.term_putc(w, static_cast<uint8_t>(b));
}

TEST(ConsolePutText, OnlyTheStartingCellIsTestedAgainstTheLastRow) {
    struct Case {
        int column, row, result;
    };
    // What counts is the cell, not the row argument. Column 85 of row 23 is cell 1925, column 5 of
    // row 24, and is accepted; column 80 of row 24 is cell 2000, the first one of row 25, and is
    // refused.
    const Case cases[] = {{0, 24, 1}, {79, 24, 1}, {85, 23, 1}, {0, 25, 0}, {80, 24, 0}, {0, 26, 0}};
    for (Kind kind : {Kind::dosv, Kind::pc98}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << name_of(kind) << " (" << c.column << ", " << c.row << ")");
            Screen s(kind);
            EXPECT_EQ(
                screen_ops.put_text(0, static_cast<int16_t>(c.column), static_cast<int16_t>(c.row), "a"),
                c.result);
            // Folds a column past 79 back into the screen, so {85, 23} is looked for at column 5
            // of row 24.
            int cell = c.row * COLUMNS + c.column;
            if (c.result == 1) {
                s.expect({{cell % COLUMNS, cell / COLUMNS, 'a', 0xE1}});
                if (s.dosv()) {
                    EXPECT_EQ(s.refreshes(), (std::vector<Span>{{cell, 1}}));
                }
            } else {
                s.expect({});
                if (s.dosv()) {
                    EXPECT_TRUE(s.refreshes().empty());
                }
            }
        }
    }
}

TEST(ConsolePutText, DoubleByteCharacterNeverStartsInTheLastColumn) {
    struct Case {
        Kind kind;
        const char* name;
        int column;
        const char* text;
        std::vector<Cell> cells;
        std::vector<Span> refreshes;  // DOS/V
    };
    // The machines differ in the blank left in column 79: attribute 0 on DOS/V, the current
    // attribute on a PC-98. The DOS/V refresh is a single run that includes this blank, so "aあ"
    // from column 78 gives four cells from 238 on. In "ぁぁ" from column 77 the 0x9F in column 78
    // closes the first character, and the second 0x82 is the half that has to move.
    const Case cases[] = {
        {Kind::dosv,
         "wrapped behind a blank of attribute 0",
         78,
         "aあ"_sj,
         {{78, 2, 'a', 0x06}, {79, 2, 0x20, 0x00}, {0, 3, 0x82, 0x06}, {1, 3, 0xA0, 0x06}},
         {{2 * 80 + 78, 4}}},
        {Kind::pc98,
         "wrapped behind a blank of the current attribute",
         78,
         "aあ"_sj,
         {{78, 2, 'a', 0xC1}, {79, 2, 0x0020, 0xC1}, {0, 3, A_LEFT, 0xC1}, {1, 3, A_RIGHT, 0xC1}},
         {}},
        {Kind::dosv,
         "fits in the last two columns",
         78,
         "あ"_sj,
         {{78, 2, 0x82, 0x06}, {79, 2, 0xA0, 0x06}},
         {{238, 2}}},
        {Kind::pc98,
         "fits in the last two columns",
         78,
         "あ"_sj,
         {{78, 2, A_LEFT, 0xC1}, {79, 2, A_RIGHT, 0xC1}},
         {}},
        {Kind::dosv,
         "a second half in the first-half range stays in the last column",
         78,
         "ぁ"_sj,
         {{78, 2, 0x82, 0x06}, {79, 2, 0x9F, 0x06}},
         {{238, 2}}},
        {Kind::pc98,
         "a second half in the first-half range stays in the last column",
         78,
         "ぁ"_sj,
         {{78, 2, SMALL_A_LEFT, 0xC1}, {79, 2, SMALL_A_RIGHT, 0xC1}},
         {}},
        {Kind::dosv,
         "after a whole character a first half in the last column moves on",
         77,
         "ぁぁ"_sj,
         {{77, 2, 0x82, 0x06},
          {78, 2, 0x9F, 0x06},
          {79, 2, 0x20, 0x00},
          {0, 3, 0x82, 0x06},
          {1, 3, 0x9F, 0x06}},
         {{237, 5}}},
        {Kind::dosv, "half-width kana is one cell", 79, "ｱ"_sj, {{79, 2, 0xB1, 0x06}}, {{239, 1}}},
        {Kind::pc98, "half-width kana is one cell", 79, "ｱ"_sj, {{79, 2, 0x00B1, 0xC1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << name_of(c.kind) << ": " << c.name);
        Screen s(c.kind);
        // Colour 6 becomes attribute 0x06 on DOS/V and 0xC1 on a PC-98. Both differ from the
        // starting 0xE1, so text drawn in a stale colour is caught. It has to follow the
        // construction of Screen, which resets the state.
        set_color(6, 0);
        EXPECT_EQ(screen_ops.put_text(0, static_cast<int16_t>(c.column), 2, c.text), 1);
        s.expect(c.cells);
        if (s.dosv()) {
            EXPECT_EQ(s.refreshes(), c.refreshes);
        }
    }
}

TEST(ConsolePutText, ControlBytesAndTheCursorBehindTheText) {
    struct Case {
        Kind kind;
        const char* name;
        int column, row;
        const char* text;
        std::vector<Cell> cells;
        std::pair<int, int> cursor;
    };
    const uint8_t at = 0xE1;  // current_attr at start, on both machines
    // DOS/V stores CR and TAB as ordinary cells, while a PC-98 obeys CR, LF and TAB and skips
    // other control codes. TAB fills with blanks up to the next multiple of 4: one from column 3,
    // but four from column 4, since a stop moves on to the next one. The expected cursor is the
    // cell behind the last one written, so text ending in column 79 of row 5 leaves it at column 0
    // of row 6.
    const Case cases[] = {
        {Kind::dosv,
         "every byte is a cell",
         5,
         0,
         "a\rb\t",
         {{5, 0, 'a', at}, {6, 0, 0x0D, at}, {7, 0, 'b', at}, {8, 0, 0x09, at}},
         {9, 0}},
        {Kind::dosv, "end of the row", 78, 5, "ab", {{78, 5, 'a', at}, {79, 5, 'b', at}}, {0, 6}},
        {Kind::dosv,
         "behind a wrapped character",
         78,
         5,
         "aあ"_sj,
         {{78, 5, 'a', at}, {79, 5, 0x20, 0x00}, {0, 6, 0x82, at}, {1, 6, 0xA0, at}},
         {2, 6}},
        {Kind::pc98, "CR to column 0", 5, 0, "a\rb", {{5, 0, 'a', at}, {0, 0, 'b', at}}, {1, 0}},
        {Kind::pc98,
         "LF one row down, same column",
         10,
         2,
         "ab\ncd",
         {{10, 2, 'a', at}, {11, 2, 'b', at}, {12, 3, 'c', at}, {13, 3, 'd', at}},
         {14, 3}},
        {Kind::pc98,
         "other control codes write nothing",
         5,
         0,
         "a\ab",
         {{5, 0, 'a', at}, {6, 0, 'b', at}},
         {7, 0}},
        {Kind::pc98,
         "TAB at column 0: four blanks",
         0,
         1,
         "\tx",
         {{0, 1, 0x20, at}, {1, 1, 0x20, at}, {2, 1, 0x20, at}, {3, 1, 0x20, at}, {4, 1, 'x', at}},
         {5, 1}},
        {Kind::pc98, "TAB at column 3: one blank", 3, 1, "\tx", {{3, 1, 0x20, at}, {4, 1, 'x', at}}, {5, 1}},
        {Kind::pc98,
         "TAB on a stop: four blanks",
         4,
         1,
         "\tx",
         {{4, 1, 0x20, at}, {5, 1, 0x20, at}, {6, 1, 0x20, at}, {7, 1, 0x20, at}, {8, 1, 'x', at}},
         {9, 1}},
        {Kind::pc98, "end of the row", 78, 5, "ab", {{78, 5, 'a', at}, {79, 5, 'b', at}}, {0, 6}},
        {Kind::pc98,
         "behind a wrapped character",
         78,
         5,
         "aあ"_sj,
         {{78, 5, 'a', at}, {79, 5, 0x20, at}, {0, 6, A_LEFT, at}, {1, 6, A_RIGHT, at}},
         {2, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << name_of(c.kind) << ": " << c.name);
        Screen s(c.kind);
        // The first argument, 1, asks for the cursor to follow the text; the tests of cells alone
        // pass 0.
        EXPECT_EQ(screen_ops.put_text(1, static_cast<int16_t>(c.column), static_cast<int16_t>(c.row), c.text),
                  1);
        s.expect(c.cells);
        EXPECT_EQ(s.cursor(), c.cursor);
    }
}

TEST(ConsolePutText, CursorStaysWithoutTheFlag) {
    for (Kind kind : {Kind::dosv, Kind::pc98}) {
        SCOPED_TRACE(name_of(kind));
        Screen s(kind);
        screen_ops.put_text(0, 10, 5, "abc");
        // These are the calls that place the cursor: INT 10h AH=02h on DOS/V and INT 18h AH=13h on
        // a PC-98. Screen cleared the list after painting, so anything found here would come from
        // put_text.
        EXPECT_TRUE(s.bios.calls_of(s.dosv() ? 0x10 : 0x18, s.dosv() ? 0x02 : 0x13).empty());
    }
}

TEST(ConsolePutText, Pc98LoneFirstHalfAtTheEndStopsAtTheTerminator) {
    Screen s(Kind::pc98);
    std::string text = "a\x82";  // on the heap: reading past the terminator would be caught
    EXPECT_EQ(screen_ops.put_text(1, 0, 0, text.c_str()), 1);
    // The unpaired 0x82 still takes one cell, stored in the high byte of the word with a low byte
    // of zero, and the cursor moves past it to column 2.
    s.expect({{0, 0, 'a', 0xE1}, {1, 0, 0x8200, 0xE1}});
    EXPECT_EQ(s.cursor(), (std::pair<int, int>{2, 0}));
}

TEST(ConsolePrintText, FormatsThenWritesAsPutText) {
    for (Kind kind : {Kind::dosv, Kind::pc98}) {
        SCOPED_TRACE(name_of(kind));
        Screen s(kind);
        const uint8_t a = 0xE1;
        EXPECT_EQ(screen_ops.print_text(0, 3, 1, "%d:%s", 12, "ab"), 1);
        s.expect({{3, 1, '1', a}, {4, 1, '2', a}, {5, 1, ':', a}, {6, 1, 'a', a}, {7, 1, 'b', a}});
        // Row 25 starts at cell 2000, behind the screen, so the call is refused with 0 as put_text
        // does, and the text of the first call must still stand.
        EXPECT_EQ(screen_ops.print_text(0, 0, 25, "%d", 7), 0);
        s.expect({{3, 1, '1', a}, {4, 1, '2', a}, {5, 1, ':', a}, {6, 1, 'a', a}, {7, 1, 'b', a}});
    }
}

TEST(ConsolePrintText, TextLongerThanTheFormatBufferIsCut) {
    for (Kind kind : {Kind::dosv, Kind::pc98}) {
        SCOPED_TRACE(name_of(kind));
        Screen s(kind);
        const uint8_t a = 0xE1;
        // The format pads "x" to 300 characters with 299 blanks in front. The cut comes after 257
        // characters, so the x is lost and blanks fill rows 0 to 2 and the first 17 cells of row
        // 3.
        EXPECT_EQ(screen_ops.print_text(0, 0, 0, "%300s", "x"), 1);
        std::vector<Cell> written;
        for (int cell = 0; cell < 257; ++cell) written.push_back({cell % COLUMNS, cell / COLUMNS, 0x20, a});
        s.expect(written);
        if (s.dosv()) {
            EXPECT_EQ(s.refreshes(), (std::vector<Span>{{0, 257}}));
        }
    }
}

// DOS/V writes a first half as soon as it arrives but refreshes only once the second has come. A
// PC-98 holds the first half back and writes nothing until the next byte shows whether the two
// make a pair.
TEST(ConsoleTermPutc, BytesInsideTheArea) {
    struct Case {
        Kind kind;
        const char* name;
        int column, row;
        std::string bytes;
        std::pair<int, int> end;  // column, row
        std::vector<Cell> cells;
        std::vector<Span> refreshes;  // DOS/V
    };
    const uint8_t g = 0x02;   // DOS/V green
    const uint8_t pg = 0x81;  // PC-98 green
    // A DOS/V refresh runs from column 0 of the row to the last cell touched: a byte in column 10
    // of row 5 gives {400, 11}. A line feed refreshes the new row as far as the old column, hence
    // {480, 11}, although the window column becomes 0. On a PC-98 a first half without a partner
    // becomes one cell, 0x0082, and the byte behind it is then handled by itself, so "\x82!" fills
    // columns 10 and 11.
    const Case cases[] = {
        {Kind::dosv, "plain byte", 10, 5, "x", {11, 5}, {{10, 5, 'x', g}}, {{400, 11}}},
        {Kind::dosv, "byte in the last column", 79, 5, "x", {0, 6}, {{79, 5, 'x', g}}, {{400, 80}}},
        {Kind::dosv,
         "CR at column 10 leaves the mark",
         10,
         5,
         "\r",
         {0, 5},
         {{10, 5, 0x1B, 0x0B}},
         {{400, 11}}},
        {Kind::dosv, "LF to column 0 of the next row", 10, 5, "\n", {0, 6}, {}, {{480, 11}}},
        {Kind::dosv, "CR LF", 10, 5, "\r\n", {0, 6}, {{10, 5, 0x1B, 0x0B}}, {{400, 11}, {480, 1}}},
        {Kind::dosv,
         "double-byte character",
         10,
         5,
         "あ"_sj,
         {12, 5},
         {{10, 5, 0x82, g}, {11, 5, 0xA0, g}},
         {{400, 12}}},
        {Kind::dosv,
         "double-byte first half in column 79",
         79,
         3,
         "あ"_sj,
         {2, 4},
         {{79, 3, 0x20, 0x00}, {0, 4, 0x82, g}, {1, 4, 0xA0, g}},
         {{320, 2}}},
        {Kind::dosv,
         "second half in the first-half range is drawn at once",
         10,
         5,
         "中"_sj,
         {12, 5},
         {{10, 5, 0x92, g}, {11, 5, 0x86, g}},
         {{400, 12}}},
        {Kind::dosv,
         "second half in the first-half range stays in column 79",
         78,
         5,
         "ぁ"_sj,
         {0, 6},
         {{78, 5, 0x82, g}, {79, 5, 0x9F, g}},
         {{400, 80}}},
        {Kind::dosv,
         "after a whole character a first half in column 79 moves on",
         77,
         5,
         "ぁぁ"_sj,
         {2, 6},
         {{77, 5, 0x82, g}, {78, 5, 0x9F, g}, {79, 5, 0x20, 0x00}, {0, 6, 0x82, g}, {1, 6, 0x9F, g}},
         {{400, 79}, {480, 2}}},
        {Kind::dosv,
         "CR after a first half is a line end",
         10,
         5,
         "\x82\r\x82\x9F",
         {2, 5},
         {{10, 5, 0x82, g}, {11, 5, 0x1B, 0x0B}, {0, 5, 0x82, g}, {1, 5, 0x9F, g}},
         {{400, 12}, {400, 2}}},
        {Kind::pc98, "plain byte", 10, 5, "x", {11, 5}, {{10, 5, 'x', pg}}, {}},
        {Kind::pc98, "lead byte waits for its second half", 10, 5, "\x82", {10, 5}, {}, {}},
        {Kind::pc98, "pair", 10, 5, "あ"_sj, {12, 5}, {{10, 5, A_LEFT, pg}, {11, 5, A_RIGHT, pg}}, {}},
        {Kind::pc98,
         "pair in column 79 moves to the next row",
         79,
         3,
         "あ"_sj,
         {2, 4},
         {{79, 3, 0x20, pg}, {0, 4, A_LEFT, pg}, {1, 4, A_RIGHT, pg}},
         {}},
        {Kind::pc98,
         "pair in column 78 fits",
         78,
         3,
         "あ"_sj,
         {0, 4},
         {{78, 3, A_LEFT, pg}, {79, 3, A_RIGHT, pg}},
         {}},
        {Kind::pc98,
         "a lead byte after a lead byte is its second half",
         10,
         5,
         "\x81\x82",
         {12, 5},
         {{10, 5, 0x6201, pg}, {11, 5, 0x6281, pg}},
         {}},
        {Kind::pc98,
         "lone lead byte before a line end: one placeholder, then CR LF",
         10,
         5,
         "\x82\r\n",
         {0, 6},
         {{10, 5, 0x0082, pg}},
         {}},
        {Kind::pc98,
         "lone lead byte before a byte that is no second half",
         10,
         5,
         "\x82!",
         {12, 5},
         {{10, 5, 0x0082, pg}, {11, 5, '!', pg}},
         {}},
        {Kind::pc98,
         "lone lead byte in column 79 takes that cell only",
         79,
         3,
         "\x82\t",
         {4, 4},
         {{79, 3, 0x0082, pg}, {0, 4, 0x20, pg}, {1, 4, 0x20, pg}, {2, 4, 0x20, pg}, {3, 4, 0x20, pg}},
         {}},
        {Kind::pc98, "CR to column 0", 10, 5, "\r", {0, 5}, {}, {}},
        {Kind::pc98, "LF keeps the column", 10, 5, "\n", {10, 6}, {}, {}},
        {Kind::pc98,
         "TAB at column 0",
         0,
         5,
         "\t",
         {4, 5},
         {{0, 5, 0x20, pg}, {1, 5, 0x20, pg}, {2, 5, 0x20, pg}, {3, 5, 0x20, pg}},
         {}},
        {Kind::pc98, "TAB at column 3", 3, 5, "\t", {4, 5}, {{3, 5, 0x20, pg}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << name_of(c.kind) << ": " << c.name);
        Screen s(c.kind);
        // Colour 2 gives the attributes g and pg above.
        set_color(2, 0);
        TermWindow w = window_at(c.column, c.row);
        put_bytes(w, c.bytes);
        EXPECT_EQ((std::pair<int, int>{w.col, w.row}), c.end);
        // Output moves only the position; the limits of the area stay as the caller set them.
        EXPECT_EQ(w.top, 1);
        EXPECT_EQ(w.bottom, 3);
        s.expect(c.cells);
        if (s.dosv()) {
            EXPECT_EQ(s.refreshes(), c.refreshes);
        }
    }
}

TEST(ConsoleTermPutc, Pc98PendingLeadByteWritesNothingUntilItsPartnerComes) {
    Screen s(Kind::pc98);
    TermWindow w = window_at(10, 5);
    screen_ops.term_putc(w, 0x82);
    s.expect({});
    // The column must not move yet, because the held half may still have to go to the next row
    // together with its partner.
    EXPECT_EQ(w.col, 10);
    TermWindow other = window_at(30, 7);  // the pending half goes to whichever window comes next
    screen_ops.term_putc(other, 0xA0);
    // The held half belongs to the shared screen state and not to a window: 0x82 sent through the
    // first window and 0xA0 through the second make one character at the second window's position.
    s.expect({{30, 7, A_LEFT, 0xE1}, {31, 7, A_RIGHT, 0xE1}});
    EXPECT_EQ(other.col, 32);
}

TEST(ConsoleTermPutc, AHeldHalfIsForgottenWithTheScreenState) {
    for (Kind kind : {Kind::dosv, Kind::pc98}) {
        SCOPED_TRACE(name_of(kind));
        {
            // The inner block ends this machine with 0x82 still waiting. If that half survived,
            // the 0x9F sent below would complete 0x829F: a PC-98 would draw the pair at once, and
            // DOS/V would leave 0x9F in column 79 as a second half.
            Screen before(kind);
            TermWindow w = window_at(10, 5);
            screen_ops.term_putc(w, 0x82);
        }
        Screen s(kind);
        TermWindow w = window_at(79, 5);
        screen_ops.term_putc(w, 0x9F);  // a first half again: DOS/V moves it on, PC-98 holds it
        if (s.dosv())
            s.expect({{79, 5, 0x20, 0x00}, {0, 6, 0x9F, 0xE1}});
        else
            s.expect({});
    }
}

TEST(ConsoleTermPutc, LeavingTheAreaScrollsItByOneRow) {
    struct Case {
        Kind kind;
        const char* name;
        int column;
        std::string bytes;
        int end_column;
        std::vector<Cell> extra;      // cells of rows 20 and 21 that differ from the plain scroll
        std::vector<Span> refreshes;  // DOS/V
    };
    const uint8_t r = 0x04;   // DOS/V red
    const uint8_t pr = 0x41;  // PC-98 red
    // Rows 1 to 21 are 21 rows, so a refresh of the scrolled area is {80, 1680}: it starts at cell
    // 80 and leaves row 0 alone.
    const int area = 21 * 80;
    // The refresh order shows when the scroll happens. A byte in the last cell is drawn first
    // ({1680, 80}) and then scrolled up to row 20. A double-byte character that does not fit
    // scrolls first and is then drawn on the cleared row ({1680, 2}). A line feed refreshes part
    // of row 22, just below the area, before the area itself.
    const Case cases[] = {
        {Kind::dosv, "byte in the last cell", 79, "z", 0, {{79, 20, 'z', r}}, {{1680, 80}, {80, area}}},
        {Kind::dosv, "line feed on the last row", 10, "\n", 0, {}, {{1760, 11}, {80, area}}},
        {Kind::dosv,
         "double-byte first half in the last cell",
         79,
         "あ"_sj,
         2,
         {{79, 20, 0x20, 0x00}, {0, 21, 0x82, r}, {1, 21, 0xA0, r}},
         {{80, area}, {1680, 2}}},
        {Kind::dosv,
         "second half in the first-half range in the last cell",
         78,
         "ぁ"_sj,
         0,
         {{78, 20, 0x82, r}, {79, 20, 0x9F, r}},
         {{1680, 80}, {80, area}}},
        {Kind::pc98, "byte in the last cell", 79, "z", 0, {{79, 20, 'z', pr}}, {}},
        {Kind::pc98, "line feed on the last row", 10, "\n", 0, {}, {}},
        {Kind::pc98,
         "double-byte pair at the last cell",
         79,
         "あ"_sj,
         2,
         {{79, 20, 0x20, pr}, {0, 21, A_LEFT, pr}, {1, 21, A_RIGHT, pr}},
         {}},
        {Kind::pc98, "lone lead byte in the last cell", 79, "\x82\r", 0, {{79, 20, 0x0082, pr}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << name_of(c.kind) << ": " << c.name);
        Screen s(c.kind);
        // Colour 1 gives attributes 0x04 and 0x41. The row cleared by the scroll must not take
        // them: it gets 0x00 on DOS/V and 0xE1 on a PC-98.
        set_color(1, 0);
        TermWindow w = window_at(c.column, 21);
        put_bytes(w, c.bytes);
        EXPECT_EQ(w.col, c.end_column);
        EXPECT_EQ(w.row, 21);

        // Rows 2..21 moved up by one, characters with attributes; row 21 blank; rows 0 and 22..24 as painted.
        std::vector<Cell> scrolled;
        // Row 1 is the top of the area, so its old contents are lost and row 2 takes its place.
        // Row 20 receives what was painted on row 21.
        for (int row = 1; row <= 20; ++row)
            for (int column = 0; column < COLUMNS; ++column)
                scrolled.push_back({column, row, paint_char(column, row + 1), paint_attr(row + 1)});
        for (int column = 0; column < COLUMNS; ++column)
            scrolled.push_back({column, 21, 0x20, s.dosv() ? uint8_t{0x00} : uint8_t{0xE1}});
        // Has to come last, as these entries replace the plain scroll for the same cells.
        scrolled.insert(scrolled.end(), c.extra.begin(), c.extra.end());
        s.expect(scrolled);
        if (s.dosv()) {
            EXPECT_EQ(s.refreshes(), c.refreshes);
        }
        if (!s.dosv()) {
            // Cell 1720 is in the middle of the cleared row, away from the characters some cases
            // draw in its first two columns. attr() gives one byte, so the word is read here to
            // see that its upper half is zero too.
            EXPECT_EQ(s.bios.pc98_attr_word(21 * 80 + 40), 0x00E1);  // clear_attr, the whole word
        }
    }
}

TEST(ConsoleTermPutc, ScrollingAWholeScreenArea) {
    // No rows kept above or below: the area is the screen, and row 0 scrolls away.
    for (Kind kind : {Kind::dosv, Kind::pc98}) {
        SCOPED_TRACE(name_of(kind));
        Screen s(kind);
        TermWindow w;
        // Only the row is set, and top and bottom keep their defaults, so the last row of the area
        // is row 24 and the line feed has to scroll.
        w.row = 24;
        put_bytes(w, "\r\n");
        EXPECT_EQ(w.row, 24);
        EXPECT_EQ(w.col, 0);
        // Column 5 stays clear of the mark that a DOS/V carriage return writes at the cursor, here
        // in column 0.
        EXPECT_EQ(s.ch(5, 0), paint_char(5, 1));
        EXPECT_EQ(s.ch(5, 23), paint_char(5, 24));
        EXPECT_EQ(s.ch(5, 24), 0x20);
    }
}

TEST(ConsoleRefresh, Pc98RelocatedRefreshesAfterTheNamedWrites) {
    struct Case {
        const char* name;
        // A plain function pointer takes lambdas without captures only, which is why the window
        // they share is a static variable.
        void (*op)();
        std::size_t relocated_calls;
    };
    static TermWindow w;
    const Case cases[] = {
        {"put_text", [] { screen_ops.put_text(0, 0, 0, "ab"); }, 1},
        {"put_text refused", [] { screen_ops.put_text(0, 0, 25, "ab"); }, 0},
        {"print_text", [] { screen_ops.print_text(0, 0, 0, "%d", 5); }, 1},
        {"fill_cells", [] { screen_ops.fill_cells(0, 0, '-', 10); }, 1},
        {"term_putc without scroll",
         [] {
             // The window is placed anew in each term_putc case, since the cases and the three
             // kinds share it and earlier output has moved it.
             w = window_at(0, 5);
             screen_ops.term_putc(w, 'x');
         },
         0},
        {"term_putc scrolling",
         [] {
             w = window_at(79, 21);
             screen_ops.term_putc(w, 'x');
         },
         1},
        {"term_putc pair moved down by a scroll",
         [] {
             // Column 79 cannot take the pair, so the area scrolls before the pair is drawn. This
             // scroll is expected to make no refresh call, unlike the one that follows a byte
             // written in the last cell.
             w = window_at(79, 21);
             put_bytes(w, "あ"_sj);
         },
         0},
        {"term_putc lone lead byte scrolling",
         [] {
             // The carriage return shows that 0x82 has no partner. Its placeholder fills the last
             // cell, and that causes the one scroll counted here.
             w = window_at(79, 21);
             put_bytes(w, "\x82\r");
         },
         1},
        {"move_rows", [] { screen_ops.move_rows(1, 12, 5); }, 0},
    };
    for (Kind kind : {Kind::pc98_relocated, Kind::pc98, Kind::pc98_hires}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << name_of(kind) << ": " << c.name);
            Screen s(kind);
            c.op();
            // The plain and high resolution kinds must make no refresh call for any of the
            // operations; the counts in the table hold for the relocated kind alone.
            EXPECT_EQ(s.pc98_refreshes(), kind == Kind::pc98_relocated ? c.relocated_calls : 0u);
        }
    }
}

TEST(ConsoleRefresh, Pc98VariantsWriteIntoTheirOwnVram) {
    for (Kind kind : {Kind::pc98, Kind::pc98_hires, Kind::pc98_relocated}) {
        SCOPED_TRACE(name_of(kind));
        Screen s(kind);
        screen_ops.put_text(0, 4, 0, "q");
        s.expect({{4, 0, 'q', 0xE1}});
    }
}

TEST(ConsoleFillCells, RunsOnIntoTheNextRow) {
    for (Kind kind : {Kind::dosv, Kind::pc98}) {
        SCOPED_TRACE(name_of(kind));
        Screen s(kind);
        // The expected attribute is the one set_color returns, so the same check serves both
        // machines.
        uint8_t a = static_cast<uint8_t>(set_color(2, 0));
        screen_ops.fill_cells(78, 2, '-', 5);
        // Five cells from cell 238 on are the last two of row 2 and the first three of row 3; the
        // count is not cut at the end of the row.
        s.expect({{78, 2, '-', a}, {79, 2, '-', a}, {0, 3, '-', a}, {1, 3, '-', a}, {2, 3, '-', a}});
        if (s.dosv()) {
            EXPECT_EQ(s.refreshes(), (std::vector<Span>{{238, 5}}));
        }
    }
}

TEST(ConsoleMoveRows, MovesWholeRowsOverlapSafe) {
    struct Case {
        int from, to, count, result;
    };
    // In order: a move onto itself, which returns 0 and changes nothing, rows that do not overlap,
    // an overlap moving down, an overlap moving up, and nearly the whole screen. Copying 2 to 4
    // from the first row on would overwrite rows 4 to 6 before they were read; 6 to 3 has the same
    // trouble from the other end.
    const Case cases[] = {{3, 3, 5, 0}, {1, 12, 5, 1}, {2, 4, 5, 1}, {6, 3, 5, 1}, {0, 1, 24, 1}};
    for (Kind kind : {Kind::dosv, Kind::pc98}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << name_of(kind) << ": " << c.from << " -> " << c.to << " x" << c.count);
            Screen s(kind);
            EXPECT_EQ(screen_ops.move_rows(static_cast<int16_t>(c.from), static_cast<int16_t>(c.to),
                                           static_cast<int16_t>(c.count)),
                      c.result);
            std::vector<Cell> moved;
            // A refused move leaves the list empty, so the check then demands the painted screen
            // unchanged.
            for (int row = c.to; c.result == 1 && row < c.to + c.count; ++row) {
                int source = c.from + row - c.to;
                uint8_t a = s.dosv() ? paint_attr(source) : paint_attr(row);  // PC-98: attributes stay
                for (int column = 0; column < COLUMNS; ++column)
                    moved.push_back({column, row, paint_char(column, source), a});
            }
            s.expect(moved);
            if (s.dosv()) {
                std::vector<Span> want;
                // Only the destination is refreshed, as one run: moving five rows from 2 to 4
                // gives {320, 400}.
                if (c.result == 1) want.push_back({c.to * 80, c.count * 80});
                EXPECT_EQ(s.refreshes(), want);
            }
        }
    }
}

TEST(ConsoleMargins, SetTermMarginsComparesWithItsArguments) {
    struct Case {
        const char* name;
        TermWindow before;  // top, bottom, col, row
        // An argument of -1 keeps that limit. A limit that is set also pulls the row into the
        // area: with bottom 8 the last row is 24 - 8 = 16, so row 20 becomes 16. A limit that is
        // kept does not, so row 22 stays below an area ending at 21, and just the screen edges 0
        // and 24 hold.
        int top, bottom;
        TermWindow after;
    };
    // The column stays while the row does (a half-received line goes on
    // where it stopped); a row pulled into the limits starts at column 0.
    const Case cases[] = {
        {"both kept", {1, 3, 7, 10}, -1, -1, {1, 3, 7, 10}},
        {"bottom grows, row inside", {1, 3, 7, 10}, -1, 8, {1, 8, 7, 10}},
        {"bottom grows, row pulled up", {1, 3, 7, 20}, -1, 8, {1, 8, 0, 16}},
        {"top grows, row pushed down", {1, 3, 7, 2}, 5, -1, {5, 3, 0, 5}},
        {"both set", {1, 3, 7, 10}, 4, 20, {4, 20, 0, 4}},
        {"top kept: a row above it stays", {3, 3, 7, 1}, -1, -1, {3, 3, 7, 1}},
        {"bottom kept: a row below the area stays", {1, 3, 7, 22}, -1, -1, {1, 3, 7, 22}},
        {"bottom kept: off the screen, pulled onto the last row", {1, 3, 7, 30}, -1, -1, {1, 3, 0, 24}},
        {"top kept: above the screen, pulled onto row 0", {1, 3, 7, -5}, -1, -1, {1, 3, 0, 0}},
    };
    // The detected screen supplies the last row, 24, that the limits are worked out from. One
    // machine serves all the cases because they check nothing but the window.
    Screen s(Kind::dosv);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TermWindow w = c.before;
        set_term_margins(w, c.top, c.bottom);
        EXPECT_EQ(w.top, c.after.top);
        EXPECT_EQ(w.bottom, c.after.bottom);
        EXPECT_EQ(w.col, c.after.col);
        EXPECT_EQ(w.row, c.after.row);
    }
}

TEST(ConsoleGuards, WindowsOffTheScreenWriteOnIt) {
    struct Case {
        const char* name;
        TermWindow window;  // top, bottom, col, row
    };
    // The extreme values are the ends of the 16-bit range, where adding or subtracting one could
    // wrap round. In the empty area the last row would be 24 - 10 = 14, above the top at 20.
    const Case cases[] = {
        {"everything negative", {-5, -10, -3, -7}},
        {"far below and right", {0, 0, 500, 300}},
        {"extreme values", {32767, -32768, 32767, -32768}},
        {"empty area", {20, 10, 0, 20}},
    };
    // Mixes line ends, a tab and double-byte text. The first x completes the 0x82, as 0x78 is a
    // valid second half; the rest of the 200 run over more than two rows, and the line feeds push
    // on at the bottom.
    const std::string bytes = "ab\r\nc\tあ"_sj + std::string("\x82") + std::string(200, 'x') + "\n\n\n";
    for (Kind kind : {Kind::dosv, Kind::pc98}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << name_of(kind) << ": " << c.name);
            Screen s(kind);
            TermWindow w = c.window;
            for (char b : bytes) {
                screen_ops.term_putc(w, static_cast<uint8_t>(b));
                // Checked after every byte, so a position that leaves the screen for a moment is
                // caught too. ASSERT ends the test at once, before a bad position is used for the
                // next write.
                ASSERT_GE(w.row, 0);
                ASSERT_LE(w.row, 24);
                ASSERT_GE(w.col, 0);
                ASSERT_LT(w.col, 80);
            }
            EXPECT_FALSE(s.bios.bad_refresh);
        }
    }
}

TEST(ConsoleGuards, WritesPastTheBufferAreDropped) {
    for (Kind kind : {Kind::dosv, Kind::pc98}) {
        SCOPED_TRACE(name_of(kind));
        Screen s(kind);
        const uint8_t a = 0xE1;
        // Text running past the last cell: what lies on the screen is written.
        EXPECT_EQ(screen_ops.put_text(0, 70, 24, std::string(40, 'y').c_str()), 1);
        // A start above the screen: the part from cell 0 on is written.
        EXPECT_EQ(screen_ops.put_text(0, 0, -1, std::string(85, 'x').c_str()), 1);
        std::vector<Cell> cells;
        // Row 24, column 70 is cell 1990, so 10 of the 40 characters fit before the end at 2000.
        for (int column = 70; column < 80; ++column) cells.push_back({column, 24, 'y', a});
        // Row -1 starts at cell -80: 80 of the 85 characters fall before cell 0 and five land on
        // the screen.
        for (int column = 0; column < 5; ++column) cells.push_back({column, 0, 'x', a});
        s.expect(cells);
        if (s.dosv()) {
            // The refresh runs are clipped like the writes, so neither names a cell outside the
            // screen.
            EXPECT_EQ(s.refreshes(), (std::vector<Span>{{1990, 10}, {0, 5}}));
        }

        // Counts past either end.
        screen_ops.fill_cells(0, 20, '#', 32767);
        // A negative count writes nothing; cell (0, 3) below must still hold its painted
        // character.
        screen_ops.fill_cells(0, 3, '#', -4);
        for (int column = 0; column < 80; ++column) EXPECT_EQ(s.ch(column, 24), '#');
        EXPECT_EQ(s.ch(0, 3), paint_char(0, 3));
        // Rows past either end: only the rows on the screen move.
        EXPECT_EQ(screen_ops.move_rows(18, 22, 10), 1);
        // Stops at row 23 because row 24 would come from row 20, which the fill above has covered
        // with '#'. Rows 22 and 23 come from the untouched rows 18 and 19.
        for (int row = 22; row <= 23; ++row) EXPECT_EQ(s.ch(7, row), paint_char(7, row - 4));
        screen_ops.move_rows(-5, 2, 10);
        screen_ops.move_rows(2, -3, 10);
        EXPECT_FALSE(s.bios.bad_refresh);
    }
}

TEST(ConsoleGuards, Pc98ScreenTallerThanTheVram) {
    // The VRAM holds 0x1000 cells (51 rows and a part); cells reported beyond it are not written.
    Screen s(Kind::pc98, 24);
    // Makes 255 the last row the machine reports. This comes after Screen has painted, so only
    // rows 0 to 24 are painted and compared.
    s.bios.poke8(0x60, 0x112, 255);
    // Row 200 starts at cell 16000, inside the reported screen but far beyond the 4096 cells of
    // the VRAM. The call is therefore accepted with 1 and yet writes nothing.
    EXPECT_EQ(screen_ops.put_text(0, 0, 200, "abc"), 1);
    s.expect({});
    screen_ops.fill_cells(0, 40, '-', 32767);
    // The fill starts at cell 3200 and must reach the last VRAM cell, 0x0FFF, and stop there. The
    // cell before its start, 3199, was never painted and has to remain 0.
    EXPECT_EQ(s.bios.pc98_char(0x0FFF), '-');
    EXPECT_EQ(s.bios.pc98_char(40 * 80 - 1), 0);
    TermWindow w;
    w.row = 255;
    // 300 characters wrap three times at 80 columns. Each wrap on the last reported row scrolls,
    // so the row stays at 255.
    put_bytes(w, std::string(300, 'z'));
    EXPECT_EQ(w.row, 255);
    EXPECT_EQ(screen_ops.move_rows(0, 40, 100), 1);
}

TEST(ConsoleGuards, DosvShadowBufferStaysInsideItsSegment) {
    // A shadow buffer 0x100 bytes below the end of its segment: only its first 128 cells can be reached.
    FakeMachine machine;
    // Built by hand because the shadow offset has to be set before become and detect_machine,
    // which the constructor of Screen runs straight away.
    FakeBios bios;
    reset_screen_state();
    bios.shadow_offset = 0xFF00;
    bios.become(Kind::dosv);
    detect_machine(bios);
    // From 0xFF00 to the end of the segment are 256 bytes, or 128 cells at two bytes each, so 72
    // of the 200 cells asked for are dropped.
    screen_ops.fill_cells(0, 0, '-', 200);
    EXPECT_EQ(bios.dosv_char(127), '-');
    EXPECT_EQ(bios.dosv_char(128), 0);
    std::vector<platform::Registers> refreshes = bios.calls_of(0x10, 0xFF);
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].di, 0xFF00);
    // The refresh names the cells really written, 128, and not the 200 of the request.
    EXPECT_EQ(refreshes[0].cx, 128);
    // Does what the destructor of Screen does in the other tests, while bios still exists.
    reset_screen_state();
}

TEST(ConsoleGuards, DosvScreenWithoutCellsWritesNothing) {
    Screen s(Kind::dosv);
    // The word at 0040:004A is the BIOS count of text columns. With zero columns the screen has no
    // cells at all, so even a start at cell 0 is refused.
    s.bios.poke16(0x40, 0x4A, 0);
    EXPECT_EQ(screen_ops.put_text(0, 0, 0, "abc"), 0);
    TermWindow w;
    screen_ops.term_putc(w, 'x');
    screen_ops.fill_cells(0, 0, '-', 10);
    // Puts back the width of 80 that the painted screen was laid out with before its cells are
    // compared.
    s.bios.poke16(0x40, 0x4A, 80);
    s.expect({});
}

}  // namespace
