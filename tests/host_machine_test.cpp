// The machine the host plays: BIOS probes and geometry per machine kind, the
// PC-98 text VRAM and the DOS/V shadow buffer decoded into display frames,
// cursor, palette, console output into the cells, memory bounds, and the
// PC-98 function keys: the table service, the bytes keys send, the label line.
#include "machine/host_machine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "machine/host_screen.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

namespace {

using platform::DecodedKey;
using platform::DISPLAY_HIDDEN;
using platform::DISPLAY_REVERSE;
using platform::DISPLAY_WIDE;
using platform::DisplayCell;
using platform::DisplayFrame;
using platform::HostMachine;
using platform::KEY_ALT;
using platform::KEY_CTRL;
using platform::KEY_SHIFT;
using platform::KeyName;
using platform::MachineKind;
using platform::Registers;

// Functions of the BIOS are selected by AH, the high byte of AX, so regs(0x1300) asks for function
// 13h with AL=0. Registers not named are 0. ds_dx is not set here; fkey_service fills it in for
// the one interrupt that takes a buffer.
Registers regs(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0,
               uint16_t di = 0) {
    Registers r;
    r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx, r.es = es, r.di = di;
    return r;
}

// The registers come in by value and interrupt() changes that copy, so the returned set is the
// machine's answer while the caller's own set still holds the question. The probe tests compare
// the two.
Registers call(HostMachine& m, uint8_t number, Registers r) {
    m.interrupt(number, r);
    return r;
}

// Compares the six registers that regs() can set; ds_dx is left out. An interrupt that a machine
// does not answer is recognised by this returning true for question and answer.
bool same(const Registers& a, const Registers& b) {
    return a.ax == b.ax && a.bx == b.bx && a.cx == b.cx && a.dx == b.dx && a.es == b.es && a.di == b.di;
}

// Defined by exclusion: a kind added to MachineKind counts as a PC-98 here until it is named in
// this line.
bool is_pc98(MachineKind k) { return k != MachineKind::dosv && k != MachineKind::dosv_english; }

// Taking a frame also resets changed(), as the tests below check. Several of them call this and
// drop the result just to start from an unchanged state.
DisplayFrame frame_of(HostMachine& m) {
    DisplayFrame f;
    m.frame(f);
    return f;
}

// The characters of a row, right halves of wide ones left out, trailing
// blanks trimmed.
std::u32string row_text(const DisplayFrame& f, int row) {
    // A cell with ch == 0 is the right half of the wide character before it, so a wide character
    // adds one char32_t for two columns.
    std::u32string s;
    for (int col = 0; col < f.columns; ++col)
        if (f.at(col, row).ch != 0) s += f.at(col, row).ch;
    // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
    // the empty string and not an error.
    return s.substr(0, s.find_last_not_of(U' ') + 1);
}

// The characters of count cells from a column on, right halves left out.
std::u32string span_text(const DisplayFrame& f, int row, int column, int count) {
    // Unlike row_text this keeps trailing blanks, and count is in cells, not characters: 11 cells
    // holding six blanks, two wide characters and a blank come back as 9 characters.
    std::u32string s;
    for (int col = column; col < column + count; ++col)
        if (f.at(col, row).ch != 0) s += f.at(col, row).ch;
    return s;
}

// The defaults are a white character on black with no flags. The fallback has no default, so each
// expected cell must state its one-byte substitute.
DisplayCell cell(char32_t ch, char fallback, uint8_t fg = 7, uint8_t bg = 0, uint8_t flags = 0) {
    DisplayCell c;
    c.ch = ch, c.fallback = fallback, c.fg = fg, c.bg = bg, c.flags = flags;
    return c;
}

// What a frame shows for bytes or words that form no displayable character: a question mark with
// reverse toggled. In a cell that is already reversed the toggle cancels out, which is why some
// callers pass flags 0.
DisplayCell placeholder(uint8_t fg = 7, uint8_t flags = DISPLAY_REVERSE) {
    return cell(U'?', '?', fg, 0, flags);
}

// The DOS/V shadow buffer as the logic finds it: through INT 10h AH=FEh.
struct Shadow {
    uint16_t segment, offset;
    // Points into the machine's own buffer and is null if memory() refuses the range. It must not
    // outlive the machine it came from.
    uint8_t* bytes;
};
// The call is given B800:0000, the usual text buffer, and answers in ES:DI with the address to use
// instead. Each cell takes two bytes, character then attribute, so 80x25 asks memory() for 4000
// bytes.
Shadow shadow_of(HostMachine& m, int columns, int rows) {
    Registers r = call(m, 0x10, regs(0xFE00, 0, 0, 0, 0xB800, 0));
    return {r.es, r.di, m.memory(r.es, r.di, static_cast<std::size_t>(columns * rows * 2))};
}

// Places the cursor as the console logic's set_cursor does.
void place_cursor(HostMachine& m, int col, int row) {
    // A PC-98 needs both steps: the two bytes in segment 60h are the position console output
    // starts from, and INT 18h AH=13h moves the visible cursor. DX there is a byte offset into the
    // text VRAM, so column 3 of row 2 is 2 * (2 * 80 + 3) = 326.
    if (is_pc98(m.kind())) {
        m.poke8(0x60, 0x11C, static_cast<uint8_t>(col));
        m.poke8(0x60, 0x110, static_cast<uint8_t>(row));
        call(m, 0x18, regs(0x1300, 0, 0, static_cast<uint16_t>(2 * (row * 80 + col))));
    } else {
        // DH is the row and DL the column, so column 3 of row 2 is 0x0203.
        call(m, 0x10, regs(0x0200, 0, 0, static_cast<uint16_t>(row << 8 | col)));
    }
}

TEST(HostMachineKinds, NamesOfLbnMachine) {
    EXPECT_EQ(platform::machine_kind_from_name("dosv"), MachineKind::dosv);
    EXPECT_EQ(platform::machine_kind_from_name("dosv-english"), MachineKind::dosv_english);
    EXPECT_EQ(platform::machine_kind_from_name("pc98"), MachineKind::pc98);
    EXPECT_EQ(platform::machine_kind_from_name("pc98-hires"), MachineKind::pc98_hires);
    EXPECT_EQ(platform::machine_kind_from_name("pc98-relocated"), MachineKind::pc98_relocated);
    // Names match exactly: case, a trailing blank, a bare prefix and extra characters each make a
    // name unknown, and the answer is then an empty optional rather than a default kind.
    for (const char* bad : {"", "DOSV", "pc-98", "pc98 ", "pc98-", "dosv-english2"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(platform::machine_kind_from_name(bad).has_value());
    }
}

TEST(HostMachineProbes, AnswerAsTheNamedMachine) {
    struct Case {
        MachineKind kind;
        uint16_t flags;     // 0000:0500
        uint8_t mode;       // AT video mode, 0 on a PC-98
        uint16_t segment;   // PC-98 text VRAM
        uint16_t relocate;  // DX from INT 18h AX=2501h, 0: not answered
    };
    // The three PC-98 kinds differ in the flag word and in where the text VRAM lies. Only the
    // relocated one answers the relocation call, and the segment it reports there equals the one
    // its VRAM is served at.
    const Case cases[] = {
        {MachineKind::dosv, 0x0000, 3, 0, 0},
        {MachineKind::dosv_english, 0x0000, 7, 0, 0},
        {MachineKind::pc98, 0x0000, 0, 0xA000, 0},
        {MachineKind::pc98_hires, 0x0800, 0, 0xE000, 0},
        {MachineKind::pc98_relocated, 0x0400, 0, 0xC000, 0xC000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        HostMachine m(c.kind, 80, 25);
        EXPECT_EQ(m.kind(), c.kind);
        EXPECT_EQ(m.peek16(0x0000, 0x0500), c.flags);
        // The word is stored low byte first, so the byte at 0501 is the upper half of the flags:
        // 0x0800 reads as 0x08.
        EXPECT_EQ(m.peek8(0x0000, 0x0501), c.flags >> 8);
        EXPECT_EQ(m.peek8(0x40, 0x49), c.mode);

        // BX, CX and DX carry values of their own so that a machine which does not know the call
        // can be seen to leave each of them alone.
        Registers mode = call(m, 0x10, regs(0x0F00, 0x1234, 0x5678, 0x9ABC));
        Registers shadow = call(m, 0x10, regs(0xFE00, 0, 0, 0, 0xB800, 0));
        Registers relocated = call(m, 0x18, regs(0x2501));
        if (is_pc98(c.kind)) {
            EXPECT_TRUE(same(mode, regs(0x0F00, 0x1234, 0x5678, 0x9ABC)));
            EXPECT_TRUE(same(shadow, regs(0xFE00, 0, 0, 0, 0xB800, 0)));
            EXPECT_EQ(relocated.dx, c.relocate);
            EXPECT_NE(m.memory(c.segment, 0, 0x4000), nullptr);
            // Text VRAM must answer at one segment alone; if a second one were served as well, a
            // program could draw into a buffer that is not its screen.
            for (uint16_t other : {0xA000, 0xC000, 0xE000}) {
                if (other != c.segment) {
                    EXPECT_EQ(m.memory(other, 0, 1), nullptr) << std::hex << other;
                }
            }
            EXPECT_TRUE(same(call(m, 0x16, regs(0x1200)), regs(0x1200)));  // no AT keyboard BIOS
        } else {
            EXPECT_EQ(mode.ah(), 80);
            EXPECT_EQ(mode.al(), c.mode);
            // An answer other than the B800:0000 that was passed in is what tells a program that a
            // shadow buffer exists. B800 itself is then not served at all, so output has to go
            // through the shadow.
            EXPECT_FALSE(shadow.es == 0xB800 && shadow.di == 0);
            EXPECT_NE(m.memory(shadow.es, shadow.di, 80 * 25 * 2), nullptr);
            EXPECT_EQ(m.memory(0xB800, 0, 1), nullptr);
            EXPECT_TRUE(same(relocated, regs(0x2501)));                    // no PC-98 BIOS
            EXPECT_TRUE(same(call(m, 0x18, regs(0x0200)), regs(0x0200)));  // nor its shift state
        }
    }
}

TEST(HostMachineProbes, GeometryFromTheTerminal) {
    struct Case {
        MachineKind kind;
        int terminal_columns, terminal_rows;
        int columns, rows;  // of the machine's screen, label line included
    };
    // An AT screen follows the terminal up to 200 columns by 100 rows, so 300x150 is cut to that.
    // A PC-98 stays at 80x25 whatever the terminal is, even when the terminal has only 24 rows.
    const Case cases[] = {
        {MachineKind::dosv, 80, 25, 80, 25},
        {MachineKind::dosv, 80, 24, 80, 24},
        {MachineKind::dosv, 100, 40, 100, 40},
        {MachineKind::dosv, 300, 150, 200, 100},
        {MachineKind::dosv_english, 132, 50, 132, 50},
        {MachineKind::pc98, 80, 25, 80, 25},
        {MachineKind::pc98, 100, 40, 80, 25},
        {MachineKind::pc98_hires, 80, 24, 80, 25},
        {MachineKind::pc98_relocated, 200, 60, 80, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.kind) << " " << c.terminal_columns << "x" << c.terminal_rows);
        HostMachine m(c.kind, c.terminal_columns, c.terminal_rows);
        int last_row;
        if (is_pc98(c.kind)) {
            last_row = m.peek8(0x60, 0x112);
        } else {
            EXPECT_EQ(m.peek16(0x40, 0x4A), c.columns);
            Registers r = call(m, 0x10, regs(0x1D02));
            // The byte at 0040:0084 and the BX returned by AX=1D02h have to add up to the number
            // of rows. With 25 rows this gives 25 - 2 = 23, the last row above the label line,
            // counted from 0.
            last_row = static_cast<int8_t>(m.peek8(0x40, 0x84)) + r.bx - 2;
            Shadow s = shadow_of(m, c.columns, c.rows);
            EXPECT_NE(s.bytes, nullptr);
            // One byte more than the screen needs is refused, which pins the buffer to exactly
            // columns * rows * 2 bytes.
            EXPECT_EQ(m.memory(s.segment, s.offset, static_cast<std::size_t>(c.columns * c.rows * 2 + 1)),
                      nullptr);
        }
        // Both branches compute the last row that text may use. The row below it, c.rows - 1,
        // belongs to the function-key labels.
        EXPECT_EQ(last_row, c.rows - 2);
        DisplayFrame f = frame_of(m);
        EXPECT_EQ(f.columns, c.columns);
        EXPECT_EQ(f.rows, c.rows);
        EXPECT_EQ(f.cells.size(), static_cast<std::size_t>(c.columns * c.rows));
    }
}

TEST(HostMachineProbes, LbnMachineNamesTheKindAndItsSmallestTerminal) {
    struct Case {
        const char* value;
        MachineKind kind;
        int columns, rows;  // the smallest terminal
    };
    // An unset variable and an empty one both mean dosv. The PC-98 kinds need a terminal of 25
    // rows because their screen does not shrink; the AT kinds accept 24.
    const Case cases[] = {
        {nullptr, MachineKind::dosv, 80, 24},
        {"", MachineKind::dosv, 80, 24},
        {"dosv", MachineKind::dosv, 80, 24},
        {"dosv-english", MachineKind::dosv_english, 80, 24},
        {"pc98", MachineKind::pc98, 80, 25},
        {"pc98-hires", MachineKind::pc98_hires, 80, 25},
        {"pc98-relocated", MachineKind::pc98_relocated, 80, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        FakeMachine machine;
        MachineKind kind{};
        // The result -1 stands for a callback that returned without asking to exit, so kind has
        // been assigned by the time it is compared.
        EXPECT_EQ(exit_code_of([&] { kind = platform::machine_from_env(c.value); }), -1);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(platform::minimum_terminal(kind).columns, c.columns);
        EXPECT_EQ(platform::minimum_terminal(kind).rows, c.rows);
        EXPECT_EQ(machine.console.err, "");
    }
    // A wrong value ends the program with code 1 and a message that quotes the value unchanged,
    // trailing blank included, so the user can see why it did not match.
    for (const char* bad : {"pc98 ", "DOSV", "at"}) {
        FakeMachine machine;
        EXPECT_EQ(exit_code_of([&] { platform::machine_from_env(bad); }), 1) << bad;
        EXPECT_EQ(machine.console.err, "LBN_MACHINE=" + std::string(bad) +
                                           " is not a machine; use dosv, dosv-english, pc98, pc98-hires or "
                                           "pc98-relocated.\n");
    }
}

// The AT machine adds the Num Lock bit 0x20 to whatever state was set, so 0x11 reads back as 0x31.
// The PC-98 returns the state as it was set.
TEST(HostMachineProbes, ShiftStateReportsTheModifiers) {
    HostMachine at(MachineKind::dosv, 80, 25);
    HostMachine pc98(MachineKind::pc98, 80, 25);
    EXPECT_EQ(call(at, 0x16, regs(0x1200)).al(), 0x20);  // Num Lock on
    EXPECT_EQ(call(pc98, 0x18, regs(0x0200)).al(), 0x00);
    at.set_shift_state(0x11);
    pc98.set_shift_state(0x19);
    EXPECT_EQ(call(at, 0x16, regs(0x1200)).al(), 0x31);
    EXPECT_EQ(call(pc98, 0x18, regs(0x0200)).al(), 0x19);
}

using FkeyTable = std::array<uint8_t, HostMachine::FKEY_TABLE_SIZE>;

// INT DCh: CL=0Ch reads the function-key table into buffer, CL=0Dh installs it.
void fkey_service(HostMachine& m, uint8_t cl, uint8_t* buffer, uint16_t ax = 0) {
    // The function number goes into the low byte of CX with CH at 0. AX is a parameter because the
    // service acts only when it is 0.
    Registers r = regs(ax, 0, cl);
    // A host pointer stands in for DS:DX. The service is told no length, so buffer must have room
    // for FKEY_TABLE_SIZE bytes.
    r.ds_dx = buffer;
    m.interrupt(0xDC, r);
}

// The fill shows what the service wrote: bytes that still hold it afterwards were not touched. A
// machine without the service returns the table filled with 0xAA throughout.
FkeyTable read_fkeys(HostMachine& m, uint8_t fill = 0xAA) {
    FkeyTable t;
    t.fill(fill);
    fkey_service(m, 0x0C, t.data());
    return t;
}

TEST(HostMachineProbes, KeyboardKindAndFunctionKeysOnlyOnAPc98) {
    for (MachineKind kind : {MachineKind::dosv, MachineKind::dosv_english, MachineKind::pc98,
                             MachineKind::pc98_hires, MachineKind::pc98_relocated}) {
        SCOPED_TRACE(static_cast<int>(kind));
        HostMachine m(kind, 80, 25);
        // Every register gets a different value so that a stray change is noticed. A PC-98 answers
        // by clearing AX and keeps the other five.
        Registers probe = call(m, 0x1A, regs(0x1200, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555));
        FkeyTable table = read_fkeys(m);
        DisplayFrame f = frame_of(m);
        if (is_pc98(kind)) {
            EXPECT_TRUE(same(probe, regs(0x0000, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555)));
            EXPECT_EQ(table[0], 0xFE);
            EXPECT_EQ(row_text(f, 24),
                      U"       F1     F2     F3     F4      F5     F6     F7     F8      F9     F10");
        } else {
            // the AT has neither service, and the program draws its own label line
            EXPECT_TRUE(same(probe, regs(0x1200, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555)));
            FkeyTable untouched;
            untouched.fill(0xAA);
            EXPECT_EQ(table, untouched);
            // The switch reads as on for an AT too, though nothing is drawn: callers cannot take
            // it as a sign that the host shows a label line.
            EXPECT_TRUE(m.function_key_line_on());
            EXPECT_EQ(row_text(f, 24), U"");
            EXPECT_EQ(m.function_key_bytes({DecodedKey::key, {}, KeyName::f1, 0}), "");
        }
    }
}

class HostMachinePc98 : public testing::Test {
protected:
    HostMachine m{MachineKind::pc98, 80, 25};
    // Members are initialised in the order they are declared, so m has to stay above this line.
    // The pointer covers both halves of the VRAM, characters from 0 and attributes from 0x2000.
    uint8_t* vram = m.memory(0xA000, 0, 0x4000);

    // A cell's character word is stored low byte first, and its attribute sits 0x2000 bytes higher
    // at the same offset. Column 10 of row 10 is offset 2 * 810 = 1620, with the attribute at
    // 0x2000 + 1620.
    void put(int col, int row, uint16_t word, uint8_t attr = 0xE1) {
        std::size_t i = static_cast<std::size_t>(2 * (row * 80 + col));
        vram[i] = static_cast<uint8_t>(word & 0xFF);
        vram[i + 1] = static_cast<uint8_t>(word >> 8);
        vram[0x2000 + i] = attr;
    }
};

TEST_F(HostMachinePc98, StartsBlankWhiteAndVisible) {
    // The loop covers all 0x1000 words of the character half, not just the 2000 cells on the
    // screen. ASSERT stops at the first bad cell instead of reporting thousands.
    for (int cell = 0; cell < 0x1000; ++cell) {
        ASSERT_EQ(vram[2 * cell], 0x20);
        ASSERT_EQ(vram[2 * cell + 1], 0x00);
        ASSERT_EQ(vram[0x2000 + 2 * cell], 0xE1);
    }
    DisplayFrame f = frame_of(m);
    EXPECT_EQ(f.at(0, 0), cell(U' ', ' '));
    EXPECT_EQ(f.at(79, 24), cell(U' ', ' '));
}

TEST_F(HostMachinePc98, CharacterWordsBecomeCells) {
    // 漢 is JIS 0x3441: low byte 0x34 - 0x20, high byte 0x41; bit 7 of the
    // low byte marks the right half.
    const uint16_t kan_left = 0x4114, kan_right = 0x4194;
    const uint16_t a_right = 0x2284;  // あ (JIS 0x2422), right half
    struct Case {
        int col;
        uint16_t word;
        uint8_t attr;
        DisplayCell shown;
    };
    // A wide character is shown only when a left half is followed on the same row by the right
    // half of the same character. Any half that fails this becomes a placeholder one column wide,
    // so the cells after it keep their columns. The line-drawing words are the exception: each
    // half is shown as a narrow line of its own.
    const Case cases[] = {
        {0, 0x0041, 0xE1, cell(U'A', 'A')},
        {1, 0x00B1, 0xE1, cell(U'ｱ', '?')},
        {2, kan_left, 0x41, cell(U'漢', '?', 1, 0, DISPLAY_WIDE)},  // the left cell's attribute
        {3, kan_right, 0x81, cell(0, ' ', 1)},
        {4, kan_left, 0xE1, placeholder()},  // a left half with no right half
        {5, 0x0041, 0xE1, cell(U'A', 'A')},
        {6, kan_right, 0xE1, placeholder()},  // a right half alone
        {7, kan_left, 0xE1, placeholder()},   // halves of two characters
        {8, a_right, 0xE1, placeholder()},
        {9, 0x240C, 0xE1, cell(U'─', '-')},  // 0x86A2, missing from CP932
        {10, 0x248C, 0xE1, cell(U'─', '-')},
        {11, 0x2109, 0xE1, placeholder()},  // JIS row 9: no CP932 character
        {12, 0x2189, 0xE1, placeholder()},
        {13, 0x0001, 0xE5, placeholder(7, 0)},  // a control code; reverse toggled
        {14, 0x0000, 0xE1, cell(U' ', ' ')},
        {15, 0x0080, 0xE1, placeholder()},
        {16, 0x2100, 0xE1, placeholder()},  // JIS 0x2021: outside the set
        {17, 0x2180, 0xE1, placeholder()},
        {79, kan_left, 0xE1, placeholder()},  // no right half on this row
    };
    for (const Case& c : cases) put(c.col, 0, c.word, c.attr);
    // This right half directly follows, in memory, the left half put in column 79 of row 0. Both
    // must still be placeholders, since a pair may not span two rows.
    put(0, 1, kan_right);
    DisplayFrame f = frame_of(m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.col);
        EXPECT_EQ(f.at(c.col, 0), c.shown);
    }
    EXPECT_EQ(f.at(0, 1), placeholder());
}

TEST_F(HostMachinePc98, AttributesGiveColoursAndFlags) {
    struct Case {
        uint8_t attr;
        uint8_t fg;
        uint8_t flags;
    };
    // The top three bits are the colour, in an order different from the frame's: bit 6 gives 1,
    // bit 7 gives 2 and bit 5 gives 4. So 0xC1, with bits 7 and 6 set, is colour 2 + 1 = 3. Bit 2
    // reverses, and bit 0 must be set for the character to be visible: 0x44 is colour 1, reversed
    // and hidden.
    const Case cases[] = {
        {0xE1, 7, 0},
        {0x41, 1, 0},
        {0x81, 2, 0},
        {0xC1, 3, 0},
        {0x21, 4, 0},
        {0x61, 5, 0},
        {0xA1, 6, 0},
        {0x01, 0, 0},
        {0xE5, 7, DISPLAY_REVERSE},
        {0xC5, 3, DISPLAY_REVERSE},
        {0xE0, 7, DISPLAY_HIDDEN},
        {0x44, 1, DISPLAY_REVERSE | DISPLAY_HIDDEN},
    };
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) put(i, 0, 'A', cases[i].attr);
    DisplayFrame f = frame_of(m);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        SCOPED_TRACE(testing::Message() << std::hex << int{cases[i].attr});
        EXPECT_EQ(f.at(i, 0), cell(U'A', 'A', cases[i].fg, 0, cases[i].flags));
    }
}

