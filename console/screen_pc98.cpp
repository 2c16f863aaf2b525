// The PC-98 screen: the PC-98 BIOS cursor and keyboard services, and text
// written straight into text VRAM.
//
// The VRAM holds a character plane of 16-bit words, one per cell (a
// single-byte character as its code, a double-byte character as its JIS code
// in two cells, the right one marked by bit 7 of the low byte), and 0x2000
// bytes on an attribute plane whose word per cell carries the attribute in its
// low byte. Writes show at once; only a machine whose BIOS relocates the VRAM
// is asked to refresh after them. `term_putc` holds a Shift-JIS lead byte
// until its second half arrives, so a character is never split; a lead byte
// followed by a byte that cannot be a second half shows as a cell of its own
// and that byte acts as itself; `term_write` writes a run of received bytes
// as term_putc would one by one, plain characters and whole pairs stored
// straight in. Every store and move is cut to the VRAM's 0x1000 cells, so no
// position or count a caller passes reaches memory outside it, and every cell
// inside comes out as it would with nothing cut.
#include <cstdarg>
#include <cstdio>

#include "console/machine.h"
#include "console/screen_machines.h"
#include "console/sjis_jis.h"
#include "console/term_window.h"

namespace {

using platform::Registers;

constexpr std::size_t VRAM_BYTES = 0x4000;
constexpr long PLANE_CELLS = 0x1000;      // cells of each plane
constexpr long ATTRIBUTE_PLANE = 0x2000;  // byte offset of the attribute plane
constexpr uint16_t BLANK = 0x0020;

// One INT 18h call; the registers as the BIOS leaves them.
Registers pc98_bios(uint16_t ax, uint16_t dx = 0) {
    Registers regs;
    regs.ax = ax;
    regs.dx = dx;
    screen_bios().interrupt(0x18, regs);
    return regs;
}

// On a machine with relocated VRAM, asks the BIOS to show what was written.
void refresh_if_relocated() {
    if (screen_state.refresh_after_write) pc98_bios(0x2600);
}

// Always 80 columns.
int16_t screen_columns() { return 80; }

// The last row, from the DOS console's cell at 0060:0112.
int16_t screen_last_row() { return screen_bios().peek8(0x60, 0x112); }

// Stores the position in the DOS console's cursor cells and moves the cursor there.
void set_cursor(int16_t column, int16_t row) {
    screen_bios().poke8(0x60, 0x11C, static_cast<uint8_t>(column));
    screen_bios().poke8(0x60, 0x110, static_cast<uint8_t>(row));
    pc98_bios(0x1300, static_cast<uint16_t>(2 * (row * screen_columns() + column)));
}

// Reads the position from the DOS console's cursor cells.
void get_cursor(int16_t* column, int16_t* row) {
    *column = screen_bios().peek8(0x60, 0x11C);
    *row = screen_bios().peek8(0x60, 0x110);
}

// Shows the cursor.
void cursor_on() {
    pc98_bios(0x1100);
    screen_state.cursor_visible = 1;
}

// Hides the cursor.
void cursor_off() {
    pc98_bios(0x1200);
    screen_state.cursor_visible = 0;
}

// The shift-key byte of INT 18h AH=02h, AL as it comes.
uint8_t shift_state() { return pc98_bios(0x0200).al(); }

// The text VRAM, as cells.
class Vram {
public:
    Vram() : bytes_(screen_bios().memory(screen_state.text_base, 0, VRAM_BYTES)) {}

    // Stores a character word and an attribute word; a cell outside the VRAM is dropped.
    void put(long cell, uint16_t ch, uint16_t attr) {
        if (bytes_ == nullptr || cell < 0 || cell >= PLANE_CELLS) return;
        store(cell * 2, ch);
        store(ATTRIBUTE_PLANE + cell * 2, attr);
    }

    // Stores count equal cells from `first`.
    void fill(long first, long count, uint16_t ch, uint16_t attr) {
        CellRun run = clip_run(first, count, PLANE_CELLS);
        if (bytes_ == nullptr) return;
        uint8_t* chars = bytes_ + run.first * 2;
        uint8_t* attrs = chars + ATTRIBUTE_PLANE;
        for (long i = 0; i < run.count * 2; i += 2) {
            chars[i] = static_cast<uint8_t>(ch & 0xFF);
            chars[i + 1] = static_cast<uint8_t>(ch >> 8);
            attrs[i] = static_cast<uint8_t>(attr & 0xFF);
            attrs[i + 1] = static_cast<uint8_t>(attr >> 8);
        }
    }

