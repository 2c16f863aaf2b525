// Tests of machine detection, the attribute values of set_color, and the small
// screen operations (cursor, geometry, shift state) on both machines, against
// a fake BIOS that records every interrupt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/machine.h"
#include "tests/fake_bios.h"
#include "tests/fakes.h"

namespace {

using Kind = FakeBios::Kind;

// Compared with the whole of the console output, so the wording and the final newline must match
// exactly.
const std::string ENGLISH_MODE = "lbn cannot use on English mode. I'm Sorry.(;_;)\n";

// An interrupt as the logic should call it: number, AX, BX, and ES:DI where it matters.
struct Expected {
    uint8_t number;
    // An omitted bx still asserts BX is 0, because AX and BX are compared for each call. An es of
    // 0 means ES:DI is not compared.
    uint16_t ax, bx = 0, es = 0, di = 0;
};

// A program just loaded on the fake machine.
class ConsoleMachine : public ::testing::Test {
protected:
    // The screen state is shared by the whole test program, so it is reset on both sides of a
    // test: no test inherits a machine from the one before, or leaves one to the next.
    ConsoleMachine() { reset_screen_state(); }
    ~ConsoleMachine() override { reset_screen_state(); }

    // Detects a machine of this kind and forgets the detection's calls.
    void start(Kind kind) {
        // The kind must be set before detection, which probes this BIOS to fill screen_state and
        // screen_ops. With the log cleared afterwards, calls[0] is the first interrupt a test
        // causes itself.
        bios.become(kind);
        detect_machine(bios);
        bios.calls.clear();
    }

