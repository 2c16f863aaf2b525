// Inside machine/ only: the state of the played machine, shared by the files
// that play its parts (its BIOS services, its text memory and frames, its DOS
// console), and the constants and code conversions they all use.
//
// The state is one record: the BIOS and DOS data cells, the text buffer in its
// machine's layout, the cursor, the palette, the function-key table and the
// console streams' pending bytes. Every member function keeps every index
// inside these buffers.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "machine/host_machine.h"

namespace platform {
namespace machine_detail {

// Linear addresses of the data cells.
constexpr uint32_t LOW_MEMORY_SIZE = 0x800;
constexpr uint32_t BIOS_FLAGS = 0x0500;       // 0000:0500, a word
constexpr uint32_t AT_VIDEO_MODE = 0x0449;    // 0040:0049
constexpr uint32_t AT_COLUMNS = 0x044A;       // 0040:004A, a word
constexpr uint32_t AT_ROWS_LESS_1 = 0x0484;   // 0040:0084
constexpr uint32_t PC98_CURSOR_ROW = 0x0710;  // 0060:0110
constexpr uint32_t PC98_LAST_ROW = 0x0712;    // 0060:0112
constexpr uint32_t PC98_CURSOR_COL = 0x071C;  // 0060:011C

constexpr uint32_t PC98_VRAM_SIZE = 0x4000;
constexpr uint32_t PC98_ATTRIBUTES = 0x2000;  // the attribute plane, from the start of VRAM
constexpr uint16_t PC98_BLANK = 0x0020;
constexpr uint8_t PC98_WHITE = 0xE1;
constexpr uint16_t PC98_RELOCATED_SEGMENT = 0xC000;
constexpr int PC98_COLUMNS = 80;
constexpr int PC98_ROWS = 25;

constexpr uint16_t DOSV_SHADOW_SEGMENT = 0x9000;  // offset 0
constexpr uint8_t AT_GREY = 0x07;
constexpr uint16_t AT_CURSOR_SHAPE = 0x0607;
constexpr uint8_t AT_NUM_LOCK = 0x20;
constexpr int AT_MIN_COLUMNS = 80, AT_MAX_COLUMNS = 200;
constexpr int AT_MIN_ROWS = 24, AT_MAX_ROWS = 100;

// Longest console escape sequence kept; a longer one is dropped.
constexpr std::size_t MAX_SEQUENCE = 32;

// The PC-98 keyboard-kind probe (INT 1Ah AX=1200h) and its answer.
constexpr uint16_t KEYBOARD_PROBE = 0x1200;
constexpr uint16_t KEYBOARD_PROBE_ANSWER = 0x0000;

// The function-key table: its entries and where the label line shows F1-F10.
using FkeyTable = std::array<uint8_t, HostMachine::FKEY_TABLE_SIZE>;
constexpr std::size_t FKEY_ENTRY = 16;              // F1-F10, SHIFT+F1-F10
constexpr std::size_t SHIFT_FKEYS = 10;             // the first SHIFT entry
constexpr std::size_t EDIT_KEYS = 20 * FKEY_ENTRY;  // where the editing keys start
constexpr std::size_t EDIT_ENTRY = 6;
constexpr uint8_t LABEL_MARK = 0xFE;  // the next 5 bytes are the label
constexpr std::size_t LABEL_BYTES = 5;
constexpr int LABEL_WIDTH = 6;  // each label right-aligned in 6 cells
constexpr int LABEL_COLUMNS[10] = {5, 12, 19, 26, 34, 41, 48, 55, 63, 70};
static_assert(EDIT_KEYS + 11 * EDIT_ENTRY == HostMachine::FKEY_TABLE_SIZE);

// The editing keys, in the order of their entries.
enum EditKey : uint8_t {
    ROLL_UP,
    ROLL_DOWN,
    INS,
    DEL,
    UP,
    LEFT,
    RIGHT,
    DOWN,
    HOME_CLR,
    HELP,
    SHIFT_HOME_CLR,
};

struct KindInfo {
    MachineKind kind;
    const char* name;
    bool pc98;
    uint16_t flags;         // the word at 0000:0500
    uint16_t text_segment;  // PC-98 VRAM or the DOS/V shadow buffer
    uint8_t video_mode;     // AT only
};

// The kind's facts; the first kind for an unknown one.
const KindInfo& info_of(MachineKind kind);

// The function-key definitions in force before a program installs its own.
FkeyTable default_fkeys();

// What F-key entry `key` (0-19) shows on the label line.
std::string_view fkey_label(const FkeyTable& t, std::size_t key);

inline uint32_t linear(uint16_t segment, uint16_t offset) { return uint32_t{segment} * 16 + offset; }

inline bool is_sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool is_sjis_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// The DOS/V class of double-byte first halves: top three bits 100 or 111.
inline bool is_dosv_lead_class(uint8_t b) { return (b & 0xE0) == 0x80 || (b & 0xE0) == 0xE0; }

// ANSI colour order (bit 0 red, bit 1 green, bit 2 blue) to the AT's RGB
// order (bit 0 blue, bit 1 green, bit 2 red); the same swap goes back.
inline uint8_t swap_red_blue(unsigned c) {
    return static_cast<uint8_t>((c & 1) << 2 | (c & 2) | (c & 4) >> 2);
}

}  // namespace machine_detail

struct HostMachine::State {
    const machine_detail::KindInfo* info;
    int columns, rows, last_row;
    std::array<uint8_t, machine_detail::LOW_MEMORY_SIZE> low{};
    std::vector<uint8_t> text;     // PC-98 VRAM or the DOS/V shadow buffer
    std::vector<uint8_t> visible;  // DOS/V: the cells the screen shows
    std::vector<uint8_t> shown;    // PC-98: the VRAM as the last frame showed it
    uint16_t pc98_cursor = 0;      // INT 18h AH=13h: 2 x cell index
    bool pc98_cursor_on = true;
    uint8_t at_column = 0, at_row = 0;
    uint16_t at_shape = machine_detail::AT_CURSOR_SHAPE;
    std::array<uint8_t, 16> palette{};  // display colour of each AT colour value
    uint8_t modifiers = 0;
    bool dirty = true;
    bool function_key_line = true;
    machine_detail::FkeyTable fkeys = machine_detail::default_fkeys();  // PC-98: the function keys in force
    // The console streams: attribute, a lead byte and a sequence not yet complete.
    uint8_t console_attr = 0;
    uint8_t pending_lead = 0;
    std::array<char, machine_detail::MAX_SEQUENCE> sequence{};
    std::size_t sequence_length = 0;  // 0: none being read

