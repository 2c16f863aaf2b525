// The machine the host plays: one PC-98 or DOS/V PC/AT, as far as the
// console logic reaches it. The BIOS and DOS data cells are the first 2 KB of
// real-mode memory; the text buffer sits at its machine's segment with its
// real layout (PC-98 text VRAM of 0x4000 bytes; the DOS/V shadow buffer,
// columns x rows byte pairs, with a separate visible copy that only the
// refresh call and the console update); the video, keyboard and PC-98 BIOS
// services answer as that machine's do, and every other service leaves the
// registers alone. A PC-98 keeps its console's function-key table: the
// service reads and installs it whole, keys send its bytes (never reading
// past an entry), and the label line shows its labels. It guarantees that no argument reaches memory outside
// these buffers, that frame() shows only characters a terminal can draw
// safely (everything else becomes a visible placeholder), and that what
// frame() shows is what the machine's screen would show.
#include "machine/host_machine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "machine/sjis_unicode.h"

namespace platform {
namespace {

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
constexpr int AT_MIN_ROWS = 25, AT_MAX_ROWS = 100;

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

struct KindInfo {
    MachineKind kind;
    const char* name;
    bool pc98;
    uint16_t flags;         // the word at 0000:0500
    uint16_t text_segment;  // PC-98 VRAM or the DOS/V shadow buffer
    uint8_t video_mode;     // AT only
};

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

uint32_t linear(uint16_t segment, uint16_t offset) { return uint32_t{segment} * 16 + offset; }

bool is_sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_sjis_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// The DOS/V class of double-byte first halves: top three bits 100 or 111.
bool is_dosv_lead_class(uint8_t b) { return (b & 0xE0) == 0x80 || (b & 0xE0) == 0xE0; }

// JIS X 0208 code to Shift-JIS, 0 when the code is outside the 94 x 94 set.
uint16_t jis_to_sjis(uint8_t j1, uint8_t j2) {
    if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) return 0;
    unsigned s1 = (j1 + 1u) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0);
    unsigned s2 = j2 + (j1 & 1 ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
    return static_cast<uint16_t>(s1 << 8 | s2);
}

// Shift-JIS to JIS X 0208 (the standard mapping; the code is a valid pair).
uint16_t sjis_to_jis(uint16_t code) {
    unsigned s1 = code >> 8, s2 = code & 0xFF;
    unsigned j1 = 2 * (s1 - (s1 <= 0x9F ? 0x71 : 0xB1)) + 1;
    if (s2 > 0x7F) --s2;
    unsigned j2;
    if (s2 >= 0x9E) {
        j2 = s2 - 0x7D;
        ++j1;
    } else {
        j2 = s2 - 0x1F;
    }
    return static_cast<uint16_t>(j1 << 8 | j2);
}

// The PC-98 character word of a double-byte Shift-JIS code, left half
// (bit 7 of the low byte clear); the right half has that bit set.
uint16_t pc98_word(uint16_t sjis) {
    uint16_t j = sjis_to_jis(sjis);
    return static_cast<uint16_t>((j & 0xFF) << 8 | (((j >> 8) - 0x20) & 0x7F));
}

// ANSI colour order (bit 0 red, bit 1 green, bit 2 blue) to the AT's RGB
// order (bit 0 blue, bit 1 green, bit 2 red); the same swap goes back.
uint8_t swap_red_blue(unsigned c) { return static_cast<uint8_t>((c & 1) << 2 | (c & 2) | (c & 4) >> 2); }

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

// The glyphs that a DOS/V screen shows for the bytes 0x01-0x1F.
struct Glyph {
    char32_t ch;
    char fallback;
};
constexpr Glyph CONTROL_GLYPHS[32] = {
    {U' ', ' '},      {U'\u263A', 'o'}, {U'\u263B', 'o'}, {U'\u2665', '*'}, {U'\u2666', '*'},
    {U'\u2663', '*'}, {U'\u2660', '*'}, {U'\u2022', '*'}, {U'\u25D8', '#'}, {U'\u25CB', 'o'},
    {U'\u25D9', '#'}, {U'\u2642', '*'}, {U'\u2640', '*'}, {U'\u266A', '*'}, {U'\u266B', '*'},
    {U'\u263C', '*'}, {U'\u25BA', '>'}, {U'\u25C4', '<'}, {U'\u2195', '|'}, {U'\u203C', '!'},
    {U'\u00B6', 'P'}, {U'\u00A7', 'S'}, {U'\u25AC', '_'}, {U'\u21A8', '|'}, {U'\u2191', '^'},
    {U'\u2193', 'v'}, {U'\u2192', '>'}, {U'\u2190', '<'}, {U'\u221F', 'L'}, {U'\u2194', '-'},
    {U'\u25B2', '^'}, {U'\u25BC', 'v'},
};

// PC-98 graphic codes that CP932 lacks, each shown as the same character in
// both of its cells.
struct SplitGlyph {
    uint16_t sjis;
    char32_t ch;
    char fallback;
};
constexpr SplitGlyph SPLIT_GLYPHS[] = {
    {0x86A2, U'\u2500', '-'},  // horizontal line
};

// The cell shown for a code that holds no character that can be shown.
DisplayCell placeholder(DisplayCell c) {
    c.ch = U'?';
    c.fallback = '?';
    c.flags ^= DISPLAY_REVERSE;
    return c;
}

DisplayCell with_char(DisplayCell c, char32_t ch, char fallback) {
    c.ch = ch;
    c.fallback = fallback;
    return c;
}

// The ASCII shown for a wide character where it cannot be drawn.
char wide_fallback(char32_t ch) {
    if (ch >= 0xFF01 && ch <= 0xFF5E) return static_cast<char>(ch - 0xFF01 + 0x21);
    if (ch == 0x3000) return ' ';
    return '?';
}

// A single-byte code in the cell style c.
DisplayCell single_cell(uint8_t b, DisplayCell c, bool dosv) {
    if (b == 0x00) return with_char(c, U' ', ' ');
    if (b >= 0x20 && b <= 0x7E) return with_char(c, b, static_cast<char>(b));
    if (b >= 0xA1 && b <= 0xDF) return with_char(c, U'\uFF61' + (b - 0xA1), '?');
    if (dosv && b < 0x20) return with_char(c, CONTROL_GLYPHS[b].ch, CONTROL_GLYPHS[b].fallback);
    return placeholder(c);
}

// Fills out[0] and out[1] with a double-byte code in the style c; false when
// the code is no character that can be shown.
bool double_cells(uint16_t sjis, DisplayCell c, DisplayCell* out) {
    for (const SplitGlyph& g : SPLIT_GLYPHS) {
        if (g.sjis == sjis) {
            out[0] = out[1] = with_char(c, g.ch, g.fallback);
            return true;
        }
    }
    char32_t ch = sjis_code_point(sjis);
    if (ch == 0) return false;
    out[0] = with_char(c, ch, wide_fallback(ch));
    out[0].flags |= DISPLAY_WIDE;
    out[1] = with_char(c, 0, ' ');
    return true;
}

// The display style of a PC-98 attribute byte.
DisplayCell pc98_style(uint8_t attr) {
    DisplayCell c;
    c.fg = static_cast<uint8_t>((attr >> 6 & 1) | (attr >> 7 & 1) << 1 | (attr >> 5 & 1) << 2);
    c.bg = 0;
    c.flags = static_cast<uint8_t>((attr & 0x04 ? DISPLAY_REVERSE : 0) | (attr & 0x01 ? 0 : DISPLAY_HIDDEN));
    return c;
}

}  // namespace