TEST_F(HostMachinePc98, CursorFollowsTheBios) {
    DisplayFrame f = frame_of(m);
    EXPECT_TRUE(f.cursor_visible);
    // DX is the byte offset 2 * (3 * 80 + 5) = 490, which the frame turns back into column 5, row
    // 3.
    call(m, 0x18, regs(0x1300, 0, 0, 2 * (3 * 80 + 5)));
    f = frame_of(m);
    EXPECT_EQ(f.cursor_column, 5);
    EXPECT_EQ(f.cursor_row, 3);
    EXPECT_TRUE(f.cursor_visible);
    // AH=12h hides the cursor and AH=11h shows it again, leaving its position alone.
    call(m, 0x18, regs(0x1200));
    EXPECT_FALSE(frame_of(m).cursor_visible);
    call(m, 0x18, regs(0x1100));
    EXPECT_TRUE(frame_of(m).cursor_visible);
    // A position outside the screen hides the cursor rather than moving it to the nearest edge.
    // Console output treats such a position differently and clips it.
    call(m, 0x18, regs(0x1300, 0, 0, 0xFFFF));  // beyond the screen
    EXPECT_FALSE(frame_of(m).cursor_visible);
}

TEST_F(HostMachinePc98, ChangedByWritesAndBiosCalls) {
    // Resets the flag, since the checks below each look for one cause of change and need a clean
    // start.
    frame_of(m);
    EXPECT_FALSE(m.changed());
    put(10, 10, 'x');
    EXPECT_TRUE(m.changed());
    frame_of(m);
    EXPECT_FALSE(m.changed());
    // Cell 81 is column 1 of row 1. The character half is unchanged here, so the comparison behind
    // changed() has to include the attribute half.
    vram[0x2000 + 2 * 81] = 0x41;  // an attribute alone
    EXPECT_TRUE(m.changed());
    frame_of(m);
    call(m, 0x18, regs(0x1300, 0, 0, 20));
    EXPECT_TRUE(m.changed());
    frame_of(m);
    call(m, 0x18, regs(0x2600));
    EXPECT_TRUE(m.changed());
}

