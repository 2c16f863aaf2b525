// The machine the screen belongs to, and the one table through which every
// part of the program reaches it.
//
// `detect_machine` probes the BIOS once at start-up, records the machine type
// and where its text buffer lies, and fills `screen_ops` with the twelve
// operations of that machine and `screen_table.term_write` with its writer of
// received runs. Callers then call through the table without ever asking
// which machine they run on. `set_color` picks the attribute that every later
// write stores. The console's state is these two records, `screen_state` and
// `screen_table`; `reset_screen_state` puts both back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bios.h"

struct TermWindow;

// The detected machine; 0 until `detect_machine` has run.
enum MachineType : uint8_t {
    MACHINE_UNKNOWN = 0,
    MACHINE_DOSV = 1,            // IBM PC/AT compatible under DOS/V
    MACHINE_PC98 = 2,            // PC-98, normal resolution, text VRAM at A000
    MACHINE_PC98_HIRES = 3,      // PC-98, high resolution, text VRAM at E000
    MACHINE_PC98_RELOCATED = 4,  // PC-98 whose BIOS reports where the text VRAM is
};

// A real-mode address.
struct FarAddress {
    uint16_t segment = 0;
    uint16_t offset = 0;
};

// print_text formats into a buffer of this size, terminator included.
constexpr int FORMAT_BUFFER_SIZE = 258;

// The state of the screen, one instance for the whole program.
struct ScreenState {
    MachineType machine_type = MACHINE_UNKNOWN;
    uint16_t text_base = 0;           // PC-98: segment of the text VRAM (offset 0)
    FarAddress shadow_base;           // DOS/V: the shadow text buffer
    uint16_t current_attr = 0x00E1;   // stored with every written cell; only the low byte shows
    uint16_t clear_attr = 0x00E1;     // PC-98: attribute of the cells a scroll blanks
    uint16_t cursor_visible = 0;      // 1 after cursor_on, 0 after cursor_off
    uint16_t saved_cursor_shape = 0;  // DOS/V: the shape read by the last cursor_off
    uint8_t refresh_after_write = 0;  // 1 on type 4: writes end with INT 18h AH=26h
    uint8_t color_value = 0;          // the value set_color looked up last
    uint16_t pending_lead = 0;        // PC-98: the lead byte term_putc holds for its second half; 0 = none
    uint8_t after_first_half = 0;     // DOS/V: 1 when the byte term_putc took last was a first half
    platform::Bios* bios = nullptr;   // the machine's BIOS, given to detect_machine
    char format_buffer[FORMAT_BUFFER_SIZE] = {};  // print_text's formatted text
};
extern ScreenState screen_state;

// The twelve screen operations of the detected machine, in their fixed order.
struct ScreenOps {
    void (*set_cursor)(int16_t column, int16_t row);
    void (*get_cursor)(int16_t* column, int16_t* row);
    void (*cursor_on)();
    void (*cursor_off)();
    uint8_t (*shift_state)();
    int16_t (*screen_columns)();
    int16_t (*screen_last_row)();
    // 1, or 0 (nothing written) when the starting cell lies beyond the last row.
    int (*put_text)(int move_cursor, int16_t column, int16_t row, const char* text);
    int (*print_text)(int move_cursor, int16_t column, int16_t row, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void (*term_putc)(TermWindow& window, uint8_t byte);
    void (*fill_cells)(int16_t column, int16_t row, uint8_t c, int16_t count);
    // 0 when from equals to, else 1.
    int (*move_rows)(int16_t from, int16_t to, int16_t count);
};

// Writes a run of received bytes into the window as the machine's term_putc
// writes them one by one.
using RunWriter = void (*)(TermWindow& window, const char* bytes, std::size_t count);

// The operations of the detected machine and the run writer chosen with
// them; one instance for the whole program.
struct ScreenTable {
    ScreenOps ops{};
    RunWriter term_write = nullptr;  // null: term_write calls ops.term_putc for each byte
};
extern ScreenTable screen_table;

// The twelve operations, by the name the program calls them through.
inline constexpr ScreenOps& screen_ops = screen_table.ops;

// Installs a table of operations and the run writer that goes with it; a
// table without one (a null writer) is written byte by byte through its term_putc.
void install_screen_ops(const ScreenOps& ops, RunWriter term_write);

// Probes the machine through its BIOS, records it and installs its table and
// run writer; returns 1.
int detect_machine(platform::Bios& bios);

// Sets `current_attr` for color 0-7 (black red green cyan blue magenta yellow
// white), mode 0 text in that color, 1 the color as background; returns it.
uint16_t set_color(int color, int mode);

// The cursor-visible flag: 1 after cursor_on, 0 after cursor_off.
int cursor_is_on();

// Writes text in the current attribute from `column` of the row below
// `screen_last_row`, the PC/AT function-key label row, which put_text does not
// reach; the text is cut at the row's end. 1, or 0 (nothing written) on a
// machine without that row in its text buffer (the PC-98 console draws its
// own label line).
int put_fkey_label(int16_t column, const char* text);

// Puts the screen back as before detection: empty table, no run writer,
// initial attributes, no pending double-byte half (tests).
void reset_screen_state();