    FakeMachine machine;
    FakeBios bios;
};

struct DetectCase {
    const char* name;
    bool at;
    // Used by PC-98 rows only; AT rows leave it 0.
    uint16_t flags;  // PC-98 BIOS flags at 0000:0500
    uint8_t mode;    // AT video mode at 0040:0049
    MachineType type;
    // Compared on PC-98 rows only, so the 0 in the AT rows asserts nothing.
    uint16_t text_base;
    uint8_t refresh_after_write;
    bool warned;
    std::vector<Expected> calls;
};

// INT 10h with AH=0Fh asks for the video mode. It comes first on both machines, as the question
// that tells them apart.
const Expected PROBE{0x10, 0x0F00};
// After the probe, AX=FE00h asks where the shadow buffer is, offering B800:0000 in ES:DI. The two
// AX=1000h calls each set a palette register, number in BL and value in BH: 0x2404 puts 0x24 in
// register 4, and 0x3606 puts 0x36 in register 6.
const std::vector<Expected> AT_CALLS = {
    PROBE, {0x10, 0xFE00, 0, 0xB800, 0x0000}, {0x10, 0x1000, 0x2404}, {0x10, 0x1000, 0x3606}};

TEST_F(ConsoleMachine, DetectionFollowsTheProbes) {
    // Bit 11 decides first, whatever bits 10 and 0 hold. Without it, bit 10 means relocated only
    // while bit 0 is clear: 0x0400 gives text base 0xC800 and one extra INT 18h call, but 0x0401
    // stays a plain PC-98 at 0xA000. On an AT, modes 3 and 0x70 are silent; the other modes listed
    // print the message.
    const DetectCase cases[] = {
        {"PC-98, no flags", false, 0x0000, 0, MACHINE_PC98, 0xA000, 0, false, {PROBE}},
        {"PC-98, bit 0 only", false, 0x0001, 0, MACHINE_PC98, 0xA000, 0, false, {PROBE}},
        {"PC-98, bits 10 and 0: not relocated", false, 0x0401, 0, MACHINE_PC98, 0xA000, 0, false, {PROBE}},
        {"PC-98, bit 10: relocated",
         false,
         0x0400,
         0,
         MACHINE_PC98_RELOCATED,
         0xC800,
         1,
         false,
         {PROBE, {0x18, 0x2501}}},
        {"PC-98, bit 11", false, 0x0800, 0, MACHINE_PC98_HIRES, 0xE000, 0, false, {PROBE}},
        {"PC-98, bits 11 and 10", false, 0x0C00, 0, MACHINE_PC98_HIRES, 0xE000, 0, false, {PROBE}},
        {"PC-98, bits 11 and 0", false, 0x0801, 0, MACHINE_PC98_HIRES, 0xE000, 0, false, {PROBE}},
        {"PC-98, bits 11, 10 and 0", false, 0x0C01, 0, MACHINE_PC98_HIRES, 0xE000, 0, false, {PROBE}},
        {"AT, mode 3", true, 0, 0x03, MACHINE_DOSV, 0, 0, false, AT_CALLS},
        {"AT, mode 0x70", true, 0, 0x70, MACHINE_DOSV, 0, 0, false, AT_CALLS},
        {"AT, mode 7", true, 0, 0x07, MACHINE_DOSV, 0, 0, true, AT_CALLS},
        {"AT, mode 0", true, 0, 0x00, MACHINE_DOSV, 0, 0, true, AT_CALLS},
        {"AT, mode 0x73", true, 0, 0x73, MACHINE_DOSV, 0, 0, true, AT_CALLS},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is built once for the whole loop, so state, output and call log are cleared
        // by hand for each case.
        reset_screen_state();
        machine.console.out.clear();
        bios.calls.clear();
        bios.become(c.at ? Kind::dosv : Kind::pc98, 24, 80, c.mode);
        if (!c.at) bios.place_vram(c.flags);

        // The result is 1 even in the modes that print the message: detection carries on and makes
        // the same calls.
        EXPECT_EQ(detect_machine(bios), 1);

        EXPECT_EQ(screen_state.machine_type, c.type);
        EXPECT_EQ(screen_state.refresh_after_write, c.refresh_after_write);
        if (!c.at) {
            EXPECT_EQ(screen_state.text_base, c.text_base);
        }
        if (c.at) {
            EXPECT_EQ(screen_state.shadow_base.segment, bios.shadow_segment);
            EXPECT_EQ(screen_state.shadow_base.offset, bios.shadow_offset);
            EXPECT_EQ(bios.palette[4], 0x24);
            EXPECT_EQ(bios.palette[6], 0x36);
        }
        EXPECT_EQ(machine.console.out, c.warned ? ENGLISH_MODE : "");
        EXPECT_EQ(machine.console.err, "");
        // Must stop the test on a mismatch, since the loop below indexes both lists by the
        // expected count.
        ASSERT_EQ(bios.calls.size(), c.calls.size());
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(bios.calls[i].number, c.calls[i].number);
            EXPECT_EQ(bios.calls[i].regs.ax, c.calls[i].ax);
            EXPECT_EQ(bios.calls[i].regs.bx, c.calls[i].bx);
            if (c.calls[i].es != 0) {
                EXPECT_EQ(bios.calls[i].regs.es, c.calls[i].es);
                EXPECT_EQ(bios.calls[i].regs.di, c.calls[i].di);
            }
        }

        // The table filled is that machine's: every slot set, shift keys from its BIOS.
        const bool filled[] = {screen_ops.set_cursor != nullptr,      screen_ops.get_cursor != nullptr,
                               screen_ops.cursor_on != nullptr,       screen_ops.cursor_off != nullptr,
                               screen_ops.shift_state != nullptr,     screen_ops.screen_columns != nullptr,
                               screen_ops.screen_last_row != nullptr, screen_ops.put_text != nullptr,
                               screen_ops.print_text != nullptr,      screen_ops.term_putc != nullptr,
                               screen_ops.fill_cells != nullptr,      screen_ops.move_rows != nullptr};
        for (bool slot : filled) EXPECT_TRUE(slot);
        bios.calls.clear();
        // The interrupt number shows whose table was installed: INT 16h is the AT keyboard
        // service, INT 18h the PC-98 one.
        screen_ops.shift_state();
        ASSERT_EQ(bios.calls.size(), 1u);
        EXPECT_EQ(bios.calls[0].number, c.at ? 0x16 : 0x18);
    }
}

TEST_F(ConsoleMachine, ShadowBufferWithoutTheServiceIsTheColourTextScreen) {
    bios.become(Kind::dosv);
    bios.shadow_service = false;
    detect_machine(bios);
    // The same address detection offers in ES:DI, so an unanswered call leaves that one in use.
    EXPECT_EQ(screen_state.shadow_base.segment, 0xB800);
    EXPECT_EQ(screen_state.shadow_base.offset, 0x0000);
}

