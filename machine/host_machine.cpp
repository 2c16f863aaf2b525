// The machine the host plays: one PC-98 or DOS/V PC/AT, as far as the
// console logic reaches it. This file holds the machine's kinds, builds its
// state (the BIOS and DOS data cells as the first 2 KB of real-mode memory,
// the text buffer at its machine's segment with its real layout, the palette)
// and answers the reads and writes of the data cells. Its parts are played in
// their own files: the BIOS services (machine_bios.cpp), the text memory and
// the frames shown from it (machine_text.cpp), the DOS console
// (machine_console.cpp). No argument reaches memory outside the machine's
// buffers.
#include "machine/host_machine.h"

#include "machine/machine_state.h"
#include "machine/sjis_unicode.h"

namespace platform {
namespace machine_detail {

constexpr KindInfo KINDS[] = {
    {MachineKind::dosv, "dosv", false, 0x0000, DOSV_SHADOW_SEGMENT, 3},
    {MachineKind::dosv_english, "dosv-english", false, 0x0000, DOSV_SHADOW_SEGMENT, 7},
    {MachineKind::pc98, "pc98", true, 0x0000, 0xA000, 0},
    {MachineKind::pc98_hires, "pc98-hires", true, 0x0800, 0xE000, 0},
    {MachineKind::pc98_relocated, "pc98-relocated", true, 0x0400, PC98_RELOCATED_SEGMENT, 0},
};

const KindInfo& info_of(MachineKind kind) {
    for (const KindInfo& k : KINDS)
        if (k.kind == kind) return k;
    return KINDS[0];
}

}  // namespace machine_detail

using namespace machine_detail;

std::optional<MachineKind> machine_kind_from_name(std::string_view name) {
    for (const KindInfo& k : KINDS)
        if (name == k.name) return k.kind;
    return std::nullopt;
}

TerminalSize minimum_terminal(MachineKind kind) {
    if (info_of(kind).pc98) return {PC98_COLUMNS, PC98_ROWS};
    return {AT_MIN_COLUMNS, AT_MIN_ROWS};
}

HostMachine::State::State(MachineKind kind, int terminal_columns, int terminal_rows) : info(&info_of(kind)) {
    if (pc98()) {
        columns = PC98_COLUMNS;
        rows = PC98_ROWS;
    } else {
        columns = std::clamp(terminal_columns, AT_MIN_COLUMNS, AT_MAX_COLUMNS);
        rows = std::clamp(terminal_rows, AT_MIN_ROWS, AT_MAX_ROWS);
    }
    last_row = rows - 2;
    console_attr = default_attr();
    low[BIOS_FLAGS] = static_cast<uint8_t>(info->flags & 0xFF);
    low[BIOS_FLAGS + 1] = static_cast<uint8_t>(info->flags >> 8);
    if (pc98()) {
        low[PC98_LAST_ROW] = static_cast<uint8_t>(last_row);
        text.assign(PC98_VRAM_SIZE, 0);
        blank_cells(0, static_cast<int>(PC98_ATTRIBUTES / 2));
        shown = text;
    } else {
        low[AT_VIDEO_MODE] = info->video_mode;
        low[AT_COLUMNS] = static_cast<uint8_t>(columns & 0xFF);
        low[AT_COLUMNS + 1] = static_cast<uint8_t>(columns >> 8);
        low[AT_ROWS_LESS_1] = static_cast<uint8_t>(rows - 1);
        text.assign(static_cast<std::size_t>(cells()) * 2, 0);
        visible = text;
        blank_cells(0, cells());
    }
    for (unsigned v = 0; v < palette.size(); ++v)
        palette[v] = static_cast<uint8_t>(swap_red_blue(v & 7) + (v & 8));
}

HostMachine::HostMachine(MachineKind kind, int terminal_columns, int terminal_rows)
    : state_(new State(kind, terminal_columns, terminal_rows)) {
    sjis_code_point(0);  // builds the character table now, not in the first frame
}

HostMachine::~HostMachine() { delete state_; }

MachineKind HostMachine::kind() const { return state_->info->kind; }

uint8_t HostMachine::peek8(uint16_t segment, uint16_t offset) {
    return state_->peek_low(linear(segment, offset));
}

uint16_t HostMachine::peek16(uint16_t segment, uint16_t offset) {
    uint32_t address = linear(segment, offset);
    return static_cast<uint16_t>(state_->peek_low(address) | state_->peek_low(address + 1) << 8);
}

void HostMachine::poke8(uint16_t segment, uint16_t offset, uint8_t value) {
    state_->poke_low(linear(segment, offset), value);
}

void HostMachine::set_shift_state(uint8_t modifiers) { state_->modifiers = modifiers; }

bool HostMachine::function_key_line_on() const { return state_->function_key_line; }

}  // namespace platform
