// The back-scroll pane.
//
// Row r of the pane (1 <= r < back_rows) shows the node r - 1 steps after
// bp_view; the separator on row back_rows names the mode. The pane reads the
// ring and never changes it: it reaches from bp_view down to at most the
// newest completed line, so a step that would show the line being received
// is refused, and in paste mode the cursor stops on the newest completed
// line. While the pane is open the conversation area starts below its
// separator; closing gives the rows back, each with the line that belongs to
// it. Every operation refuses (0, screen unchanged) when its condition is not
// met; a pane without text rows only grows, opens and closes. Scrolls never
// draw or move more rows than the pane has, and the separators fill the
// whole width on every screen. When the ring drops the line on the pane's
// top row to make room, the pane moves its top to the oldest line the ring
// still holds and is drawn again at once, so it never shows a reused node as
// an old line and stays in order, oldest first.
#include "views/back_scroll.h"

#include <algorithm>
#include <string>

#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "receive/line_ring.h"
#include "views/conversation_rows.h"

namespace {

constexpr int WHITE = 7;
constexpr int TEXT = 0, HIGHLIGHT = 1;

// The separator texts, 80 bytes each, and what extends them on a wider screen.
constexpr const char* NORMAL_SEPARATOR =
    "----------- Back Scroll --------------------------------------------------------";
constexpr const char* LINE_CELL = "\x86\xA2";  // the PC-98 graphic horizontal line, two cells

int16_t columns() { return screen_ops.screen_columns(); }
int16_t last_row() { return screen_ops.screen_last_row(); }
int text_rows() { return view_state.back_rows - 1; }

// The paste-mode separator, 80 bytes.
std::string paste_separator() {
    std::string text;
    for (int i = 0; i < 3; ++i) text += LINE_CELL;
    text += " Back Scroll : Paste mode ";
    for (int i = 0; i < 24; ++i) text += LINE_CELL;
    return text;
}

// The separator of the current mode, exactly as wide as the screen.
std::string separator_text() {
    std::string text = view_state.paste_mode ? paste_separator() : NORMAL_SEPARATOR;
    auto width = static_cast<std::size_t>(std::max<int>(columns(), 0));
    if (view_state.paste_mode)
        while (text.size() + 2 <= width) text += LINE_CELL;
    text.resize(width, view_state.paste_mode ? ' ' : '-');
    return text;
}

void draw_separator() {
    set_color(WHITE, TEXT);
    screen_ops.put_text(0, 0, view_state.back_rows, separator_text().c_str());
}

// A pane row: the node's line, highlighted for the paste cursor.
void draw_row(int row, const LineNode* node, bool highlighted) {
    set_color(WHITE, highlighted ? HIGHLIGHT : TEXT);
    draw_ring_line(row, node);
    set_color(WHITE, TEXT);
}

LineNode* step_forward(LineNode* node, int steps) {
    for (int i = 0; i < steps; ++i) node = node->next;
    return node;
}

// Draws the pane rows first..last from the node on row first forward.
void draw_rows_down_from(int first, int last, LineNode* node) {
    for (int row = first; row <= last; ++row, node = node->next) draw_row(row, node, false);
}

// Draws the pane rows last down to first from the node on row last backward.
void draw_rows_up_from(int last, int first, LineNode* node) {
    for (int row = last; row >= first; --row, node = node->prev) draw_row(row, node, false);
}

// The pane row that shows the node; 0 when no row does.
int pane_row(const LineNode* node) {
    const LineNode* p = view_state.bp_view;
    for (int row = 1; row <= text_rows(); ++row, p = p->next)
        if (p == node) return row;
    return 0;
}

// Redraws the paste cursor's line, highlighted or not, where the pane shows it.
void draw_cursor(bool highlighted) {
    if (int row = pane_row(view_state.bp_pas)) draw_row(row, view_state.bp_pas, highlighted);
}

// The node on the pane's last text row after `extra` more lines, or null
// when one of the nodes up to it is the line being received.
LineNode* completed_line_after(int extra) {
    LineNode* node = view_state.bp_view;
    if (node == line_store.back_top) return nullptr;
    for (int i = 0; i < text_rows() - 1 + extra; ++i) {
        node = node->next;
        if (node == line_store.back_top) return nullptr;
    }
    return node;
}

// The paste cursor's place on row 0, in debug mode.
void show_cursor_trace(const char* end_name, const LineNode* end) {
    if (settings.debug_mode != 1) return;
    screen_ops.print_text(0, 20, 0, "[ Y : %2d  %s (%p)  bp_pas (%p) ]",
                          std::max(pane_row(view_state.bp_pas) - 1, 0), end_name,
                          static_cast<const void*>(end), static_cast<const void*>(view_state.bp_pas));
}

// Normal mode: the pane moves up to n lines back, never past the oldest.
int scroll_back(int n) {
    if (view_state.bp_view == line_store.back_tail) return 0;
    int k = 0;
    for (; k < n && view_state.bp_view != line_store.back_tail; ++k)
        view_state.bp_view = view_state.bp_view->prev;
    int rows = text_rows();
    if (rows > k) screen_ops.move_rows(1, static_cast<int16_t>(k + 1), static_cast<int16_t>(rows - k));
    draw_rows_down_from(1, std::min(k, rows), view_state.bp_view);
    draw_separator();
    return 1;
}

// Normal mode: the pane moves n lines on, only when its last row still
// shows a completed line afterwards.
int scroll_on(int n) {
    LineNode* last = completed_line_after(n);
    if (!last) return 0;
    view_state.bp_view = step_forward(view_state.bp_view, n);
    int rows = text_rows();
    if (rows > n) screen_ops.move_rows(static_cast<int16_t>(n + 1), 1, static_cast<int16_t>(rows - n));
    draw_rows_up_from(rows, std::max(rows - n + 1, 1), last);
    draw_separator();
    return 1;
}

// Paste mode: the cursor moves up to n lines back; the pane follows when it
// leaves the top.
int cursor_back(int n) {
    draw_cursor(false);
    bool left_top = false;
    for (int i = 0; i < n && view_state.bp_pas != line_store.back_tail; ++i) {
        view_state.bp_pas = view_state.bp_pas->prev;
        if (view_state.bp_pas->next == view_state.bp_view) left_top = true;
    }
    if (left_top) {
        int j = 0;
        for (; view_state.bp_view != view_state.bp_pas && view_state.bp_view != line_store.back_tail; ++j)
            view_state.bp_view = view_state.bp_view->prev;
        int rows = text_rows();
        if (rows > j) screen_ops.move_rows(1, static_cast<int16_t>(j + 1), static_cast<int16_t>(rows - j));
        draw_rows_down_from(1, std::min(j, rows), view_state.bp_view);
    }
    show_cursor_trace("back_tail", line_store.back_tail);
    draw_cursor(true);
    return 1;
}

// Paste mode: the cursor moves up to n lines on, stopping on the newest
// completed line; the pane follows when it passes the bottom.
int cursor_on(int n) {
    if (view_state.bp_pas->next == line_store.back_top) return 0;
    LineNode* last = completed_line_after(0);
    if (!last) return 0;
    draw_cursor(false);
    bool passed = false;
    for (int i = 0; i < n && view_state.bp_pas->next != line_store.back_top; ++i) {
        if (view_state.bp_pas == last) passed = true;
        view_state.bp_pas = view_state.bp_pas->next;
    }
    if (passed) {
        int j = 0;
        for (const LineNode* p = last; p != view_state.bp_pas; p = p->next) ++j;
        view_state.bp_view = step_forward(view_state.bp_view, j);
        int rows = text_rows();
        if (rows > j) screen_ops.move_rows(static_cast<int16_t>(j + 1), 1, static_cast<int16_t>(rows - j));
        draw_rows_up_from(rows, std::max(rows - j + 1, 1), view_state.bp_pas);
        draw_separator();
    }
    show_cursor_trace("back_top ", line_store.back_top);
    draw_cursor(true);
    return 1;
}

// The ring dropped a line: when it was the pane's top line, the pane starts
// at the oldest line still held (the paste cursor on it moves along) and is
// drawn again; the live writer's colour is left as it was.
void follow_dropped_line(LineNode* dropped) {
    if (view_state.bp_view != dropped) return;
    view_state.bp_view = line_store.back_tail;
    if (view_state.bp_pas == dropped) view_state.bp_pas = line_store.back_tail;
    uint16_t attr = screen_state.current_attr;
    draw_rows_down_from(1, text_rows(), view_state.bp_view);
    if (view_state.paste_mode) draw_cursor(true);
    screen_state.current_attr = attr;
}

}  // namespace