// A PC-98 with the function-key table as a program installs it: each F-key
// entry 0xFE, its label, 0xFF and a code byte; each editing key 0xFF and a
// code byte.
class HostMachineFunctionKeys : public testing::Test {
protected:
    HostMachine m{MachineKind::pc98, 80, 25};

    static FkeyTable program_table() {
        const char* labels[20] = {
            "環境 "_sj, " F2  ",    "Memb ",    "SOLT ",    "付加 "_sj, "時計 "_sj, "Stxt ",
            "Ext  ",    "定型 "_sj, "終了 "_sj, "ログ "_sj, "F12  ",    "F13  ",    "F14  ",
            "Tset ",    "F16  ",    "F17  ",    "DOS  ",    "F19  ",    "切断 "_sj,
        };
        // Starting from zeros matters: the 0 after each code byte is what ends the bytes a key
        // sends, and it fills the rest of every 16-byte and 6-byte entry.
        FkeyTable t{};
        for (std::size_t key = 0; key < 20; ++key) {
            uint8_t* entry = &t[16 * key];
            entry[0] = 0xFE;
            // Each label is exactly 5 bytes in Shift-JIS, where two wide characters and a blank
            // make 2 + 2 + 1. A label of another length would shift the 0xFF mark or copy the
            // string's terminator.
            std::memcpy(entry + 1, labels[key], 5);
            entry[6] = 0xFF;
            // Keys 0 to 9 are the plain F-keys with codes 0x3B to 0x44; keys 10 to 19 are the
            // shifted ones with codes 0x54 to 0x5D.
            entry[7] = static_cast<uint8_t>(key < 10 ? 0x3B + key : 0x54 + key - 10);
        }
        // The order is that of the table: page up, page down, insert, delete, up, left, right,
        // down, home, end, shifted home. These 11 entries of 6 bytes follow the 20 F-key entries,
        // so the table is 320 + 66 = 386 bytes.
        const uint8_t codes[11] = {0x01, 0x02, 0x52, 0x53, 0x48, 0x4B, 0x4D, 0x50, 0x03, 0x04, 0x05};
        for (std::size_t key = 0; key < 11; ++key) {
            t[320 + 6 * key] = 0xFF;
            t[321 + 6 * key] = codes[key];
        }
        return t;
    }
    // The table is taken by value because the service wants a writable pointer; the copy also
    // shows that the machine keeps its own table after the call, as this one is gone by then.
    void install(FkeyTable t) { fkey_service(m, 0x0D, t.data()); }
    std::string sends(KeyName name, uint8_t modifiers = 0) {
        return m.function_key_bytes({DecodedKey::key, {}, name, modifiers});
    }
};