    // Moves count character words, overlap-safe.
    void move_characters(long to, long from, long count) {
        move_cells(bytes_, PLANE_CELLS, 2, to, from, count);
    }

    // Moves count attribute words, overlap-safe.
    void move_attributes(long to, long from, long count) {
        move_cells(bytes_ == nullptr ? nullptr : bytes_ + ATTRIBUTE_PLANE, PLANE_CELLS, 2, to, from, count);
    }

private:
    // Stores a word, low byte first.
    void store(long at, uint16_t word) {
        bytes_[at] = static_cast<uint8_t>(word & 0xFF);
        bytes_[at + 1] = static_cast<uint8_t>(word >> 8);
    }

    uint8_t* bytes_;
};

// Writes a double-byte character (a lead and a trail byte) as its two JIS
// cells from cell p; returns the cell after them.
long put_pair(Vram& vram, long p, uint16_t code, uint8_t attr) {
    uint16_t jis = sjis_to_jis(code);
    auto word = static_cast<uint16_t>((jis & 0xFF) << 8 | (((jis >> 8) - 0x20) & 0xFF));
    vram.put(p, word & ~0x0080, attr);
    vram.put(p + 1, word | 0x0080, attr);
    return p + 2;
}

// Writes one character code at cell p and returns the cell after it: a
// double-byte code as two JIS cells (moved to the next row first when wrap is
// set and p is in the last column), TAB as blanks to the next multiple of 4,
// CR to column 0, LF one row down, other control codes as nothing.
long put_cell(Vram& vram, long p, uint16_t code, uint8_t attr, int wrap) {
    long columns = screen_columns();
    auto high = static_cast<uint8_t>(code >> 8);
    auto low = static_cast<uint8_t>(code & 0xFF);
    if (is_sjis_lead(high) && is_sjis_trail(low)) {
        if (wrap && in_last_column(p, static_cast<int>(columns))) vram.put(p++, BLANK, attr);
        return put_pair(vram, p, code, attr);
    }
    switch (code) {
        case 0x09:
            do vram.put(p++, BLANK, attr);
            while (p % 4 != 0);
            return p;
        case 0x0D: return p - p % columns;
        case 0x0A: return p + columns;
        default: break;
    }
    if (code >= 0x20) vram.put(p++, code, attr);
    return p;
}

// Writes the text from (column, row), a byte of 0x80-0x9F or 0xE0-0xFF taken
// with the byte after it as one code.
int put_text(int move_cursor, int16_t column, int16_t row, const char* text) {
    long columns = screen_columns();
    long p = row * columns + column;
    if (p >= columns * (screen_last_row() + 1)) return 0;
    Vram vram;
    for (auto t = reinterpret_cast<const unsigned char*>(text); *t != 0;) {
        uint16_t code = *t++;
        if (is_first_half(static_cast<uint8_t>(code))) {
            code = static_cast<uint16_t>(code << 8 | *t);
            if (*t != 0) ++t;  // a lone first half at the end takes the terminator and stops there
        }
        p = put_cell(vram, p, code, write_attr(), 1);
    }
    if (move_cursor) set_cursor(static_cast<int16_t>(p % columns), static_cast<int16_t>(p / columns));
    refresh_if_relocated();
    return 1;
}

// put_text of a printf-formatted text, cut to the format buffer.
__attribute__((format(printf, 4, 5))) int print_text(int move_cursor, int16_t column, int16_t row,
                                                     const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(screen_state.format_buffer, sizeof screen_state.format_buffer, format, args);
    va_end(args);
    return put_text(move_cursor, column, row, screen_state.format_buffer);
}

// Scrolls the area up by one row to free `row`: the attributes, then the
// characters of rows top + 1 .. row move up, the cells from column 0 of row to
// the area end become blanks of clear_attr. Returns column 0 of row.
long scroll_area(Vram& vram, const TermArea& area, long row, bool refresh) {
    long columns = screen_columns();
    long p = row * columns;
    vram.move_attributes(area.start, area.start + columns, p - area.start);
    vram.move_characters(area.start, area.start + columns, p - area.start);
    vram.fill(p, area.end - p, BLANK, screen_state.clear_attr);
    if (refresh) refresh_if_relocated();
    return p;
}

// Writes one received byte into the window whose area is `area`; a lead byte
// waits for its second half, and the pair goes to the next row when the
// cursor is in column 79. A lead byte whose next byte is no second half is
// written alone (one cell, which the screen shows as a placeholder) before
// that byte is written as itself, so a line end after it still returns to
// column 0.
void write_byte(Vram& vram, TermWindow& window, const TermArea& area, uint8_t b) {
    long columns = screen_columns();
    uint16_t& pending_lead = screen_state.pending_lead;
    if (is_sjis_lead(b) && pending_lead == 0) {
        pending_lead = b;
        return;
    }
    long p = window.row * columns + window.col;
    if (pending_lead != 0 && !is_sjis_trail(b)) {
        p = put_cell(vram, p, pending_lead, write_attr(), 0);
        pending_lead = 0;
        if (p >= area.end) p = scroll_area(vram, area, p / columns - 1, true);
    }
    uint16_t code = b;
    if (pending_lead != 0) {
        if (window.col == columns - 1) {
            p = put_cell(vram, p, BLANK, write_attr(), 0);
            if (p >= area.end) p = scroll_area(vram, area, p / columns - 1, false);
        }
        code = static_cast<uint16_t>(pending_lead << 8 | b);
        pending_lead = 0;
    }
    p = put_cell(vram, p, code, write_attr(), 0);
    if (p >= area.end) p = scroll_area(vram, area, p / columns - 1, true);
    window.row = static_cast<int16_t>(p / columns);
    window.col = static_cast<int16_t>(p % columns);
}

// Writes the bytes from the start of `bytes` that write_byte would store
// with no lead byte held, no scroll and no control code: single-byte
// characters, and double-byte pairs that do not start in the last column.
// Returns how many bytes it wrote.
std::size_t write_plain(Vram& vram, TermWindow& window, const TermArea& area, const char* bytes,
                        std::size_t count) {
    if (screen_state.pending_lead != 0) return 0;
    long columns = screen_columns();
    long p = window.row * columns + window.col;
    long end = std::min(area.end, PLANE_CELLS);
    uint8_t attr = write_attr();
    std::size_t i = 0;
    while (i < count && p + 2 < end) {
        auto b = static_cast<uint8_t>(bytes[i]);
        if (!is_sjis_lead(b)) {
            if (b < 0x20) break;
            vram.put(p++, b, attr);
            ++i;
            continue;
        }
        if (i + 1 == count || !is_sjis_trail(static_cast<uint8_t>(bytes[i + 1])) || in_last_column(p, 80))
            break;
        p = put_pair(vram, p, static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(bytes[i + 1])), attr);
        i += 2;
    }
    window.row = static_cast<int16_t>(p / columns);
    window.col = static_cast<int16_t>(p % columns);
    return i;
}

