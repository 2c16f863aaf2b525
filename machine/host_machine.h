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
//
// Geometry: a PC-98 has 80 x 25 cells; an AT takes the terminal's size
// (80-200 columns, 24-100 rows). The last usable row is rows - 2; the row
// below it is the function-key label line. The frame covers all rows.
//
// A PC-98 also plays its console's function keys: the keyboard-kind probe,
// the service that reads and installs the whole function-key table, the
// bytes each key sends by the table in force, and the label line the console
// draws from it while its function-key line is switched on.
//
// Every call is safe whatever its arguments: addresses outside the machine's
// memory read 0, are not written and give null from memory(); register values
// out of range are clipped or ignored. One flow of control uses the machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios.h"
#include "platform/display.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal.h"

namespace platform {

enum class MachineKind { dosv, dosv_english, pc98, pc98_hires, pc98_relocated };

// The kind named by LBN_MACHINE's value ("dosv", "dosv-english", "pc98",
// "pc98-hires", "pc98-relocated"); nothing for any other text.
std::optional<MachineKind> machine_kind_from_name(std::string_view name);

// The smallest terminal the kind's screen fits in: 80 x 24 for an AT (it
// takes a larger terminal's size), 80 x 25 for a PC-98 (always that size).
TerminalSize minimum_terminal(MachineKind kind);

class HostMachine final : public Bios {
public:
    // The terminal's size: at least minimum_terminal(kind). A PC-98 always
    // has 80 x 25 cells.
    HostMachine(MachineKind kind, int terminal_columns, int terminal_rows);
    ~HostMachine() override;
    HostMachine(const HostMachine&) = delete;
    HostMachine& operator=(const HostMachine&) = delete;

    MachineKind kind() const;

    // The PC-98 function-key table that INT DCh (CL=0Ch read, CL=0Dh
    // install, AX=0, the buffer at ds_dx) moves as a whole: 20 entries of 16
    // bytes for F1-F10 and SHIFT+F1-F10 (0xFE, 5 label bytes, then the bytes
    // the key sends up to a 0 byte or the entry's end; an entry without the
    // 0xFE sends from its first byte and shows its first 5 bytes as label),
    // then 11 entries of 6 bytes for ROLL UP, ROLL DOWN, INS, DEL, up, left,
    // right, down, HOME/CLR, HELP and SHIFT+HOME/CLR (the bytes sent, up to a
    // 0 byte or the entry's end).
    static constexpr std::size_t FKEY_TABLE_SIZE = 386;

    // Bios
    uint8_t peek8(uint16_t segment, uint16_t offset) override;
    uint16_t peek16(uint16_t segment, uint16_t offset) override;
    void poke8(uint16_t segment, uint16_t offset, uint8_t value) override;
    void interrupt(uint8_t number, Registers& regs) override;
    uint8_t* memory(uint16_t segment, uint16_t offset, std::size_t length) override;

    // The visible screen with the cursor; resets changed(). Cheap enough to
    // call for every frame: it reuses out's storage and allocates nothing
    // once out has the screen's size.
    //
    // Cells that hold no character that can be shown (control codes, invalid
    // or unmatched double-byte codes) become a '?' with reverse video
    // toggled. A wide character's right half has ch 0 and fallback ' '.
    void frame(DisplayFrame& out);

    // True when something visible may have changed since the last frame().
    bool changed() const;

    // Console-stream text (Shift-JIS with console sequences) written into
    // the cells at the cursor, which moves on: "\e[2J" clears and homes, CR,
    // LF (to column 0 of the next row, scrolling the usable rows at the
    // bottom), BS, TAB (to the next multiple of 8), colours through SGR (0,
    // 1, 7, 30-37, 40-47); other sequences are consumed. BEL sets *bell to
    // true (bell may be null). A sequence or a double-byte character split
    // between two writes comes out whole.
    void console_write(std::string_view sjis, bool* bell);

    // The modifiers of the key being handled, with the PC-98 meanings on
    // both machines: bit 0 Shift, bit 3 Alt (GRPH), bit 4 Ctrl. The shift
    // state calls report them; an AT also reports bit 5 (Num Lock on).
    void set_shift_state(uint8_t modifiers);

    // The PC-98 console's function-key line switch, as the console streams
    // last set it ("\e[>1h" off, "\e[>1l" on); on at start. While it is on, a
    // PC-98's frame shows on the label line the labels of F1-F10 from the
    // table in force instead of what the VRAM holds there.
    bool function_key_line_on() const;

    // The bytes a PC-98 console delivers for a key that is not text, by the
    // function-key table in force: F1-F10 (with Shift the SHIFT entries;
    // with Ctrl or Alt nothing, the table does not define those), PgUp ROLL
    // UP, PgDn ROLL DOWN, Ins, Del, the arrows, Home HOME/CLR (with Shift
    // SHIFT+HOME/CLR), End HELP; other modifiers do not change the editing
    // keys' entries. Tab, Enter, Escape and Backspace are 9, 13, 27 and 8.
    // Nothing for text, for keys the table leaves empty, and on an AT.
    std::string function_key_bytes(const DecodedKey& key) const;

private:
    struct State;
    State* state_;
};

}  // namespace platform