TEST_F(HostMachineFunctionKeys, TheServiceReadsAndInstallsTheWholeTable) {
    FkeyTable defaults = read_fkeys(m);
    // The first read started from 0xAA and this one from 0x55. Had the service skipped a byte, the
    // two results would differ there.
    EXPECT_EQ(read_fkeys(m, 0x55), defaults);  // every byte written
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&defaults[1]), 5), " F1  ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&defaults[16 * 19 + 1]), 5), "SF10 ");

    // exactly 386 bytes each way: heap buffers of that size, checked by the sanitizer
    FkeyTable program = program_table();
    std::vector<uint8_t> in(program.begin(), program.end());
    fkey_service(m, 0x0D, in.data());
    std::vector<uint8_t> out(HostMachine::FKEY_TABLE_SIZE, 0xAA);
    fkey_service(m, 0x0C, out.data());
    EXPECT_EQ(out, in);

    // other functions, AX not 0, or no buffer: nothing moves
    FkeyTable other = defaults;
    // These calls offer the default table while the program's is installed. If one of them wrongly
    // installed it, the read below would return the defaults; if one wrongly read, other would
    // change.
    for (uint8_t cl : {0x0B, 0x0E, 0x00}) fkey_service(m, cl, other.data());
    fkey_service(m, 0x0D, other.data(), 0x0001);
    fkey_service(m, 0x0D, nullptr);
    fkey_service(m, 0x0C, nullptr);
    EXPECT_EQ(other, defaults);
    EXPECT_EQ(read_fkeys(m), program);
    FkeyTable untouched;
    untouched.fill(0xAA);
    FkeyTable refused = untouched;
    // A read with AX not 0 must leave the buffer as it was, so a caller can tell a refusal from an
    // answer.
    fkey_service(m, 0x0C, refused.data(), 0x0100);
    EXPECT_EQ(refused, untouched);
}

TEST_F(HostMachineFunctionKeys, KeysSendTheBytesOfTheTableInForce) {
    // the stand-in system definitions: F-keys send nothing, editing keys control codes
    EXPECT_EQ(sends(KeyName::f1), "");
    EXPECT_EQ(sends(KeyName::up), "\x0b");
    EXPECT_EQ(sends(KeyName::home, KEY_SHIFT), "\x1a");

    install(program_table());
    struct Case {
        KeyName name;
        uint8_t modifiers;
        std::string bytes;
    };
    // Shift alone selects the second ten F-key entries; Ctrl or Alt on an F-key finds no entry and
    // sends nothing. Editing keys ignore modifiers, except that Home has an entry of its own for
    // Shift. Tab, Enter, Escape and Backspace are not in the table and send their control codes.
    const Case cases[] = {
        {KeyName::f1, 0, "\xff\x3b"},
        {KeyName::f10, 0, "\xff\x44"},
        {KeyName::f1, KEY_SHIFT, "\xff\x54"},
        {KeyName::f10, KEY_SHIFT, "\xff\x5d"},
        {KeyName::f1, KEY_CTRL, ""},  // not in the table
        {KeyName::f5, KEY_ALT | KEY_SHIFT, ""},
        {KeyName::page_up, 0, "\xff\x01"},
        {KeyName::page_down, KEY_SHIFT, "\xff\x02"},
        {KeyName::insert, 0, "\xff\x52"},
        {KeyName::delete_key, 0, "\xff\x53"},
        {KeyName::up, 0, "\xff\x48"},
        {KeyName::left, 0, "\xff\x4b"},
        {KeyName::left, KEY_CTRL, "\xff\x4b"},  // the shift state tells the modifiers
        {KeyName::right, KEY_SHIFT, "\xff\x4d"},
        {KeyName::down, 0, "\xff\x50"},
        {KeyName::home, 0, "\xff\x03"},
        {KeyName::home, KEY_SHIFT, "\xff\x05"},
        {KeyName::home, KEY_CTRL, "\xff\x03"},
        {KeyName::end, 0, "\xff\x04"},
        {KeyName::tab, 0, "\t"},
        {KeyName::tab, KEY_SHIFT, "\t"},
        {KeyName::enter, 0, "\r"},
        {KeyName::escape, 0, "\x1b"},
        {KeyName::backspace, KEY_CTRL, "\b"},
        {KeyName::none, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.name) << " mod " << int{c.modifiers});
        EXPECT_EQ(sends(c.name, c.modifiers), c.bytes);
    }
    // Typed text yields nothing here, so a caller must send the characters of a text key itself.
    EXPECT_EQ(m.function_key_bytes({DecodedKey::text, "a", KeyName::none, 0}), "");
}