    State(MachineKind kind, int terminal_columns, int terminal_rows);

    bool pc98() const { return info->pc98; }
    int cells() const { return columns * rows; }
    uint8_t default_attr() const { return pc98() ? machine_detail::PC98_WHITE : machine_detail::AT_GREY; }

    void poke_low(uint32_t address, uint8_t value) {
        if (address < machine_detail::LOW_MEMORY_SIZE) low[address] = value;
    }
    uint8_t peek_low(uint32_t address) const {
        return address < machine_detail::LOW_MEMORY_SIZE ? low[address] : 0;
    }

    // Cell access, cell < cells().
    uint16_t pc98_char(int cell) const {
        auto i = static_cast<std::size_t>(2 * cell);
        return static_cast<uint16_t>(text[i] | text[i + 1] << 8);
    }
    uint8_t pc98_attr(int cell) const {
        return text[machine_detail::PC98_ATTRIBUTES + static_cast<std::size_t>(2 * cell)];
    }
    void put(int cell, uint16_t code, uint8_t attr);
    void blank_cells(int first, int count);

    void interrupt_video(Registers& regs);
    void interrupt_pc98(Registers& regs);
    void interrupt_fkeys(Registers& regs);
    void refresh(uint16_t es, uint16_t di, uint16_t count);

    void decode_pc98_row(int row, DisplayCell* out) const;
    void decode_dosv_row(int row, DisplayCell* out) const;
    void draw_labels(DisplayCell* out) const;
    void cursor_of_frame(DisplayFrame& out) const;

    void console_cursor(int& column, int& row) const;
    void set_console_cursor(int column, int row);
    void console_byte(uint8_t b, bool* bell);
    void console_char(uint16_t code);
    void console_newline(int& column, int& row);
    void console_sequence_end();
    void console_sgr(std::string_view params);
    void scroll_up();
    void clear_screen();
};

}  // namespace platform