std::optional<MachineKind> machine_kind_from_name(std::string_view name) {
    for (const KindInfo& k : KINDS)
        if (name == k.name) return k.kind;
    return std::nullopt;
}

struct HostMachine::State {
    const KindInfo* info;
    int columns, rows, last_row;
    std::array<uint8_t, LOW_MEMORY_SIZE> low{};
    std::vector<uint8_t> text;     // PC-98 VRAM or the DOS/V shadow buffer
    std::vector<uint8_t> visible;  // DOS/V: the cells the screen shows
    std::vector<uint8_t> shown;    // PC-98: the VRAM as the last frame showed it
    uint16_t pc98_cursor = 0;      // INT 18h AH=13h: 2 x cell index
    bool pc98_cursor_on = true;
    uint8_t at_column = 0, at_row = 0;
    uint16_t at_shape = AT_CURSOR_SHAPE;
    std::array<uint8_t, 16> palette{};  // display colour of each AT colour value
    uint8_t modifiers = 0;
    bool dirty = true;
    bool function_key_line = true;
    FkeyTable fkeys = default_fkeys();  // PC-98: the function keys in force
    // The console streams: attribute, a lead byte and a sequence not yet complete.
    uint8_t console_attr = 0;
    uint8_t pending_lead = 0;
    std::array<char, MAX_SEQUENCE> sequence{};
    std::size_t sequence_length = 0;  // 0: none being read