TEST_F(HostMachineFunctionKeys, EntriesAreNeverReadPast) {
    // no entry ends in a 0 byte: each key sends its own entry to its end
    FkeyTable t;
    // Filling the table with a run of letters and no 0 byte makes each position recognisable, so a
    // read past an entry would show up as extra letters from the next one.
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>('A' + i % 26);
    t[0] = 0xFE;  // F1: label, then 10 bytes
    t[16] = 'x';  // F2: no label mark, all 16 bytes sent
    install(t);
    auto entry = [&t](std::size_t from, std::size_t length) {
        return std::string(reinterpret_cast<const char*>(&t[from]), length);
    };
    EXPECT_EQ(sends(KeyName::f1), entry(6, 10));
    // With no 0xFE at its start the whole entry counts as bytes to send, the five that are also
    // shown as the label included.
    EXPECT_EQ(sends(KeyName::f2), entry(16, 16));
    // The last F-key entry ends at 320, right where the editing keys begin, so running on would
    // pick up the bytes for page up.
    EXPECT_EQ(sends(KeyName::f10, KEY_SHIFT), entry(16 * 19, 16));
    EXPECT_EQ(sends(KeyName::page_up), entry(320, 6));
    EXPECT_EQ(sends(KeyName::end), entry(320 + 6 * 9, 6));
    EXPECT_EQ(sends(KeyName::home, KEY_SHIFT), entry(380, 6));  // the table's last bytes
    // a label without its mark is the entry's first 5 bytes
    DisplayFrame f = frame_of(m);
    // F2's six cells start at column 12 with a blank. Byte 16 is the 'x' and bytes 17 to 20 are
    // 'A' + 17 to 'A' + 20, which is R, S, T, U.
    EXPECT_EQ(span_text(f, 24, 12, 6), U" xRSTU");
}

TEST_F(HostMachineFunctionKeys, LabelLineShowsTheLabelsWhileSwitchedOn) {
    uint8_t* vram = m.memory(0xA000, 0, 0x4000);
    vram[2 * (24 * 80 + 1)] = 'X';  // what VRAM holds under the label line
    install(program_table());
    // Installing a table counts as a change of the screen because the labels are drawn from it,
    // though no VRAM byte was written.
    EXPECT_TRUE(m.changed());
    DisplayFrame f = frame_of(m);
    EXPECT_FALSE(m.changed());
    EXPECT_EQ(row_text(f, 24),
              U"      環境    F2    Memb   SOLT    付加   時計   Stxt   Ext     定型   終了");
    // Each label takes six cells, a blank and up to five bytes. The gap is one cell, but two after
    // the fourth and the eighth label, so the next starts are 26 + 8 = 34 and 55 + 8 = 63.
    const int columns[10] = {5, 12, 19, 26, 34, 41, 48, 55, 63, 70};
    for (int col = 0; col < 80; ++col) {
        bool label = false;
        for (int start : columns) label = label || (col >= start && col < start + 6);
        SCOPED_TRACE(col);
        EXPECT_EQ(f.at(col, 24).flags & DISPLAY_REVERSE, label ? DISPLAY_REVERSE : 0);
        EXPECT_EQ(f.at(col, 24).fg, 7);
    }
    // The label's own blank is in column 5, so its first wide character takes columns 6 and 7. The
    // right half is reversed as well; otherwise the label would show a gap.
    EXPECT_EQ(f.at(6, 24), cell(U'環', '?', 7, 0, DISPLAY_WIDE | DISPLAY_REVERSE));
    EXPECT_EQ(f.at(7, 24), cell(0, ' ', 7, 0, DISPLAY_REVERSE));

    // The sequence ending in h switches the line off and the one ending in l switches it on. The
    // label line only covers row 24, so the X written to VRAM earlier reappears.
    m.console_write("\x1b[>1h", nullptr);  // off: the VRAM row again
    EXPECT_TRUE(m.changed());
    f = frame_of(m);
    EXPECT_EQ(row_text(f, 24), U" X");
    EXPECT_EQ(f.at(5, 24), cell(U' ', ' '));
    m.console_write("\x1b[>1l", nullptr);
    EXPECT_EQ(span_text(frame_of(m), 24, 0, 11), U"      環境 ");

    // bytes that are no characters are shown as placeholders, never raw
    FkeyTable t = program_table();
    // Four bytes remain before the 0, and a label is set to the right of its six cells, so they
    // take columns 21 to 24 with two blanks before them. 0x81 opens a pair, but 0x20 cannot close
    // one, so it becomes a placeholder and the blank stands alone.
    const uint8_t odd[5] = {0x01, 0x81, 0x20, 0x1B, 0x00};  // ends at the 0 byte
    std::memcpy(&t[16 * 2 + 1], odd, 5);
    // A lead byte in the label's last place must not pair up with the 0xFF mark that follows it in
    // the entry.
    const uint8_t lone_lead[5] = {'a', 'b', 'c', 'd', 0x82};
    std::memcpy(&t[16 * 3 + 1], lone_lead, 5);
    install(t);
    EXPECT_TRUE(m.changed());
    f = frame_of(m);
    const DisplayCell rev_blank = cell(U' ', ' ', 7, 0, DISPLAY_REVERSE);
    EXPECT_EQ(f.at(19, 24), rev_blank);
    EXPECT_EQ(f.at(20, 24), rev_blank);
    // The whole label is drawn reversed, so a placeholder, which toggles reverse, comes out with
    // the flag clear and still stands out.
    EXPECT_EQ(f.at(21, 24), placeholder(7, 0));
    EXPECT_EQ(f.at(22, 24), placeholder(7, 0));
    EXPECT_EQ(f.at(23, 24), rev_blank);
    EXPECT_EQ(f.at(24, 24), placeholder(7, 0));
    EXPECT_EQ(span_text(f, 24, 26, 6), U" abcd?");
    EXPECT_EQ(f.at(31, 24), placeholder(7, 0));
}

class HostMachineDosv : public testing::Test {
protected:
    HostMachine m{MachineKind::dosv, 80, 25};
    // Asks m for its buffer while the fixture is being built, so m must stay declared above it.
    Shadow shadow = shadow_of(m, 80, 25);

    // Writes only to the shadow buffer. Nothing appears in a frame until refresh() is called for
    // those cells.
    void put(int col, int row, uint8_t ch, uint8_t attr = 0x07) {
        std::size_t i = static_cast<std::size_t>(2 * (row * 80 + col));
        shadow.bytes[i] = ch;
        shadow.bytes[i + 1] = attr;
    }
    // ES:DI is the address of the first cell to show, two bytes per cell, and CX counts cells, not
    // bytes.
    void refresh(int first_cell, uint16_t count) {
        call(
            m, 0x10,
            regs(0xFF00, 0, count, 0, shadow.segment, static_cast<uint16_t>(shadow.offset + 2 * first_cell)));
    }
};

