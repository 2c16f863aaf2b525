// The DOS/V screen: the AT BIOS cursor and keyboard services, and text stored
// into the DOS/V shadow buffer.
//
// A cell of the shadow buffer is a character byte then an attribute byte.
// What is stored becomes visible when the BIOS is asked to refresh those cells
// (INT 10h AH=FFh, ES:DI the first cell, CX the count): each operation hands
// over the run it wrote, `term_putc` the current row up to the cursor, and a
// scroll the whole area; a run of received bytes (`term_write`) shows the
// same cells with its refreshes held back and joined. A byte right after a
// double-byte first half is its second half whatever its value, so a
// character stays in one piece and `term_putc` shows it as soon as its second
// half is stored. Every store, move
// and refresh is cut to the buffer (the screen's cells, within the buffer's
// segment), so no position or count a caller passes reaches memory outside
// it, and every cell inside comes out as it would with nothing cut.
#include <cstdarg>
#include <cstdio>
#include <cstring>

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
        if (bytes_ == nullptr) return;
        uint8_t* cell = bytes_ + run.first * 2;
        for (long i = 0; i < run.count; ++i, cell += 2) {
            cell[0] = ch;
            cell[1] = attr;
        }
    }

    // The bytes of count cells from `first`, or null unless all of them lie
    // in the buffer.
    uint8_t* cells(long first, long count) {
        if (bytes_ == nullptr || first < 0 || count > cells_ - first) return nullptr;
        return bytes_ + first * 2;
    }

    // Moves count cells, character and attribute together, overlap-safe.
    void move(long to, long from, long count) { move_cells(bytes_, cells_, 2, to, from, count); }

    // The part of count cells from `first` that lies in the buffer.
    CellRun clip(long first, long count) const { return clip_run(first, count, cells_); }

    // Asks the BIOS to show count cells from `first`.
    void refresh(long first, long count) {
        CellRun run = clip(first, count);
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
    std::vsnprintf(screen_state.format_buffer, sizeof screen_state.format_buffer, format, args);
    va_end(args);
    return put_text(move_cursor, column, row, screen_state.format_buffer);
}

// Scrolls the area up by one row to free `row`: rows top + 1 .. row move up,
// the cells from column 0 of row to the area end are blanked with attribute 0,
// and the whole area is refreshed. Returns column 0 of row. Cells is the
// Shadow itself or a HeldRefresh over it.
template <class Cells>
long scroll_area(Cells& cells, const TermArea& area, long row) {
    long p = row * cells.columns();
    cells.move(area.start, area.start + cells.columns(), p - area.start);
    cells.fill(p, area.end - p, 0x20, 0x00);
    cells.refresh(area.start, area.end - area.start);
    return p;
}

// The cells of the shadow buffer written by a run of received bytes, with
// their refreshes held back and handed to the BIOS as few calls as possible.
// A refresh shows what its cells hold at that moment, so the held run is
// handed over before any of its cells is written again: what the screen shows
// at the end of the run is what a refresh at once after every byte shows.
class HeldRefresh {
public:
    explicit HeldRefresh(Shadow& shadow) : shadow_(shadow) {}
    ~HeldRefresh() { flush(); }
    HeldRefresh(const HeldRefresh&) = delete;
    HeldRefresh& operator=(const HeldRefresh&) = delete;

    int columns() const { return shadow_.columns(); }
    void put(long cell, uint8_t ch, uint8_t attr) {
        before_write(cell, 1);
        shadow_.put(cell, ch, attr);
    }
    void fill(long first, long count, uint8_t ch, uint8_t attr) {
        before_write(first, count);
        shadow_.fill(first, count, ch, attr);
    }
    void move(long to, long from, long count) {
        before_write(to, count);
        shadow_.move(to, from, count);
    }
    // Holds the refresh, joined to the held one when the two meet.
    void refresh(long first, long count) {
        CellRun run = shadow_.clip(first, count);
        long end = run.first + run.count;
        if (held_ && run.first <= end_ && first_ <= end) {
            first_ = std::min(first_, run.first);
            end_ = std::max(end_, end);
            return;
        }
        flush();
        held_ = true;
        first_ = run.first;
        end_ = end;
    }

    // Hands the held refresh over when [first, first + count) overlaps it:
    // before those cells are written.
    void before_write(long first, long count) {
        if (held_ && first < end_ && first_ < first + count) flush();
    }
    Shadow& shadow() { return shadow_; }

private:
    void flush() {
        if (!held_) return;
        shadow_.refresh(first_, end_ - first_);
        held_ = false;
    }