int open_back_scroll(int rows) {
    if (view_state.back_rows != -1 || rows > last_row() - 5 || !line_store.back_top) return 0;
    LineNode* node = line_store.back_top;
    int k = 0;
    for (; k < rows && node != line_store.back_tail; ++k) node = node->prev;
    view_state.bp_view = node;
    view_state.paste_mode = 0;
    view_state.back_rows = static_cast<int16_t>(k + 1);
    set_term_margins(conversation_window, view_state.back_rows + 1, 4);
    draw_rows_down_from(1, k, view_state.bp_view);
    draw_separator();
    set_line_drop_handler(follow_dropped_line);
    return 1;
}

int close_back_scroll() {
    if (view_state.back_rows == -1) return 0;
    set_line_drop_handler(nullptr);
    view_state.paste_mode = 0;
    set_color(WHITE, TEXT);
    set_term_margins(conversation_window, 1, 4);
    repaint_conversation_rows(1, view_state.back_rows);
    view_state.back_rows = -1;
    return 1;
}

int back_scroll_is_open() { return view_state.back_rows != -1 ? 1 : 0; }

int back_scroll_up(int n) {
    if (text_rows() < 1 || n < 1) return 0;
    return view_state.paste_mode ? cursor_back(n) : scroll_back(n);
}

