// The lines of the ring on the screen's rows.
//
// A row is always blanked across the screen's width before a line is drawn
// on it, so nothing of what stood there before shows beside a short line.
// The walk back from back_top stops at back_tail, so a row above the oldest
// kept line stays blank instead of showing a node the ring has reused.
#include "views/conversation_rows.h"

#include "console/conversation_window.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "receive/line_ring.h"

void draw_ring_line(int row, const LineNode* node) {
    auto r = static_cast<int16_t>(row);
    screen_ops.fill_cells(0, r, ' ', screen_ops.screen_columns());
    if (node && node->text) screen_ops.put_text(0, 0, r, node->text);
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