    Shadow& shadow_;
    bool held_ = false;
    long first_ = 0;
    long end_ = 0;
};

// One received byte into the window whose area is `area`: CR leaves the mark
// 0x1B in attribute 0x0B and returns to column 0, LF goes to column 0 of the
// next row, the area scrolls when the byte leaves it. The row is shown up to
// the byte unless the byte is a first half, which waits for its second half.
template <class Cells>
void write_byte(Cells& cells, TermWindow& window, const TermArea& area, uint8_t b, bool first_half) {
    int columns = cells.columns();
    long row = window.row;
    long column_before = window.col;
    long p = row * columns + window.col;
    if (window.col + 1 == columns && first_half) {
        cells.put(p++, 0x20, 0x00);
        if (p >= area.end) p = scroll_area(cells, area, row);
    }
    if (b == 0x0D) {
        cells.put(p, 0x1B, 0x0B);
        p = row * columns;
    } else if (b == 0x0A) {
        p = ++row * columns;
    } else {
        cells.put(p++, b, write_attr());
    }
    if (!first_half) cells.refresh(row * columns, column_before + 1);
    if (p >= area.end) p = scroll_area(cells, area, p / columns - 1);
    window.row = static_cast<int16_t>(p / columns);
    window.col = static_cast<int16_t>(p % columns);
}

// Whether b is a first half, and so the byte after it is a second half.
bool take_first_half(uint8_t b) {
    bool first_half = screen_state.after_first_half == 0 && is_first_half(b);
    screen_state.after_first_half = first_half ? 1 : 0;
    return first_half;
}

// Writes the bytes from the start of `bytes` that write_byte would store cell
// after cell on the window's row, short of its last column, a CR or LF: each
// is stored, and the row is refreshed once up to the last byte that is no
// first half, as write_byte's refreshes of them add up to. Returns how many
// bytes it wrote.
std::size_t write_plain(HeldRefresh& cells, TermWindow& window, const TermArea& area, const char* bytes,
                        std::size_t count) {
    long columns = cells.columns();
    long row_start = window.row * columns;
    if (row_start + columns > area.end) return 0;
    std::size_t n = std::min(count, static_cast<std::size_t>(columns - 1 - window.col));
    std::size_t plain = n;
    for (int line_end : {'\r', '\n'}) {
        if (const void* at = std::memchr(bytes, line_end, plain))
            plain = static_cast<std::size_t>(static_cast<const char*>(at) - bytes);
    }
    long first = row_start + window.col;
    cells.before_write(first, static_cast<long>(plain));
    uint8_t* out = cells.shadow().cells(first, static_cast<long>(plain));
    uint8_t attr = write_attr();
    bool after_first_half = screen_state.after_first_half != 0;
    long shown_end = -1;
    for (std::size_t i = 0; i < plain; ++i) {
        auto b = static_cast<uint8_t>(bytes[i]);
        if (out != nullptr) {
            out[2 * i] = b;
            out[2 * i + 1] = attr;
        } else {
            cells.shadow().put(first + static_cast<long>(i), b, attr);
        }
        after_first_half = !after_first_half && is_first_half(b);
        if (!after_first_half) shown_end = first + static_cast<long>(i) + 1;
    }
    screen_state.after_first_half = after_first_half ? 1 : 0;
    if (shown_end >= 0) cells.refresh(row_start, shown_end - row_start);
    window.col = static_cast<int16_t>(window.col + static_cast<long>(plain));
    return plain;
}

// Writes one received byte into the window (write_byte), each refresh at once.
void term_putc(TermWindow& window, uint8_t b) {
    bool first_half = take_first_half(b);
    Shadow shadow;
    if (!shadow.usable()) return;
    TermArea area = term_area(window, shadow.columns(), shadow.last_row());
    write_byte(shadow, window, area, b, first_half);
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

void dosv_term_write(TermWindow& window, const char* bytes, std::size_t count) {
    Shadow shadow;
    if (!shadow.usable()) {
        for (std::size_t i = 0; i < count; ++i) take_first_half(static_cast<uint8_t>(bytes[i]));
        return;
    }
    TermArea area = term_area(window, shadow.columns(), shadow.last_row());
    HeldRefresh cells(shadow);
    for (std::size_t i = 0; i < count;) {
        i += write_plain(cells, window, area, bytes + i, count - i);
        if (i == count) break;
        auto b = static_cast<uint8_t>(bytes[i++]);
        write_byte(cells, window, area, b, take_first_half(b));
    }
}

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