TEST_F(ConsoleMachine, SetColorGivesEachMachinesAttributes) {
    struct Row {
        Kind kind;
        int mode;
        uint16_t attr[8];  // for colors 0..7
    };
    // On a plain PC-98 the colour sits in the top three bits; mode 0 adds bit 0, mode 1 also bit 2
    // (reverse), and mode 2 neither: color 6 gives 0xC1, 0xC5, 0xC0. On DOS/V mode 1 swaps
    // foreground and background, 0x06 becoming 0x60, and mode 2 equals mode 0. The other two PC-98
    // kinds give 0xE1 for each color.
    const Row rows[] = {
        {Kind::pc98, 0, {0x01, 0x41, 0x81, 0xA1, 0x21, 0x61, 0xC1, 0xE1}},
        {Kind::pc98, 1, {0x05, 0x45, 0x85, 0xA5, 0x25, 0x65, 0xC5, 0xE5}},
        {Kind::pc98, 2, {0x00, 0x40, 0x80, 0xA0, 0x20, 0x60, 0xC0, 0xE0}},
        {Kind::dosv, 0, {0x00, 0x04, 0x02, 0x03, 0x01, 0x05, 0x06, 0x0F}},
        {Kind::dosv, 1, {0x00, 0x40, 0x20, 0x30, 0x10, 0x50, 0x60, 0xF0}},
        {Kind::dosv, 2, {0x00, 0x04, 0x02, 0x03, 0x01, 0x05, 0x06, 0x0F}},
        {Kind::pc98_hires, 0, {0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1}},
        {Kind::pc98_relocated, 1, {0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1}},
    };
    for (const Row& r : rows) {
        reset_screen_state();
        start(r.kind);
        for (int color = 0; color < 8; ++color) {
            SCOPED_TRACE(testing::Message()
                         << "kind " << static_cast<int>(r.kind) << " mode " << r.mode << " color " << color);
            EXPECT_EQ(set_color(color, r.mode), r.attr[color]);
            EXPECT_EQ(screen_state.current_attr, r.attr[color]);
        }
    }
}

TEST_F(ConsoleMachine, ColorOutsideTheTableKeepsTheValueLookedUpLast) {
    struct Row {
        Kind kind;
        uint16_t reversed, plain;  // color 8 in mode 1, then -1 in mode 0, after yellow
    };
    for (Row r : {Row{Kind::pc98, 0xC5, 0xC1}, Row{Kind::dosv, 0x60, 0x06}}) {
        reset_screen_state();
        start(r.kind);
        set_color(6, 0);
        // What is kept is the colour before the mode is applied. On a PC-98, color 6 leaves 0xC1,
        // color 8 in mode 1 turns it into 0xC5, and -1 in mode 0 gives 0xC1 again, not the
        // reversed value.
        EXPECT_EQ(set_color(8, 1), r.reversed);
        EXPECT_EQ(set_color(-1, 0), r.plain);
    }
}

TEST_F(ConsoleMachine, DosvCursorOffThenOnKeepsTheShape) {
    start(Kind::dosv);
    bios.cursor_shape = 0x0E0F;
    // The answer follows the cursor_on and cursor_off calls, not the BIOS shape: it is 0 here
    // although 0x0E0F is a visible cursor.
    EXPECT_EQ(cursor_is_on(), 0);

    screen_ops.cursor_off();
    // Bit 5 of the start-line byte hides the cursor. The old shape has to be read before this
    // write, or cursor_on could not restore it.
    EXPECT_EQ(bios.cursor_shape, 0x2000);
    EXPECT_EQ(cursor_is_on(), 0);
    screen_ops.cursor_on();
    EXPECT_EQ(bios.cursor_shape, 0x0E0F);
    EXPECT_EQ(cursor_is_on(), 1);
    screen_ops.cursor_off();
    EXPECT_EQ(cursor_is_on(), 0);
}

TEST_F(ConsoleMachine, DosvCursorOnBeforeAnyOffWritesShapeZero) {
    start(Kind::dosv);
    screen_ops.cursor_on();
    // No cursor_off has saved a shape yet, so the reset value 0 is written.
    EXPECT_EQ(bios.cursor_shape, 0x0000);
    EXPECT_EQ(cursor_is_on(), 1);
}

