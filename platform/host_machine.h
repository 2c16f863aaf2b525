// The machine the host plays: a PC-98 (normal, high-resolution, or with a
// relocated text buffer) or a DOS/V PC/AT, chosen by LBN_MACHINE.
//
// It answers the BIOS probes as that machine would, keeps its text buffers
// in memory with their real layouts (PC-98 text VRAM: character words and the
// attribute plane 0x2000 bytes on; DOS/V: the shadow buffer of character and
// attribute byte pairs, made visible only by the refresh call), the cursor,
// the BIOS and DOS data cells, and turns what is visible into a DisplayFrame
// for the renderer. While the screen is shown, text written to the console
// streams lands in the cells at the cursor, as the DOS console puts it there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios.h"
#include "platform/display.h"

namespace platform {

enum class MachineKind { dosv, dosv_english, pc98, pc98_hires, pc98_relocated };

// The kind named by LBN_MACHINE's value ("dosv", "dosv-english", "pc98",
// "pc98-hires", "pc98-relocated"); nothing for any other text.
std::optional<MachineKind> machine_kind_from_name(std::string_view name);

class HostMachine final : public Bios {
public:
    // The terminal's size: at least 80 x 25. A PC-98 always has 80 columns.
    HostMachine(MachineKind kind, int terminal_columns, int terminal_rows);
    ~HostMachine() override;
    HostMachine(const HostMachine&) = delete;
    HostMachine& operator=(const HostMachine&) = delete;

    MachineKind kind() const;

    // Bios
    uint8_t peek8(uint16_t segment, uint16_t offset) override;
    uint16_t peek16(uint16_t segment, uint16_t offset) override;
    void poke8(uint16_t segment, uint16_t offset, uint8_t value) override;
    void interrupt(uint8_t number, Registers& regs) override;
    uint8_t* memory(uint16_t segment, uint16_t offset, std::size_t length) override;

    // The visible screen with the cursor; resets changed(). Cheap enough to
    // call for every frame.
    void frame(DisplayFrame& out);

    // True when something visible may have changed since the last frame().
    bool changed() const;

    // Console-stream text (Shift-JIS with console sequences) written into
    // the cells at the cursor: "\e[2J" clears and homes, CR, LF (scrolling
    // at the bottom), BS, colours through SGR; BEL returns true in *bell.
    void console_write(std::string_view sjis, bool* bell);

private:
    struct State;
    State* state_;
};

}  // namespace platform
