// The lines of the ring on the screen's rows.
//
// A row is always blanked across the screen's width before a line is drawn
// on it, so nothing of what stood there before shows beside a short line.
// The walk back from back_top stops at back_tail, so a row above the oldest
// kept line stays blank instead of showing a node the ring has reused. A
// line is drawn as the receive pump drew it: its text, then, for a stored
// line end, the mark the live writer leaves where a CR arrives (on DOS/V the
// arrow in its own colour, on PC-98 nothing), never the CR and LF as cells;
// the writer's hold on a half-received character is left as it was.
#include "views/conversation_rows.h"

#include <string>
#include <string_view>

#include "console/conversation_window.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "receive/line_ring.h"

namespace {

constexpr std::string_view LINE_END = "\r\n";

// The first half of a double-byte character, as the DOS/V writers take it.
bool is_first_half(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

// The column after the text written from column 0 as the DOS/V writers lay
// it out: a cell a byte, and a blank before a first half that would fall in
// the last column (a byte right after a first half is its second half). The
// only machine whose line-end mark shows is DOS/V.
int column_after(std::string_view text, int width) {
    int cells = 0;
    bool first_half = false;
    for (char c : text) {
        first_half = !first_half && is_first_half(static_cast<uint8_t>(c));
        if (width > 1 && cells % width == width - 1 && first_half) ++cells;
        ++cells;
    }
    return cells;
}

// Marks a line end at the column of the row as the live writer does when a
// CR arrives there: the writer itself, on a window of that one row.
void draw_line_end(int row, int column) {
    uint16_t pending_lead = screen_state.pending_lead;
    uint8_t after_first_half = screen_state.after_first_half;
    screen_state.pending_lead = 0;
    screen_state.after_first_half = 0;
    TermWindow one_row;
    one_row.top = one_row.row = static_cast<int16_t>(row);
    one_row.bottom = static_cast<int16_t>(screen_ops.screen_last_row() - row);
    one_row.col = static_cast<int16_t>(column);
    screen_ops.term_putc(one_row, '\r');
    screen_state.pending_lead = pending_lead;
    screen_state.after_first_half = after_first_half;
}

}  // namespace

void draw_ring_line(int row, const LineNode* node) {
    auto r = static_cast<int16_t>(row);
    int width = screen_ops.screen_columns();
    screen_ops.fill_cells(0, r, ' ', static_cast<int16_t>(width));
    if (!node || !node->text) return;
    std::string_view text = node->text;
    if (!text.ends_with(LINE_END)) {
        screen_ops.put_text(0, 0, r, node->text);
        return;
    }
    text.remove_suffix(LINE_END.size());
    screen_ops.put_text(0, 0, r, std::string(text).c_str());
    int column = column_after(text, width);
    if (column < width) draw_line_end(row, column);
}

const LineNode* line_for_row(int row) {
    int back = conversation_window.row - row;
    if (back < 0) return nullptr;
    const LineNode* node = line_store.back_top;
    for (int i = 0; i < back && node; ++i) {
        if (node == line_store.back_tail) return nullptr;
        node = node->prev;
    }
    return node;
}

void repaint_conversation_rows(int first, int last) {
    for (int row = last; row >= first; --row) draw_ring_line(row, line_for_row(row));
}

void open_top_window(int rows) {
    TermWindow& area = conversation_window;
    if (screen_ops.screen_last_row() - area.bottom > area.row + rows - 1) {
        screen_ops.move_rows(1, static_cast<int16_t>(rows), static_cast<int16_t>(area.row - 1));
        area.row = static_cast<int16_t>(area.row + rows - 1);
    }
    set_term_margins(area, rows, 4);
    set_color(7, 0);
    screen_ops.fill_cells(0, 0, ' ', static_cast<int16_t>(screen_ops.screen_columns() * rows));
}