// Writes one received byte into the window (write_byte).
void term_putc(TermWindow& window, uint8_t b) {
    TermArea area = term_area(window, screen_columns(), screen_last_row());
    Vram vram;
    write_byte(vram, window, area, b);
}

// Writes count cells of character c from (column, row) on.
void fill_cells(int16_t column, int16_t row, uint8_t c, int16_t count) {
    Vram vram;
    vram.fill(row * static_cast<long>(screen_columns()) + column, count, c, write_attr());
    refresh_if_relocated();
}

// Moves the character words of count whole rows from row `from` to row `to`;
// the attribute plane stays, so the text takes the colours of its new place.
int move_rows(int16_t from, int16_t to, int16_t count) {
    if (from == to) return 0;
    Vram vram;
    long columns = screen_columns();
    vram.move_characters(to * columns, from * columns, count * columns);
    return 1;
}

}  // namespace

void pc98_term_write(TermWindow& window, const char* bytes, std::size_t count) {
    TermArea area = term_area(window, screen_columns(), screen_last_row());
    Vram vram;
    for (std::size_t i = 0; i < count;) {
        i += write_plain(vram, window, area, bytes + i, count - i);
        if (i == count) break;
        write_byte(vram, window, area, static_cast<uint8_t>(bytes[i++]));
    }
}

const ScreenOps PC98_SCREEN_OPS = {
    set_cursor,      get_cursor, cursor_on,  cursor_off, shift_state, screen_columns,
    screen_last_row, put_text,   print_text, term_putc,  fill_cells,  move_rows,
};
