// The DOS/V screen: the AT BIOS cursor and keyboard services, and text stored
// into the DOS/V shadow buffer.
//
// A cell of the shadow buffer is a character byte then an attribute byte.
// What is stored becomes visible when the BIOS is asked to refresh those cells
// (INT 10h AH=FFh, ES:DI the first cell, CX the count): each operation hands
// over the run it wrote, `term_putc` the current row up to the cursor, and a
// scroll the whole area. A byte right after a double-byte first half is its
// second half whatever its value, so a character stays in one piece and
// `term_putc` shows it as soon as its second half is stored. Every store, move
// and refresh is cut to the buffer (the screen's cells, within the buffer's
// segment), so no position or count a caller passes reaches memory outside
// it, and every cell inside comes out as it would with nothing cut.
#include <cstdarg>
#include <cstdio>

#include "console/machine.h"
#include "console/screen_machines.h"
#include "console/term_window.h"

namespace {

using platform::Registers;

// One INT 10h call; the registers as the BIOS leaves them.
Registers video(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
    Registers regs;
    regs.ax = ax;
    regs.cx = cx;
    regs.dx = dx;
    screen_bios().interrupt(0x10, regs);
    return regs;
}

// Places the cursor on page 0.
void set_cursor(int16_t column, int16_t row) {
    video(0x0200, 0, static_cast<uint16_t>((row & 0xFF) << 8 | (column & 0xFF)));
}

// Reads the cursor position of page 0.
void get_cursor(int16_t* column, int16_t* row) {
    Registers regs = video(0x0300);
    *column = regs.dl();
    *row = regs.dh();
}

// Shows the cursor with the shape the last cursor_off saved.
void cursor_on() {
    video(0x0100, screen_state.saved_cursor_shape);
    screen_state.cursor_visible = 1;
}

// Saves the cursor shape, then hides the cursor.
void cursor_off() {
    screen_state.saved_cursor_shape = video(0x0300).cx;
    video(0x0100, 0x2000);
    screen_state.cursor_visible = 0;
}

// The AT BIOS shift flags (INT 16h AH=12h), AL as it comes.
uint8_t shift_state() {
    Registers regs;
    regs.ax = 0x1200;
    screen_bios().interrupt(0x16, regs);
    return regs.al();
}

// The column count of the BIOS video data.
int16_t screen_columns() { return static_cast<int16_t>(screen_bios().peek16(0x40, 0x4A)); }

// The last usable row: the row byte of the video data plus what INT 10h AX=1D02h gives in BX, less 2.
int16_t screen_last_row() {
    int rows_byte = static_cast<int8_t>(screen_bios().peek8(0x40, 0x84));
    return static_cast<int16_t>(rows_byte + video(0x1D02).bx - 2);
}

// The shadow buffer for the screen as it is now, as cells.
class Shadow {
public:
    Shadow() : columns_(screen_columns()), rows_(screen_last_row() + 1) {
        if (!usable()) return;
        long room = (0x10000L - screen_state.shadow_base.offset) / 2;
        cells_ = std::min(static_cast<long>(columns_) * rows_, room);
        bytes_ = screen_bios().memory(screen_state.shadow_base.segment, screen_state.shadow_base.offset,
                                      static_cast<std::size_t>(cells_ * 2));
    }

    // A screen with at least one cell.
    bool usable() const { return columns_ > 0 && rows_ > 0; }
    int columns() const { return columns_; }
    int last_row() const { return rows_ - 1; }
    // The cell after the last row.
    long screen_end() const { return static_cast<long>(columns_) * rows_; }

    // Stores one cell; a cell outside the buffer is dropped.
    void put(long cell, uint8_t ch, uint8_t attr) {
        if (bytes_ == nullptr || cell < 0 || cell >= cells_) return;
        bytes_[cell * 2] = ch;
        bytes_[cell * 2 + 1] = attr;
    }

    // Stores count equal cells from `first`.
    void fill(long first, long count, uint8_t ch, uint8_t attr) {
        CellRun run = clip_run(first, count, cells_);
        for (long cell = run.first; cell < run.first + run.count; ++cell) put(cell, ch, attr);
    }

    // Moves count cells, character and attribute together, overlap-safe.
    void move(long to, long from, long count) { move_cells(bytes_, cells_, 2, to, from, count); }