TEST_F(ConsoleMachine, Pc98CursorOnAndOffCallTheBios) {
    start(Kind::pc98);
    screen_ops.cursor_on();
    EXPECT_TRUE(bios.pc98_cursor_shown);
    EXPECT_EQ(cursor_is_on(), 1);
    screen_ops.cursor_off();
    EXPECT_FALSE(bios.pc98_cursor_shown);
    EXPECT_EQ(cursor_is_on(), 0);
    // Exactly two calls: cursor_is_on answers without an interrupt.
    ASSERT_EQ(bios.calls.size(), 2u);
    EXPECT_EQ(bios.calls[0].regs.ax, 0x1100);
    EXPECT_EQ(bios.calls[1].regs.ax, 0x1200);
}

TEST_F(ConsoleMachine, CursorPositionOnBothMachines) {
    start(Kind::dosv);
    screen_ops.set_cursor(12, 7);
    ASSERT_EQ(bios.calls.size(), 1u);
    EXPECT_EQ(bios.calls[0].regs.ax, 0x0200);
    EXPECT_EQ(bios.calls[0].regs.bh(), 0);
    EXPECT_EQ(bios.cursor_column, 12);
    EXPECT_EQ(bios.cursor_row, 7);
    bios.cursor_column = 40;
    bios.cursor_row = 3;
    // Starting at -1 makes an output that was never written fail the comparison.
    int16_t column = -1, row = -1;
    screen_ops.get_cursor(&column, &row);
    EXPECT_EQ(column, 40);
    EXPECT_EQ(row, 3);

    reset_screen_state();
    start(Kind::pc98);
    screen_ops.set_cursor(12, 7);
    EXPECT_EQ(bios.peek8(0x60, 0x11C), 12);
    EXPECT_EQ(bios.peek8(0x60, 0x110), 7);
    // A byte address with two bytes per cell: 2 * (7 * 80 + 12) = 1144.
    EXPECT_EQ(bios.pc98_cursor_address, 2 * (7 * 80 + 12));
    // Only the BIOS cells change here, so get_cursor must read them rather than remember the last
    // set_cursor.
    bios.poke8(0x60, 0x11C, 33);
    bios.poke8(0x60, 0x110, 4);
    screen_ops.get_cursor(&column, &row);
    EXPECT_EQ(column, 33);
    EXPECT_EQ(row, 4);
}

TEST_F(ConsoleMachine, GeometryFromTheBiosCells) {
    struct Row {
        uint8_t rows_byte;  // 0040:0084
        uint16_t bx;        // from INT 10h AX=1D02h
        int16_t last_row;
    };
    start(Kind::dosv);
    bios.poke16(0x40, 0x4A, 100);
    EXPECT_EQ(screen_ops.screen_columns(), 100);
    // The last row is the byte plus BX minus 2, kept to eight bits: 24 + 2 - 2 = 24, and 0xFF + 27
    // - 2 = 280, which wraps to 24.
    for (Row r : {Row{24, 2, 24}, Row{24, 1, 23}, Row{24, 0, 22}, Row{0xFF, 27, 24}, Row{29, 0, 27}}) {
        SCOPED_TRACE(testing::Message() << int{r.rows_byte} << " + " << r.bx);
        bios.poke8(0x40, 0x84, r.rows_byte);
        bios.rows_bx = r.bx;
        EXPECT_EQ(screen_ops.screen_last_row(), r.last_row);
    }

    reset_screen_state();
    start(Kind::pc98);
    EXPECT_EQ(screen_ops.screen_columns(), 80);
    for (uint8_t last : {uint8_t{24}, uint8_t{30}}) {
        bios.poke8(0x60, 0x112, last);
        // Unlike DOS/V, the PC-98 cell already holds the last row and is returned without
        // adjustment.
        EXPECT_EQ(screen_ops.screen_last_row(), last);
    }
}

TEST_F(ConsoleMachine, ShiftStatePassesTheBiosByteUnchanged) {
    for (Kind kind : {Kind::dosv, Kind::pc98}) {
        reset_screen_state();
        start(kind);
        // 0xFF would come back as -1 if the byte were sign-extended on the way.
        for (uint8_t shift : {uint8_t{0x00}, uint8_t{0x19}, uint8_t{0xFF}}) {
            bios.shift = shift;
            EXPECT_EQ(screen_ops.shift_state(), shift);
        }
        EXPECT_EQ(bios.calls.back().regs.ah(), kind == Kind::dosv ? 0x12 : 0x02);
    }
}

}  // namespace