TEST_F(HostMachineDosv, ShadowIsShownOnlyWhereRefreshed) {
    put(0, 0, 'A');
    put(1, 0, 'B');
    put(2, 0, 'C');
    put(3, 0, 'D');
    frame_of(m);
    // Bytes written to the shadow do not count as a change, in contrast to a PC-98, where a write
    // to VRAM is seen at once.
    EXPECT_FALSE(m.changed());
    EXPECT_EQ(row_text(frame_of(m), 0), U"");
    refresh(1, 2);
    EXPECT_TRUE(m.changed());
    EXPECT_EQ(row_text(frame_of(m), 0), U" BC");

    put(78, 24, 'y');
    put(79, 24, 'z');
    // The first cell is 79 + 24 * 80 = 1999, the last on the screen, so of 65535 cells just one is
    // shown. The y next to it stays out of sight because it lies before the range.
    refresh(79 + 24 * 80, 0xFFFF);  // runs past the end: clipped
    EXPECT_EQ(row_text(frame_of(m), 24), std::u32string(79, U' ') + U"z");
    // This range starts 16 bytes before the buffer and would run right across it. It is ignored as
    // a whole and not clipped, or the A and D on row 0 would now appear.
    call(m, 0x10,
         regs(0xFF00, 0, 0xFFFF, 0, static_cast<uint16_t>(shadow.segment - 1), 0));  // before the buffer
    call(m, 0x10, regs(0xFF00, 0, 0xFFFF, 0, 0xFFFF, 0xFFFF));                       // beyond it
    EXPECT_EQ(row_text(frame_of(m), 0), U" BC");
    EXPECT_EQ(frame_of(m).at(78, 24).ch, U' ');
}

TEST_F(HostMachineDosv, BytesBecomeCells) {
    struct Case {
        int col;
        uint8_t byte;
        uint8_t attr;
        DisplayCell shown;
    };
    // Attribute 0x0C gives 9 because the colour numbers are reordered: 4 becomes 1, and the bright
    // bit adds 8. A lead byte pairs only with a valid second byte on the same row, and both cells
    // then take the left one's colour. A pair with no displayable character falls back to its
    // single bytes, as with 0xF0 0x40, where the @ is shown by itself.
    const Case cases[] = {
        {0, 0x8A, 0x0C, cell(U'漢', '?', 9, 0, DISPLAY_WIDE)},  // the left cell's attribute
        {1, 0xBF, 0x07, cell(0, ' ', 9)},
        {2, 0x82, 0x07, placeholder()},  // not a pair: the next byte stands alone
        {3, 0x20, 0x07, cell(U' ', ' ')},
        {4, 0x1B, 0x0B, cell(U'←', '<', 14)},  // the mark that term_putc leaves for CR
        {5, 0x00, 0x07, cell(U' ', ' ')},
        {6, 0xB1, 0x07, cell(U'ｱ', '?')},
        {7, 0x7F, 0x07, placeholder()},
        {8, 0x86, 0x07, cell(U'─', '-')},
        {9, 0xA2, 0x07, cell(U'─', '-')},
        {10, 0xFD, 0x07, placeholder()},
        {11, 0x41, 0x07, cell(U'A', 'A')},
        {12, 0xF0, 0x07, placeholder()},  // user-defined character: private use
        {13, 0x40, 0x07, cell(U'@', '@')},
        {79, 0x8A, 0x07, placeholder()},  // no second half on this row
    };
    for (const Case& c : cases) put(c.col, 0, c.byte, c.attr);
    put(0, 1, 0xBF);
    // 160 cells are rows 0 and 1, so the byte placed at the start of row 1 is shown too.
    refresh(0, 160);
    DisplayFrame f = frame_of(m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.col);
        EXPECT_EQ(f.at(c.col, 0), c.shown);
    }
    // The lead byte at the end of row 0 does not claim this byte. Alone, 0xBF is a half-width
    // katakana here, where a lone right half on a PC-98 gives a placeholder.
    EXPECT_EQ(f.at(0, 1), cell(U'ｿ', '?'));
}

// The fallback is for output that cannot show the character itself. Full-width letters and the
// wide space have a plain ASCII equivalent, so they keep it instead of the question mark used for
// kanji.
TEST_F(HostMachineDosv, FullWidthLettersFallBackToAscii) {
    put(0, 0, 0x82);
    put(1, 0, 0x60);  // Ａ
    put(2, 0, 0x81);
    put(3, 0, 0x40);  // ideographic space
    refresh(0, 4);
    DisplayFrame f = frame_of(m);
    EXPECT_EQ(f.at(0, 0), cell(U'Ａ', 'A', 7, 0, DISPLAY_WIDE));
    EXPECT_EQ(f.at(2, 0), cell(U'\u3000', ' ', 7, 0, DISPLAY_WIDE));
}

TEST_F(HostMachineDosv, AttributesAndThePaletteChange) {
    struct Case {
        uint8_t attr;
        uint8_t fg, bg;              // before the palette change
        uint8_t fg_after, bg_after;  // after registers 4 := 0x24, 6 := 0x36
    };
    // The low half of the attribute picks the foreground and the high half the background, both
    // through the palette. 0x47 has background 4, shown as 1 and after the change as 9. 0x1E uses
    // registers 14 and 1, so it stays the same.
    const Case cases[] = {
        {0x07, 7, 0, 7, 0},   {0x0F, 15, 0, 15, 0}, {0x01, 4, 0, 4, 0}, {0x02, 2, 0, 2, 0},
        {0x03, 6, 0, 6, 0},   {0x04, 1, 0, 9, 0},   {0x05, 5, 0, 5, 0}, {0x06, 3, 0, 11, 0},
        {0x0B, 14, 0, 14, 0}, {0x1E, 11, 4, 11, 4}, {0x47, 7, 1, 7, 9}, {0x60, 0, 3, 0, 11},
    };
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) put(i, 0, 'A', cases[i].attr);
    refresh(0, 80);
    DisplayFrame before = frame_of(m);
    // BL is the register and BH its new value: 0x2404 puts 0x24 into register 4. No refresh
    // follows, so the new colours have to reach cells that are already on the screen.
    call(m, 0x10, regs(0x1000, 0x2404));
    call(m, 0x10, regs(0x1000, 0x3606));
    call(m, 0x10, regs(0x1000, 0x3F11));  // the border register: nothing to show
    call(m, 0x10, regs(0x1001, 0x3F07));  // another AL: not a palette register call
    EXPECT_TRUE(m.changed());
    DisplayFrame after = frame_of(m);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        SCOPED_TRACE(testing::Message() << std::hex << int{cases[i].attr});
        EXPECT_EQ(before.at(i, 0), cell(U'A', 'A', cases[i].fg, cases[i].bg));
        EXPECT_EQ(after.at(i, 0), cell(U'A', 'A', cases[i].fg_after, cases[i].bg_after));
    }
}

TEST_F(HostMachineDosv, CursorFollowsTheBios) {
    DisplayFrame f = frame_of(m);
    EXPECT_TRUE(f.cursor_visible);
    // DH is row 4 and DL column 7; AH=03h returns the same pair in DX and the cursor shape in CX.
    call(m, 0x10, regs(0x0200, 0, 0, 0x0407));
    f = frame_of(m);
    EXPECT_EQ(f.cursor_column, 7);
    EXPECT_EQ(f.cursor_row, 4);
    Registers r = call(m, 0x10, regs(0x0300));
    EXPECT_EQ(r.dx, 0x0407);
    EXPECT_EQ(r.cx, 0x0607);
    // The bit 0x20 in CH hides the cursor. The shape is kept and read back as set, so a program
    // can save it and restore it later.
    call(m, 0x10, regs(0x0100, 0, 0x2000));
    EXPECT_FALSE(frame_of(m).cursor_visible);
    EXPECT_EQ(call(m, 0x10, regs(0x0300)).cx, 0x2000);
    call(m, 0x10, regs(0x0100, 0, 0x0607));
    EXPECT_TRUE(frame_of(m).cursor_visible);
    call(m, 0x10, regs(0x0200, 0, 0, 0x04FA));  // column 250
    EXPECT_FALSE(frame_of(m).cursor_visible);
}

// Console output lands in the cells the same way on both machines.
class HostMachineConsole : public testing::TestWithParam<MachineKind> {
protected:
    // GetParam() is already valid while the fixture's members are being built, so every test
    // starts with a fresh machine of its own kind.
    HostMachine m{GetParam(), 80, 25};