    // Asks the BIOS to show count cells from `first`.
    void refresh(long first, long count) {
        CellRun run = clip_run(first, count, cells_);
        Registers regs;
        regs.ax = 0xFF00;
        regs.es = screen_state.shadow_base.segment;
        regs.di = static_cast<uint16_t>(screen_state.shadow_base.offset + run.first * 2);
        regs.cx = static_cast<uint16_t>(run.count);
        screen_bios().interrupt(0x10, regs);
    }

private:
    int columns_;
    int rows_;
    long cells_ = 0;
    uint8_t* bytes_ = nullptr;
};

// Writes the text from (column, row); a double-byte first half that would
// land in the last column goes to the next row behind a blank of attribute 0.
int put_text(int move_cursor, int16_t column, int16_t row, const char* text) {
    Shadow shadow;
    if (!shadow.usable()) return 0;
    int columns = shadow.columns();
    long p = static_cast<long>(row) * columns + column;
    if (p >= shadow.screen_end()) return 0;
    long first = p;
    bool first_half = false;  // whether the byte is a first half: never the byte right after one
    for (const char* t = text; *t != '\0'; ++t) {
        auto b = static_cast<uint8_t>(*t);
        first_half = !first_half && is_first_half(b);
        if (in_last_column(p, columns) && first_half) shadow.put(p++, 0x20, 0x00);
        shadow.put(p++, b, write_attr());
    }
    if (move_cursor) set_cursor(static_cast<int16_t>(p % columns), static_cast<int16_t>(p / columns));
    shadow.refresh(first, p - first);
    return 1;
}

// put_text of a printf-formatted text, cut to the format buffer.
__attribute__((format(printf, 4, 5))) int print_text(int move_cursor, int16_t column, int16_t row,
                                                     const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(format_buffer, sizeof format_buffer, format, args);
    va_end(args);
    return put_text(move_cursor, column, row, format_buffer);
}

// Scrolls the area up by one row to free `row`: rows top + 1 .. row move up,
// the cells from column 0 of row to the area end are blanked with attribute 0,
// and the whole area is refreshed. Returns column 0 of row.
long scroll_area(Shadow& shadow, const TermArea& area, long row) {
    long p = row * shadow.columns();
    shadow.move(area.start, area.start + shadow.columns(), p - area.start);
    shadow.fill(p, area.end - p, 0x20, 0x00);
    shadow.refresh(area.start, area.end - area.start);
    return p;
}

// Writes one received byte into the window: CR leaves the mark 0x1B in
// attribute 0x0B and returns to column 0, LF goes to column 0 of the next row,
// the area scrolls when the byte leaves it. The row is shown up to the byte
// unless the byte is a first half, which waits for its second half.
void term_putc(TermWindow& window, uint8_t b) {
    bool first_half = screen_state.after_first_half == 0 && is_first_half(b);
    screen_state.after_first_half = first_half ? 1 : 0;
    Shadow shadow;
    if (!shadow.usable()) return;
    int columns = shadow.columns();
    TermArea area = term_area(window, columns, shadow.last_row());
    long row = window.row;
    long column_before = window.col;
    long p = row * columns + window.col;
    if (window.col + 1 == columns && first_half) {
        shadow.put(p++, 0x20, 0x00);
        if (p >= area.end) p = scroll_area(shadow, area, row);
    }
    if (b == 0x0D) {
        shadow.put(p, 0x1B, 0x0B);
        p = row * columns;
    } else if (b == 0x0A) {
        p = ++row * columns;
    } else {
        shadow.put(p++, b, write_attr());
    }
    if (!first_half) shadow.refresh(row * columns, column_before + 1);
    if (p >= area.end) p = scroll_area(shadow, area, p / columns - 1);
    window.row = static_cast<int16_t>(p / columns);
    window.col = static_cast<int16_t>(p % columns);
}

// Writes count cells of character c from (column, row) on, then refreshes them.
void fill_cells(int16_t column, int16_t row, uint8_t c, int16_t count) {
    Shadow shadow;
    if (!shadow.usable()) return;
    long first = static_cast<long>(row) * shadow.columns() + column;
    shadow.fill(first, count, c, write_attr());
    shadow.refresh(first, count);
}

// Moves count whole rows, characters with their attributes, from row `from` to row `to`.
int move_rows(int16_t from, int16_t to, int16_t count) {
    if (from == to) return 0;
    Shadow shadow;
    if (!shadow.usable()) return 1;
    long columns = shadow.columns();
    shadow.move(to * columns, from * columns, count * columns);
    shadow.refresh(to * columns, count * columns);
    return 1;
}

}  // namespace

const ScreenOps DOSV_SCREEN_OPS = {
    set_cursor,      get_cursor, cursor_on,  cursor_off, shift_state, screen_columns,
    screen_last_row, put_text,   print_text, term_putc,  fill_cells,  move_rows,
};

// The label row lies outside the screen that Shadow covers, so it is written
// on its own: only the cells of that row that memory() hands out, then
// refreshed like every other write.
int put_fkey_label(int16_t column, const char* text) {
    if (screen_state.machine_type != MACHINE_DOSV || screen_state.bios == nullptr) return 0;
    long columns = screen_columns();
    long row = screen_last_row() + 1L;
    if (columns <= 0 || row < 0 || column < 0 || column >= columns) return 0;
    long count = std::min(static_cast<long>(std::strlen(text)), columns - column);
    if (count == 0) return 1;
    long offset = screen_state.shadow_base.offset + (row * columns + column) * 2;
    if (offset + count * 2 > 0x10000L) return 0;
    uint8_t* cells = screen_bios().memory(screen_state.shadow_base.segment, static_cast<uint16_t>(offset),
                                          static_cast<std::size_t>(count * 2));
    if (cells == nullptr) return 0;
    bool first_half = false;  // as in put_text
    for (long i = 0; i < count; ++i) {
        auto b = static_cast<uint8_t>(text[i]);
        first_half = !first_half && is_first_half(b);
        if (in_last_column(column + i, static_cast<int>(columns)) && first_half) {
            cells[i * 2] = 0x20;  // a double-byte character has no room left on the row
            cells[i * 2 + 1] = 0x00;
            continue;
        }
        cells[i * 2] = b;
        cells[i * 2 + 1] = write_attr();
    }
    Registers regs;
    regs.ax = 0xFF00;
    regs.es = screen_state.shadow_base.segment;
    regs.di = static_cast<uint16_t>(offset);
    regs.cx = static_cast<uint16_t>(count);
    screen_bios().interrupt(0x10, regs);
    return 1;
}
