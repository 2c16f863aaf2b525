// The played machine's BIOS services: INT 10h (the AT video BIOS with the
// DOS/V services: mode, cursor, palette, the shadow buffer and its refresh),
// INT 16h's shift state, INT 18h (the PC-98 BIOS: shift state, cursor,
// relocated text segment), INT 1Ah's keyboard-kind probe and INT DCh's
// function-key table, read and installed whole, with the bytes each key sends
// by the table in force (never reading past an entry). Every other service
// leaves the registers alone; register values out of range are clipped or
// ignored.
#include "machine/machine_state.h"

namespace platform {
namespace machine_detail {

// The definitions in force before a program installs its own, standing in
// for the system's: F1-F10 labelled " F1  " to " F10 " and SHIFT+F1-F10
// "SF1  " to "SF10 ", all sending nothing; INS sends ESC P, DEL 0x7F, the
// arrows the console's cursor controls (up 0x0B, left 0x08, right 0x0C,
// down 0x0A), HOME/CLR 0x1E (cursor home), SHIFT+HOME/CLR 0x1A (clear);
// ROLL UP, ROLL DOWN and HELP send nothing.
FkeyTable default_fkeys() {
    FkeyTable t{};
    for (std::size_t key = 0; key < 20; ++key) {
        uint8_t* entry = &t[key * FKEY_ENTRY];
        std::size_t number = key % SHIFT_FKEYS + 1;
        std::string label = (key < SHIFT_FKEYS ? " F" : "SF") + std::to_string(number);
        label.resize(LABEL_BYTES, ' ');
        entry[0] = LABEL_MARK;
        std::memcpy(entry + 1, label.data(), LABEL_BYTES);
    }
    auto define = [&t](EditKey key, std::string_view bytes) {
        std::memcpy(&t[EDIT_KEYS + key * EDIT_ENTRY], bytes.data(), std::min(bytes.size(), EDIT_ENTRY));
    };
    define(INS, "\x1bP");
    define(DEL, "\x7f");
    define(UP, "\x0b");
    define(LEFT, "\x08");
    define(RIGHT, "\x0c");
    define(DOWN, "\x0a");
    define(HOME_CLR, "\x1e");
    define(SHIFT_HOME_CLR, "\x1a");
    return t;
}

// The bytes from p on before the first 0 byte, at most n of them.
std::string_view up_to_zero(const uint8_t* p, std::size_t n) {
    const uint8_t* end = std::find(p, p + n, uint8_t{0});
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)};
}

// What F-key entry `key` (0-19) sends and shows.
std::string_view fkey_sends(const FkeyTable& t, std::size_t key) {
    const uint8_t* entry = &t[key * FKEY_ENTRY];
    if (entry[0] == LABEL_MARK) return up_to_zero(entry + 1 + LABEL_BYTES, FKEY_ENTRY - 1 - LABEL_BYTES);
    return up_to_zero(entry, FKEY_ENTRY);
}
std::string_view fkey_label(const FkeyTable& t, std::size_t key) {
    const uint8_t* entry = &t[key * FKEY_ENTRY];
    return up_to_zero(entry[0] == LABEL_MARK ? entry + 1 : entry, LABEL_BYTES);
}

// The display colour of an EGA/VGA palette value (bits 0-2 blue, green, red
// at two thirds; bits 3-5 the same at one third).
uint8_t palette_colour(uint8_t value) {
    int blue = 2 * (value & 1) + (value >> 3 & 1);
    int green = 2 * (value >> 1 & 1) + (value >> 4 & 1);
    int red = 2 * (value >> 2 & 1) + (value >> 5 & 1);
    int top = std::max({red, green, blue});
    if (top == 0) return 0;
    if (top == 1 && red == 1 && green == 1 && blue == 1) return 8;  // dark grey
    int least = std::max(1, top - 1);
    uint8_t c =
        static_cast<uint8_t>((red >= least ? 1 : 0) | (green >= least ? 2 : 0) | (blue >= least ? 4 : 0));
    return static_cast<uint8_t>(top == 3 ? c + 8 : c);
}

}  // namespace machine_detail

using namespace machine_detail;

// INT 10h, the AT video BIOS with the DOS/V services.
void HostMachine::State::interrupt_video(Registers& regs) {
    switch (regs.ah()) {
        case 0x0F:  // video mode: AH columns, AL mode, BH page
            regs.set_ah(static_cast<uint8_t>(columns));
            regs.set_al(info->video_mode);
            regs.bx &= 0x00FF;
            break;
        case 0x01:  // cursor shape
            at_shape = regs.cx;
            dirty = true;
            break;
        case 0x02:  // set cursor position
            at_column = regs.dl();
            at_row = regs.dh();
            dirty = true;
            break;
        case 0x03:  // get cursor position and shape
            regs.dx = static_cast<uint16_t>(at_row << 8 | at_column);
            regs.cx = at_shape;
            break;
        case 0x10:  // AL=00h: set palette register BL to BH
            if (regs.al() == 0x00 && static_cast<std::size_t>(regs.bx & 0xFF) < palette.size()) {
                palette[regs.bx & 0xFF] = palette_colour(regs.bh());
                dirty = true;
            }
            break;
        case 0x1D:  // AL=02h: the DOS/V shift-status line
            if (regs.al() == 0x02) regs.bx = 1;
            break;
        case 0xFE:  // the shadow buffer's address
            regs.es = DOSV_SHADOW_SEGMENT;
            regs.di = 0;
            break;
        case 0xFF:  // show CX cells from ES:DI
            refresh(regs.es, regs.di, regs.cx);
            break;
        default: break;
    }
}