    void write(std::string_view text, bool* bell = nullptr) { m.console_write(text, bell); }
    DisplayFrame frame() { return frame_of(m); }
};

// The prefix is empty, so test names end in just the machine. The lambda calls everything but dosv
// "pc98", so a third kind added to the values needs a name here or two tests would clash.
INSTANTIATE_TEST_SUITE_P(, HostMachineConsole, testing::Values(MachineKind::dosv, MachineKind::pc98),
                         [](const testing::TestParamInfo<MachineKind>& p) {
                             return std::string(p.param == MachineKind::dosv ? "dosv" : "pc98");
                         });

TEST_P(HostMachineConsole, TextLandsAtTheCursorAndMovesIt) {
    place_cursor(m, 3, 2);
    // Clears the changed flag that placing the cursor may have set, so that the check below sees
    // the effect of the text alone.
    frame();
    write("ab");
    EXPECT_TRUE(m.changed());
    DisplayFrame f = frame();
    EXPECT_EQ(row_text(f, 2), U"   ab");
    EXPECT_EQ(f.cursor_column, 5);
    EXPECT_EQ(f.cursor_row, 2);
    if (is_pc98(GetParam())) {
        // The new position is written back to where the machine keeps it, so a program that asks
        // the machine itself, not the frame, finds the cursor where the output left it.
        EXPECT_EQ(m.peek8(0x60, 0x11C), 5);
        EXPECT_EQ(m.peek8(0x60, 0x110), 2);
    } else {
        EXPECT_EQ(call(m, 0x10, regs(0x0300)).dx, 0x0205);
    }
}

TEST_P(HostMachineConsole, LineEndsScrollTheUsableRows) {
    write("\x1b[2J");
    write("top\r\n");
    place_cursor(m, 70, 22);
    // The x is on row 22 and the first line end moves to row 23, the last usable one. The second
    // has to scroll, which lifts x to row 21 and y to row 22 and leaves row 23 for z.
    write("\x1b[31mx\x1b[0m\r\ny\r\nz\r");
    DisplayFrame f = frame();
    EXPECT_EQ(row_text(f, 0), U"");  // "top" scrolled away
    EXPECT_EQ(row_text(f, 21), std::u32string(70, U' ') + U"x");
    EXPECT_EQ(f.at(70, 21).fg, 1);  // the colour moves with the text
    EXPECT_EQ(row_text(f, 22), U"y");
    EXPECT_EQ(row_text(f, 23), U"z");
    EXPECT_EQ(f.cursor_column, 0);
    EXPECT_EQ(f.cursor_row, 23);

    place_cursor(m, 78, 5);
    // The 1 and 2 fill columns 78 and 79, and the 3 goes to column 0 of row 6 without a line end
    // being written.
    write("123");  // runs on into the next row
    f = frame();
    EXPECT_EQ(f.at(78, 5).ch, U'1');
    EXPECT_EQ(f.at(79, 5).ch, U'2');
    EXPECT_EQ(row_text(f, 6), U"3");
}

TEST_P(HostMachineConsole, LabelLineSurvivesScrolling) {
    // what the function-key line shows sits below the usable rows (on a
    // PC-98 with the console's own line switched off)
    write("\x1b[>1h");
    if (is_pc98(GetParam())) {
        uint8_t* vram = m.memory(0xA000, 0, 0x4000);
        // Offset 2 * 24 * 80 is column 0 of row 24, the row under the label line.
        vram[2 * 24 * 80] = 'F';
    } else {
        Shadow s = shadow_of(m, 80, 25);
        s.bytes[2 * 24 * 80] = 'F';
        // The shadow byte would not be seen without showing its one cell first.
        call(m, 0x10, regs(0xFF00, 0, 1, 0, s.segment, static_cast<uint16_t>(s.offset + 2 * 24 * 80)));
    }
    place_cursor(m, 0, 23);
    // Starting on row 23, each of the three line feeds scrolls once, so the a ends on row 20. A
    // bare line feed also returns to column 0; otherwise b and c would be indented.
    write("a\nb\nc\n");
    DisplayFrame f = frame();
    EXPECT_EQ(row_text(f, 24), U"F");
    EXPECT_EQ(row_text(f, 20), U"a");
    EXPECT_EQ(row_text(f, 21), U"b");
    EXPECT_EQ(row_text(f, 22), U"c");
    EXPECT_EQ(row_text(f, 23), U"");
}

TEST_P(HostMachineConsole, ClearHomesAndColoursFollowSgr) {
    write("\x1b[>1h");  // the PC-98 label line off: all 25 rows are VRAM
    place_cursor(m, 10, 10);
    write("junk");
    write("\x1b[2J");
    DisplayFrame f = frame();
    for (int row = 0; row < 25; ++row) EXPECT_EQ(row_text(f, row), U"") << row;
    EXPECT_EQ(f.cursor_column, 0);
    EXPECT_EQ(f.cursor_row, 0);

    // The colours after each letter: 0 and an empty parameter both go back to white on black. The
    // 1 in 32;1 adds 8 on an AT, giving 10, and leaves 2 on a PC-98.
    write("\x1b[31mR\x1b[44mB\x1b[0mW\x1b[32;1mG\x1b[mN");
    f = frame();
    bool pc98 = is_pc98(GetParam());
    EXPECT_EQ(f.at(0, 0), cell(U'R', 'R', 1));
    // PC-98 consoles show 40-47 as reversed colours, AT consoles as backgrounds
    EXPECT_EQ(f.at(1, 0), pc98 ? cell(U'B', 'B', 4, 0, DISPLAY_REVERSE) : cell(U'B', 'B', 1, 4));
    EXPECT_EQ(f.at(2, 0), cell(U'W', 'W', 7));
    EXPECT_EQ(f.at(3, 0), cell(U'G', 'G', pc98 ? 2 : 10));
    EXPECT_EQ(f.at(4, 0), cell(U'N', 'N', 7));
}

TEST_P(HostMachineConsole, PrivateSequencesAreConsumedAndBellRings) {
    write("\x1b[2J");
    bool bell = false;
    // Sequences that have no effect here must vanish without leaving characters or moving the
    // cursor. If \x1b[8D did move left, the ! written next would overwrite the o.
    write("\x1b[8m\x1b[>1h\x1b[8D\x1b[37mok", &bell);
    EXPECT_FALSE(bell);
    EXPECT_FALSE(m.function_key_line_on());
    // The literal is split before the c because \x1bc would be read as one hexadecimal escape. ESC
    // c is swallowed and does not clear the screen, since the text is still there at the end.
    write(
        "\x1b[8m\x1b[>1l\x1b[8D\x1b[37m!\a\x1b[?25l\x1b(B\x1b"
        "c",
        &bell);
    EXPECT_TRUE(bell);
    EXPECT_TRUE(m.function_key_line_on());
    // The parser keeps a half-read sequence from one console_write to the next; otherwise "2mG"
    // would appear as text and the G would not be green.
    write("\x1b[3");  // split between two writes
    write("2mG\x1b[", nullptr);
    write("\nz");  // a control byte ends a broken sequence and acts
    DisplayFrame f = frame();
    EXPECT_EQ(row_text(f, 0), U"ok!G");
    EXPECT_EQ(f.at(3, 0).fg, 2);
    EXPECT_EQ(row_text(f, 1), U"z");
}

TEST_P(HostMachineConsole, BackspaceAndTab) {
    // Backspace moves the cursor and erases nothing: from column 3 two steps back reach the b,
    // which X replaces while c stays. Tab goes to the next multiple of 8, so Y and Z both land in
    // column 8. At column 0 a backspace stays put and does not climb to the row above.
    write("\x1b[2Jabc\b\bX\r\n\tY\r\nabc\tZ\r\n\b\bQ");
    DisplayFrame f = frame();
    EXPECT_EQ(row_text(f, 0), U"aXc");
    EXPECT_EQ(row_text(f, 1), U"        Y");
    EXPECT_EQ(row_text(f, 2), U"abc     Z");
    EXPECT_EQ(row_text(f, 3), U"Q");
}