    State(MachineKind kind, int terminal_columns, int terminal_rows);

    bool pc98() const { return info->pc98; }
    int cells() const { return columns * rows; }
    uint8_t default_attr() const { return pc98() ? PC98_WHITE : AT_GREY; }

    void poke_low(uint32_t address, uint8_t value) {
        if (address < LOW_MEMORY_SIZE) low[address] = value;
    }
    uint8_t peek_low(uint32_t address) const { return address < LOW_MEMORY_SIZE ? low[address] : 0; }

    // Cell access, cell < cells().
    uint16_t pc98_char(int cell) const {
        auto i = static_cast<std::size_t>(2 * cell);
        return static_cast<uint16_t>(text[i] | text[i + 1] << 8);
    }
    uint8_t pc98_attr(int cell) const { return text[PC98_ATTRIBUTES + static_cast<std::size_t>(2 * cell)]; }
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

// Writes one cell of the machine's own format into the text buffer (and, on
// DOS/V, into the visible copy as the console does): a PC-98 character word,
// or a DOS/V character byte.
void HostMachine::State::put(int cell, uint16_t code, uint8_t attr) {
    auto i = static_cast<std::size_t>(2 * cell);
    if (pc98()) {
        text[i] = static_cast<uint8_t>(code & 0xFF);
        text[i + 1] = static_cast<uint8_t>(code >> 8);
        text[PC98_ATTRIBUTES + i] = attr;
    } else {
        text[i] = visible[i] = static_cast<uint8_t>(code);
        text[i + 1] = visible[i + 1] = attr;
    }
}

// Blank cells in the default attribute, first + count <= the buffer's cells.
void HostMachine::State::blank_cells(int first, int count) {
    for (int cell = first; cell < first + count; ++cell)
        put(cell, pc98() ? PC98_BLANK : 0x20, default_attr());
}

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

// The console's label line: the labels of F1-F10 as "%6s" prints them at
// their columns in reversed white, every other cell blank.
void HostMachine::State::draw_labels(DisplayCell* out) const {
    std::fill(out, out + columns, DisplayCell{});
    DisplayCell style;
    style.flags = DISPLAY_REVERSE;
    for (std::size_t key = 0; key < std::size(LABEL_COLUMNS); ++key) {
        DisplayCell* cells = out + LABEL_COLUMNS[key];
        std::fill(cells, cells + LABEL_WIDTH, with_char(style, U' ', ' '));
        std::string_view label = fkey_label(fkeys, key);
        for (std::size_t i = 0, col = LABEL_WIDTH - label.size(); i < label.size();) {
            auto b = static_cast<uint8_t>(label[i]);
            auto next = i + 1 < label.size() ? static_cast<uint8_t>(label[i + 1]) : uint8_t{0};
            if (is_sjis_lead(b) && is_sjis_trail(next)) {
                if (!double_cells(static_cast<uint16_t>(b << 8 | next), style, cells + col))
                    cells[col] = cells[col + 1] = placeholder(style);
                col += 2;
                i += 2;
            } else {
                cells[col++] = single_cell(b, style, false);
                ++i;
            }
        }
    }
}

void HostMachine::State::decode_pc98_row(int row, DisplayCell* out) const {
    for (int col = 0; col < columns;) {
        int cell = row * columns + col;
        uint16_t word = pc98_char(cell);
        DisplayCell style = pc98_style(pc98_attr(cell));
        if (word >> 8 == 0) {
            out[col++] = single_cell(static_cast<uint8_t>(word), style, false);
            continue;
        }
        bool left = (word & 0x80) == 0;
        if (left && col + 1 < columns && pc98_char(cell + 1) == (word | 0x80)) {
            uint16_t sjis =
                jis_to_sjis(static_cast<uint8_t>((word & 0x7F) + 0x20), static_cast<uint8_t>(word >> 8));
            if (sjis == 0 || !double_cells(sjis, style, out + col))
                out[col] = out[col + 1] = placeholder(style);
            col += 2;
            continue;
        }
        out[col++] = placeholder(style);
    }
}

void HostMachine::State::decode_dosv_row(int row, DisplayCell* out) const {
    const uint8_t* cells_of_row = visible.data() + static_cast<std::size_t>(2 * row * columns);
    for (int col = 0; col < columns;) {
        uint8_t b = cells_of_row[2 * col], attr = cells_of_row[2 * col + 1];
        DisplayCell style;
        style.fg = palette[attr & 0x0F];
        style.bg = palette[attr >> 4];
        if (is_dosv_lead_class(b)) {
            if (col + 1 < columns &&
                double_cells(static_cast<uint16_t>(b << 8 | cells_of_row[2 * col + 2]), style, out + col)) {
                col += 2;
            } else {
                out[col++] = placeholder(style);
            }
            continue;
        }
        out[col++] = single_cell(b, style, true);
    }
}

void HostMachine::State::cursor_of_frame(DisplayFrame& out) const {
    int column, row;
    bool on;
    if (pc98()) {
        int cell = pc98_cursor / 2;
        column = cell % columns;
        row = cell / columns;
        on = pc98_cursor_on;
    } else {
        column = at_column;
        row = at_row;
        on = (at_shape & 0x2000) == 0;
    }
    bool inside = column < columns && row < rows;
    out.cursor_column = inside ? column : 0;
    out.cursor_row = inside ? row : 0;
    out.cursor_visible = on && inside;
}

// The console's cursor, clipped to the usable rows.
void HostMachine::State::console_cursor(int& column, int& row) const {
    if (pc98()) {
        column = low[PC98_CURSOR_COL];
        row = low[PC98_CURSOR_ROW];
    } else {
        column = at_column;
        row = at_row;
    }
    column = std::min(column, columns - 1);
    row = std::min(row, last_row);
}

// Moves the console's cursor (on PC-98 both the console's cells and the
// BIOS cursor, as the console does).
void HostMachine::State::set_console_cursor(int column, int row) {
    if (pc98()) {
        low[PC98_CURSOR_COL] = static_cast<uint8_t>(column);
        low[PC98_CURSOR_ROW] = static_cast<uint8_t>(row);
        pc98_cursor = static_cast<uint16_t>(2 * (row * columns + column));
    } else {
        at_column = static_cast<uint8_t>(column);
        at_row = static_cast<uint8_t>(row);
    }
}

// Scrolls the usable rows up by one and blanks the last of them.
void HostMachine::State::scroll_up() {
    auto row_bytes = static_cast<std::size_t>(2 * columns);
    auto moved = row_bytes * static_cast<std::size_t>(last_row);
    std::memmove(text.data(), text.data() + row_bytes, moved);
    if (pc98())
        std::memmove(text.data() + PC98_ATTRIBUTES, text.data() + PC98_ATTRIBUTES + row_bytes, moved);
    else
        std::memmove(visible.data(), visible.data() + row_bytes, moved);
    blank_cells(last_row * columns, columns);
}

// "\e[2J": every cell blank in the default attribute, the cursor home.
void HostMachine::State::clear_screen() {
    blank_cells(0, pc98() ? static_cast<int>(PC98_ATTRIBUTES / 2) : cells());
    set_console_cursor(0, 0);
}

void HostMachine::State::console_newline(int& column, int& row) {
    column = 0;
    if (row < last_row)
        ++row;
    else
        scroll_up();
}

// Writes one character (a single byte, or a double-byte Shift-JIS code) at
// the console's cursor and moves the cursor on, wrapping and scrolling.
void HostMachine::State::console_char(uint16_t code) {
    int column, row;
    console_cursor(column, row);
    bool wide = code > 0xFF;
    if (wide && column == columns - 1) {
        put(row * columns + column, pc98() ? PC98_BLANK : 0x20, console_attr);
        console_newline(column, row);
    }
    int cell = row * columns + column;
    if (!wide) {
        put(cell, code, console_attr);
    } else if (pc98()) {
        uint16_t word = pc98_word(code);
        put(cell, word, console_attr);
        put(cell + 1, static_cast<uint16_t>(word | 0x80), console_attr);
    } else {
        put(cell, code >> 8, console_attr);
        put(cell + 1, code & 0xFF, console_attr);
    }
    column += wide ? 2 : 1;
    if (column >= columns) console_newline(column, row);
    set_console_cursor(column, row);
}

// SGR colours into the console's attribute, in the machine's format.
void HostMachine::State::console_sgr(std::string_view params) {
    std::size_t start = 0;
    while (start <= params.size()) {
        std::size_t end = std::min(params.find(';', start), params.size());
        int n = 0;
        for (char c : params.substr(start, end - start)) n = std::min(n * 10 + (c - '0'), 1000);
        start = end + 1;
        if (n == 0) {
            console_attr = default_attr();
        } else if (n >= 30 && n <= 37) {
            unsigned c = static_cast<unsigned>(n - 30);
            if (pc98())
                console_attr =
                    static_cast<uint8_t>((console_attr & 0x1F) | (c & 1) << 6 | (c & 2) << 6 | (c & 4) << 3);
            else
                console_attr = static_cast<uint8_t>((console_attr & 0xF8) | swap_red_blue(c));
        } else if (n >= 40 && n <= 47) {
            unsigned c = static_cast<unsigned>(n - 40);
            if (pc98())
                console_attr = static_cast<uint8_t>((console_attr & 0x1B) | (c & 1) << 6 | (c & 2) << 6 |
                                                    (c & 4) << 3 | 0x04);
            else
                console_attr = static_cast<uint8_t>((console_attr & 0x0F) | swap_red_blue(c) << 4);
        } else if (n == 7) {
            if (pc98())
                console_attr |= 0x04;
            else
                console_attr = static_cast<uint8_t>((console_attr & 0x0F) << 4 | console_attr >> 4);
        } else if (n == 1 && !pc98()) {
            console_attr |= 0x08;
        }
    }
}

// Acts on a complete escape sequence (ESC included) and forgets it.
void HostMachine::State::console_sequence_end() {
    std::string_view seq(sequence.data(), sequence_length);
    if (seq.size() >= 3 && seq[1] == '[') {
        std::string_view body = seq.substr(2, seq.size() - 3);
        char final = seq.back();
        bool numeric = body.find_first_not_of("0123456789;") == std::string_view::npos;
        if (body == "2" && final == 'J') {
            clear_screen();
        } else if (numeric && final == 'm') {
            console_sgr(body);
        } else if (body == ">1" && (final == 'h' || final == 'l')) {
            function_key_line = final == 'l';
        } else if (body == ">5" && (final == 'h' || final == 'l') && pc98()) {
            pc98_cursor_on = final == 'l';
        }
    }
    sequence_length = 0;
}

void HostMachine::State::console_byte(uint8_t b, bool* bell) {
    if (sequence_length != 0 && b < 0x20) {
        sequence_length = 0;  // broken by a control byte, which then acts
    } else if (sequence_length == MAX_SEQUENCE) {
        sequence_length = 0;  // too long: dropped with this byte
        return;
    } else if (sequence_length != 0) {
        sequence[sequence_length++] = static_cast<char>(b);
        bool csi = sequence[1] == '[';
        if (csi ? sequence_length > 2 && b >= 0x40 && b <= 0x7E : b >= 0x30)
            console_sequence_end();  // CSI ... final, or ESC [intermediates] final
        return;
    }
    if (pending_lead != 0) {
        uint8_t lead = pending_lead;
        pending_lead = 0;
        if (is_sjis_trail(b)) {
            console_char(static_cast<uint16_t>(lead << 8 | b));
            return;
        }
        // a lead byte without its second half is dropped
    }
    int column, row;
    switch (b) {
        case 0x1B:
            sequence[0] = '\x1b';
            sequence_length = 1;
            return;
        case '\a':
            if (bell != nullptr) *bell = true;
            return;
        case '\r':
            console_cursor(column, row);
            set_console_cursor(0, row);
            return;
        case '\n':
            console_cursor(column, row);
            console_newline(column, row);
            set_console_cursor(column, row);
            return;
        case '\b':
            console_cursor(column, row);
            set_console_cursor(std::max(column - 1, 0), row);
            return;
        case '\t':
            console_cursor(column, row);
            do console_char(' ');
            while ((++column) % 8 != 0 && column < columns);
            return;
        default: break;
    }
    if (b < 0x20 || b == 0x7F) return;
    if (is_sjis_lead(b)) {
        pending_lead = b;
        return;
    }
    console_char(b);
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

uint8_t* HostMachine::memory(uint16_t segment, uint16_t offset, std::size_t length) {
    State& s = *state_;
    uint32_t address = linear(segment, offset), base = linear(s.info->text_segment, 0);
    if (address < base || length > s.text.size() || address - base > s.text.size() - length) return nullptr;
    return s.text.data() + (address - base);
}

void HostMachine::frame(DisplayFrame& out) {
    State& s = *state_;
    out.columns = s.columns;
    out.rows = s.rows;
    out.cells.resize(static_cast<std::size_t>(s.cells()));
    for (int row = 0; row < s.rows; ++row) {
        DisplayCell* cells = &out.at(0, row);
        if (s.pc98())
            s.decode_pc98_row(row, cells);
        else
            s.decode_dosv_row(row, cells);
    }
    if (s.pc98() && s.function_key_line) s.draw_labels(&out.at(0, s.last_row + 1));
    s.cursor_of_frame(out);
    if (s.pc98()) std::memcpy(s.shown.data(), s.text.data(), s.text.size());
    s.dirty = false;
}

bool HostMachine::changed() const {
    const State& s = *state_;
    return s.dirty || (s.pc98() && std::memcmp(s.shown.data(), s.text.data(), s.text.size()) != 0);
}

void HostMachine::console_write(std::string_view sjis, bool* bell) {
    for (char c : sjis) state_->console_byte(static_cast<uint8_t>(c), bell);
    state_->dirty = true;
}

void HostMachine::set_shift_state(uint8_t modifiers) { state_->modifiers = modifiers; }

bool HostMachine::function_key_line_on() const { return state_->function_key_line; }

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