// Copies the shadow cells from ES:DI on, count of them, clipped to the
// buffer, into the visible copy.
void HostMachine::State::refresh(uint16_t es, uint16_t di, uint16_t count) {
    uint32_t address = linear(es, di), base = linear(info->text_segment, 0);
    if (address < base || address - base >= text.size()) return;
    std::size_t first = (address - base) & ~uint32_t{1};
    std::size_t bytes = std::min<std::size_t>(std::size_t{count} * 2, text.size() - first);
    std::memcpy(visible.data() + first, text.data() + first, bytes);
    dirty = true;
}

// INT 18h, the PC-98 BIOS.
void HostMachine::State::interrupt_pc98(Registers& regs) {
    switch (regs.ah()) {
        case 0x02: regs.set_al(modifiers); break;
        case 0x11:
            pc98_cursor_on = true;
            dirty = true;
            break;
        case 0x12:
            pc98_cursor_on = false;
            dirty = true;
            break;
        case 0x13:
            pc98_cursor = regs.dx;
            dirty = true;
            break;
        case 0x25:
            if (regs.al() == 0x01 && info->kind == MachineKind::pc98_relocated)
                regs.dx = PC98_RELOCATED_SEGMENT;
            break;
        case 0x26: dirty = true; break;
        default: break;
    }
}

// INT DCh with AX=0: CL=0Ch copies the function-key table in force to the
// buffer at DS:DX, CL=0Dh installs the buffer's bytes as the table.
void HostMachine::State::interrupt_fkeys(Registers& regs) {
    if (regs.ax != 0 || regs.ds_dx == nullptr) return;
    if (regs.cl() == 0x0C) {
        std::memcpy(regs.ds_dx, fkeys.data(), fkeys.size());
    } else if (regs.cl() == 0x0D) {
        std::memcpy(fkeys.data(), regs.ds_dx, fkeys.size());
        dirty = true;
    }
}

void HostMachine::interrupt(uint8_t number, Registers& regs) {
    State& s = *state_;
    if (s.pc98()) {
        if (number == 0x18)
            s.interrupt_pc98(regs);
        else if (number == 0x1A && regs.ax == KEYBOARD_PROBE)
            regs.ax = KEYBOARD_PROBE_ANSWER;
        else if (number == 0xDC)
            s.interrupt_fkeys(regs);
        return;
    }
    if (number == 0x10) {
        s.interrupt_video(regs);
    } else if (number == 0x16 && regs.ah() == 0x12) {
        regs.set_al(static_cast<uint8_t>(s.modifiers | AT_NUM_LOCK));
    }
}

std::string HostMachine::function_key_bytes(const DecodedKey& key) const {
    const State& s = *state_;
    if (!s.pc98() || key.kind != DecodedKey::key) return {};
    bool shift = (key.modifiers & KEY_SHIFT) != 0;
    if (key.name >= KeyName::f1 && key.name <= KeyName::f10) {
        if (key.modifiers & (KEY_CTRL | KEY_ALT)) return {};
        auto number = static_cast<std::size_t>(static_cast<int>(key.name) - static_cast<int>(KeyName::f1));
        return std::string(fkey_sends(s.fkeys, number + (shift ? SHIFT_FKEYS : 0)));
    }
    EditKey edit;
    switch (key.name) {
        case KeyName::page_up: edit = ROLL_UP; break;
        case KeyName::page_down: edit = ROLL_DOWN; break;
        case KeyName::insert: edit = INS; break;
        case KeyName::delete_key: edit = DEL; break;
        case KeyName::up: edit = UP; break;
        case KeyName::left: edit = LEFT; break;
        case KeyName::right: edit = RIGHT; break;
        case KeyName::down: edit = DOWN; break;
        case KeyName::home: edit = shift ? SHIFT_HOME_CLR : HOME_CLR; break;
        case KeyName::end: edit = HELP; break;
        case KeyName::tab: return "\t";
        case KeyName::enter: return "\r";
        case KeyName::escape: return "\x1b";
        case KeyName::backspace: return "\b";
        default: return {};
    }
    return std::string(up_to_zero(&s.fkeys[EDIT_KEYS + edit * EDIT_ENTRY], EDIT_ENTRY));
}

}  // namespace platform