TEST_P(HostMachineConsole, DoubleByteCharactersInTheMachinesFormat) {
    write("\x1b[2J漢"_sj);
    std::string split = "あ"_sj;
    // The lead byte is held until its second half comes in the next write; nothing is drawn in
    // between.
    write(split.substr(0, 1));
    write(split.substr(1));
    place_cursor(m, 79, 3);
    // A wide character is never divided between two rows. Column 79 is left blank and the cursor
    // ends at column 2 of row 4.
    write("漢"_sj);  // no room in the last column: the next row
    DisplayFrame f = frame();
    EXPECT_EQ(row_text(f, 0), U"漢あ");
    EXPECT_EQ(f.at(0, 0).flags, DISPLAY_WIDE);
    EXPECT_EQ(f.at(79, 3).ch, U' ');
    EXPECT_EQ(row_text(f, 4), U"漢");
    EXPECT_EQ(f.cursor_column, 2);
    EXPECT_EQ(f.cursor_row, 4);
    if (is_pc98(GetParam())) {
        const uint8_t* vram = m.memory(0xA000, 0, 0x4000);
        // Words for the left and right halves of both characters, low byte first; a right half
        // differs from its left by bit 7 of the low byte, as in 0x14 and 0x94.
        const uint8_t words[] = {0x14, 0x41, 0x94, 0x41, 0x04, 0x22, 0x84, 0x22};
        EXPECT_EQ(std::memcmp(vram, words, sizeof words), 0);
        EXPECT_EQ(vram[0x2000], 0xE1);
        EXPECT_EQ(vram[0x2002], 0xE1);
    } else {
        Shadow s = shadow_of(m, 80, 25);
        // Here the cells hold the Shift-JIS bytes unchanged, each followed by its attribute 0x07.
        const uint8_t cells[] = {0x8A, 0x07, 0xBF, 0x07, 0x82, 0x07, 0xA0, 0x07};
        EXPECT_EQ(std::memcmp(s.bytes, cells, sizeof cells), 0);
    }
    // A carriage return and an escape each drop the lead byte waiting before them. The last one is
    // still waiting when the frame is taken, and a waiting byte is not shown.
    write("\x1b[2J\x82\r\x82\x1b[31m\x82");  // lead bytes without second halves are dropped
    EXPECT_EQ(row_text(frame(), 0), U"");
}

TEST_P(HostMachineConsole, HostileCursorIsClipped) {
    if (is_pc98(GetParam())) {
        // Row and column 200 are brought back to column 79 of row 23, the last usable cell. The a
        // goes there, the line is full, the screen scrolls, and the b starts the new row 23.
        m.poke8(0x60, 0x11C, 200);
        m.poke8(0x60, 0x110, 200);
    } else {
        call(m, 0x10, regs(0x0200, 0, 0, 0xC8C8));
    }
    write("ab");
    DisplayFrame f = frame();
    EXPECT_EQ(row_text(f, 23), U"b");  // scrolled up after the last column
    EXPECT_EQ(f.at(79, 22).ch, U'a');
}

TEST(HostMachineMemory, OnlyTheTextBufferIsServed) {
    struct Case {
        MachineKind kind;
        uint16_t segment, offset;
        std::size_t length;
        bool served;
    };
    const std::size_t dosv_size = 80 * 25 * 2;
    // An address is segment * 16 + offset, so 9FFF:0010 and A000:0000 are both 0xA0000, and
    // C3FF:000F is 0xC3FFF, the last byte of the relocated VRAM. Adding 0x2000 to SIZE_MAX -
    // 0x1000 wraps round to 0xFFF, so a check that compares only the end of the range would accept
    // it.
    const Case cases[] = {
        {MachineKind::pc98, 0xA000, 0x0000, 0x4000, true},
        {MachineKind::pc98, 0xA000, 0x3FFF, 1, true},
        {MachineKind::pc98, 0x9FFF, 0x0010, 0x4000, true},  // the same address
        {MachineKind::pc98, 0xA000, 0x0001, 0x4000, false},
        {MachineKind::pc98, 0xA000, 0x4000, 1, false},
        {MachineKind::pc98, 0x9FFF, 0x000F, 1, false},
        {MachineKind::pc98, 0xA000, 0x0000, SIZE_MAX, false},
        {MachineKind::pc98, 0xA000, 0x2000, SIZE_MAX - 0x1000, false},
        {MachineKind::pc98, 0xFFFF, 0xFFFF, 1, false},
        {MachineKind::pc98, 0x0000, 0x0500, 2, false},
        {MachineKind::pc98_hires, 0xE000, 0x0000, 0x4000, true},
        {MachineKind::pc98_relocated, 0xC3FF, 0x000F, 1, true},
        {MachineKind::dosv, 0x9000, 0x0000, dosv_size, true},
        {MachineKind::dosv, 0x9000, 0x0002, dosv_size, false},
        {MachineKind::dosv, 0x9000, static_cast<uint16_t>(dosv_size - 1), 1, true},
        {MachineKind::dosv, 0x9000, static_cast<uint16_t>(dosv_size), 1, false},
        {MachineKind::dosv, 0xB800, 0x0000, 1, false},
        {MachineKind::dosv, 0x9000, 0xFFFF, SIZE_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << std::hex << c.segment << ":"
                                        << c.offset << " +" << c.length);
        HostMachine m(c.kind, 80, 25);
        uint8_t* p = m.memory(c.segment, c.offset, c.length);
        EXPECT_EQ(p != nullptr, c.served);
        // The limit on the length keeps a failing case from turning into an endless memset: if a
        // huge length were served by mistake, the expectation above reports it and the test goes
        // on.
        if (p != nullptr && c.length <= 0x4000)
            std::memset(p, 0x20, c.length);  // the sanitizer checks the range
    }
}

TEST(HostMachineMemory, DataCellsOutsideTheMachineReadZero) {
    HostMachine m(MachineKind::pc98, 80, 25);
    m.poke8(0xFFFF, 0xFFFF, 0x55);
    // 0080:0000 is address 0x800. The data cells end at 0x7FF; writes beyond are dropped and reads
    // give 0.
    m.poke8(0x0080, 0x0000, 0x55);  // just past the data cells
    EXPECT_EQ(m.peek8(0xFFFF, 0xFFFF), 0);
    EXPECT_EQ(m.peek8(0x0080, 0x0000), 0);
    m.poke8(0x007F, 0x000F, 0x12);  // the last data cell
    // The low byte comes from the last cell, 0x7FF, and the high byte from the address after it,
    // which reads as 0.
    EXPECT_EQ(m.peek16(0x007F, 0x000F), 0x0012);
    EXPECT_EQ(m.peek8(0xA000, 0x0000), 0);  // the text buffer is memory(), not a data cell
    m.poke8(0x60, 0x112, 0x17);
    // 0060:0112 and 0000:0712 are both 0x712.
    EXPECT_EQ(m.peek8(0x0000, 0x0712), 0x17);  // one address, two spellings

    // nonsense registers: clipped or ignored
    HostMachine at(MachineKind::dosv, 80, 25);
    // Runs through all 256 values of AH with AL at 0 and every other register at 0xFFFF, so
    // unknown functions and known ones with impossible arguments are both tried.
    for (uint16_t ax = 0; ax < 0x100; ++ax) {
        Registers r = regs(static_cast<uint16_t>(ax << 8), 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
        at.interrupt(0x10, r);
        for (uint8_t number : {0x18, 0x1A, 0xDC}) {
            // A new set for each interrupt, because the call before may have changed the
            // registers.
            Registers p = regs(static_cast<uint16_t>(ax << 8), 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
            m.interrupt(number, p);
        }
    }
    // With the line on, row 24 would show the labels and could not be compared with an empty row.
    m.console_write("\x1b[>1h", nullptr);  // the label line off: row 24 is VRAM
    for (HostMachine* machine : {&at, &m}) {
        DisplayFrame f = frame_of(*machine);
        // After all those calls both screens must still be blank, so none of them may have put a
        // character into a cell.
        for (int row = 0; row < f.rows; ++row) EXPECT_EQ(row_text(f, row), U"") << row;
    }
}

}  // namespace
