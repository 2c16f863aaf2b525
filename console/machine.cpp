// Machine detection, the screen state and the attribute model.
//
// Detection asks the BIOS three things: whether INT 10h answers the video-mode
// call (an AT does, a PC-98 does not), and then either the AT's video mode and
// DOS/V shadow buffer or the PC-98 BIOS flags that tell where the text VRAM
// is. It installs that machine's table and run writer once; nothing tests the
// machine again except `set_color`, whose attribute values differ between the
// two. An AT not in a Japanese video mode is only warned about, never refused.
#include "console/machine.h"

#include "console/screen_machines.h"
#include "platform/platform.h"

ScreenState screen_state;
ScreenTable screen_table;

namespace {

using platform::Registers;

constexpr uint16_t PC98_NORMAL_SEGMENT = 0xA000;
constexpr uint16_t PC98_HIRES_SEGMENT = 0xE000;
constexpr uint16_t AT_COLOR_TEXT_SEGMENT = 0xB800;
constexpr uint16_t FLAG_HIRES = 0x0800;     // bit 3 of the byte at 0000:0501
constexpr uint16_t FLAG_RELOCATE = 0x0400;  // with bit 0 clear: the BIOS knows the VRAM's segment

// Colors 0-7 as PC-98 color bits and as AT color values.
constexpr uint8_t PC98_COLOR_BITS[8] = {0x00, 0x40, 0x80, 0xA0, 0x20, 0x60, 0xC0, 0xE0};
constexpr uint8_t AT_COLOR_VALUES[8] = {0, 4, 2, 3, 1, 5, 6, 15};

// One INT 10h call with AX and BX; the registers as the BIOS leaves them.
Registers video_call(platform::Bios& bios, uint16_t ax, uint16_t bx = 0) {
    Registers regs;
    regs.ax = ax;
    regs.bx = bx;
    bios.interrupt(0x10, regs);
    return regs;
}

// The DOS/V shadow buffer: what INT 10h AH=FEh leaves in ES:DI, given B800:0000.
FarAddress shadow_buffer(platform::Bios& bios) {
    Registers regs;
    regs.ax = 0xFE00;
    regs.es = AT_COLOR_TEXT_SEGMENT;
    regs.di = 0;
    bios.interrupt(0x10, regs);
    return {regs.es, regs.di};
}

// The AT half of detection: warns outside Japanese text modes, finds the
// shadow buffer, makes colors 4 and 6 bright red and yellow.
void detect_dosv(platform::Bios& bios) {
    install_screen_ops(DOSV_SCREEN_OPS, dosv_term_write);
    uint8_t mode = bios.peek8(0x40, 0x49);
    if (mode != 0x03 && mode != 0x70)
        platform::console_write(platform::Stream::out, "lbn cannot use on English mode. I'm Sorry.(;_;)\n");
    screen_state.machine_type = MACHINE_DOSV;
    screen_state.shadow_base = shadow_buffer(bios);
    video_call(bios, 0x1000, 0x24 << 8 | 4);
    video_call(bios, 0x1000, 0x36 << 8 | 6);
}

// The PC-98 half of detection: the BIOS flags tell which of three VRAM places.
void detect_pc98(platform::Bios& bios, uint16_t flags) {
    install_screen_ops(PC98_SCREEN_OPS, pc98_term_write);
    if (flags & FLAG_HIRES) {
        screen_state.text_base = PC98_HIRES_SEGMENT;
        screen_state.machine_type = MACHINE_PC98_HIRES;
    } else if ((flags & FLAG_RELOCATE) && !(flags & 0x0001)) {
        Registers regs;
        regs.ax = 0x2501;
        bios.interrupt(0x18, regs);
        screen_state.text_base = regs.dx;
        screen_state.refresh_after_write = 1;
        screen_state.machine_type = MACHINE_PC98_RELOCATED;
    } else {
        screen_state.text_base = PC98_NORMAL_SEGMENT;
        screen_state.machine_type = MACHINE_PC98;
    }
}

// The color's value in `table`, or the value looked up last for a color outside 0-7.
uint8_t look_up_color(const uint8_t (&table)[8], int color) {
    if (color >= 0 && color < 8) screen_state.color_value = table[color];
    return screen_state.color_value;
}

}  // namespace

void install_screen_ops(const ScreenOps& ops, RunWriter term_write) { screen_table = {ops, term_write}; }

int detect_machine(platform::Bios& bios) {
    screen_state.bios = &bios;
    uint16_t flags = bios.peek16(0x0000, 0x0500);
    if (video_call(bios, 0x0F00).ah() == 0x0F)
        detect_pc98(bios, flags);
    else
        detect_dosv(bios);
    return 1;
}

uint16_t set_color(int color, int mode) {
    if (screen_state.machine_type == MACHINE_DOSV) {
        uint8_t value = look_up_color(AT_COLOR_VALUES, color);
        screen_state.current_attr = mode == 0 ? value & 0x0F : mode == 1 ? value << 4 : value;
    } else if (screen_state.machine_type == MACHINE_PC98) {
        uint8_t bits = look_up_color(PC98_COLOR_BITS, color);
        screen_state.current_attr = mode == 0 ? bits | 0x01 : mode == 1 ? bits | 0x05 : bits;
    }
    return screen_state.current_attr;
}

int cursor_is_on() { return screen_state.cursor_visible; }

void reset_screen_state() {
    screen_state = ScreenState{};
    screen_table = ScreenTable{};
}