int back_scroll_down(int n) {
    if (text_rows() < 1 || n < 1 || n > view_state.back_rows) return 0;
    return view_state.paste_mode ? cursor_on(n) : scroll_on(n);
}

const char* back_scroll_paste() {
    if (text_rows() < 1) return nullptr;
    if (!view_state.paste_mode) {
        view_state.paste_mode = 1;
        draw_separator();
        view_state.bp_pas = view_state.bp_view;
        draw_row(1, view_state.bp_pas, true);
        return nullptr;
    }
    view_state.paste_mode = 0;
    draw_cursor(false);
    draw_separator();
    return view_state.bp_pas->text;
}

int shrink_back_scroll(int n) {
    if (n != 1 || view_state.back_rows <= 2) return 0;
    bool cursor_on_last = view_state.paste_mode && pane_row(view_state.bp_pas) == text_rows();
    set_color(WHITE, TEXT);
    draw_ring_line(view_state.back_rows, line_for_row(view_state.back_rows));
    --view_state.back_rows;
    set_term_margins(conversation_window, view_state.back_rows + 1, 4);
    if (cursor_on_last) {
        view_state.bp_pas = view_state.bp_pas->prev;
        draw_row(text_rows(), view_state.bp_pas, true);
    }
    draw_separator();
    return 1;
}

int grow_back_scroll(int n) {
    if (n != 1 || view_state.back_rows == -1 || view_state.back_rows >= last_row() - 7) return 0;
    LineNode* added = completed_line_after(1);
    if (!added) return 0;
    draw_row(view_state.back_rows, added, false);
    ++view_state.back_rows;
    set_term_margins(conversation_window, view_state.back_rows + 1, 4);
    draw_separator();
    return 1;
}

void reset_back_scroll() {
    set_line_drop_handler(nullptr);
    view_state.back_rows = -1;
    view_state.bp_view = view_state.bp_pas = nullptr;
    view_state.paste_mode = 0;
}
