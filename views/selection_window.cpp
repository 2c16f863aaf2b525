// The selection and marking windows.
//
// A window takes rows 0 to 11: the title line, ten entry rows, the product
// bar. Opening closes the back-scroll pane and the pager, which take the same
// rows, moves the status row onto the product bar and narrows the
// conversation area to the rows below; when the area's text would fit below
// the window it moves down with it. The cursor
// always stands on an entry while the list has one, so only existing entries
// can be chosen or toggled. An entry's text is cut to its row (control bytes
// left out, no double-byte character split), so a long entry never runs into
// the next row. Leaving blanks the window's rows and repaints them from the
// line ring with the lines that belong to them.
#include "views/selection_window.h"

#include <algorithm>
#include <string>

#include "console/conversation_window.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "receive/key_input.h"
#include "receive/timers.h"
#include "text/sjis_literal.h"
#include "views/back_scroll.h"
#include "views/conversation_rows.h"
#include "views/pager.h"

namespace {

constexpr int GREEN = 2, YELLOW = 6, WHITE = 7;
constexpr int TEXT = 0, REVERSED = 1;
constexpr int BAR_ROW = SELECT_ROWS + 1;  // the product bar, row 11
constexpr int ENTRY_PREFIX = 5;           // "%2d : " before an entry's text
constexpr int FORMATTED_TEXT_MAX = 250;   // what print_text's buffer holds with the prefix
constexpr int KEY_SPACE = ' ';

// The window's state for the length of one call.
struct ListWindow {
    const char* const* list;
    bool marking;    // the marking window
    int16_t* marks;  // its marks
    int count = 0;
    int last_page = 0;
    int page = 0;
    int row = 0;  // the cursor's row on the page, 0..9
};

int16_t columns() { return screen_ops.screen_columns(); }

bool is_first_half(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

// The product bar, 80 bytes.
std::string product_bar() {
    std::string bar = "               Lantern ☆ Birds Net companion Ver 0.60β1"_sj;
    bar.resize(80, ' ');
    return bar;
}

// Entries on the window's current page.
int entries_on_page(const ListWindow& w) {
    return std::clamp(w.count - w.page * SELECT_ROWS, 0, SELECT_ROWS);
}

// The text as far as it fits in `cells` cells, without control bytes and
// without splitting a double-byte character.
std::string fitted(const char* text, int cells) {
    std::string out;
    for (const char* p = text; *p != '\0';) {
        auto b = static_cast<uint8_t>(*p);
        int size = is_first_half(b) && p[1] != '\0' ? 2 : 1;
        if (static_cast<int>(out.size()) + size > cells) break;
        if (b >= 0x20 && b != 0x7F) out.append(p, static_cast<std::size_t>(size));
        p += size;
    }
    return out;
}

// Draws the entry on `row` of the page, highlighted or not; nothing for a
// row without an entry.
void draw_entry(const ListWindow& w, int row, bool highlighted) {
    if (row >= entries_on_page(w)) return;
    int index = w.page * SELECT_ROWS + row;
    bool marked = w.marking && w.marks && w.marks[index] != 0;
    std::string text = fitted(w.list[index], std::min(columns() - 1 - ENTRY_PREFIX, FORMATTED_TEXT_MAX));
    set_color(WHITE, highlighted ? REVERSED : TEXT);
    screen_ops.print_text(0, 1, static_cast<int16_t>(row + 1), marked ? "%2d * %s" : "%2d : %s", row,
                          text.c_str());
    set_color(WHITE, TEXT);
}

// Blanks the entry rows and draws the current page.
void draw_page(const ListWindow& w) {
    for (int row = 0; row < SELECT_ROWS; ++row) {
        screen_ops.fill_cells(0, static_cast<int16_t>(row + 1), ' ', columns());
        draw_entry(w, row, false);
    }
}

// "---- title " and hyphens, exactly as wide as the screen.
std::string marking_title(const char* title) {
    auto width = static_cast<std::size_t>(columns());
    std::string line = "---- " + fitted(title, std::max<int>(columns() - 6, 0)) + " ";
    line.resize(std::max(line.size(), width), '-');
    line.resize(width);
    return line;
}

// Opens the window: the pane closed, the area narrowed, the rows drawn.
ListWindow open_window(const char* const* list, bool marking, int16_t* marks, const char* title) {
    timer_state.status_row = BAR_ROW;
    close_back_scroll();
    pager_close();
    screen_ops.cursor_off();
    ListWindow w{list, marking, marks};
    while (list && list[w.count]) ++w.count;
    w.last_page = std::max(w.count - 1, 0) / SELECT_ROWS;
    open_top_window(BAR_ROW + 1);
    if (marking) {
        screen_ops.put_text(0, 0, 0, marking_title(title).c_str());
        set_color(YELLOW, REVERSED);
    } else {
        screen_ops.fill_cells(0, 0, '-', columns());
        screen_ops.put_text(0, 0, 0, title);
        set_color(YELLOW, REVERSED);
        screen_ops.fill_cells(0, BAR_ROW, ' ', columns());
    }
    screen_ops.put_text(0, 0, BAR_ROW, product_bar().c_str());
    set_color(WHITE, TEXT);
    draw_page(w);
    return w;
}

// Leaves the window: the area's rows back, repainted from the line ring.
void close_window() {
    set_term_margins(conversation_window, 1, 4);
    set_color(WHITE, TEXT);
    screen_ops.fill_cells(0, 0, ' ', static_cast<int16_t>(columns() * (BAR_ROW + 1)));
    repaint_conversation_rows(1, BAR_ROW);
    timer_state.status_row = 0;
    screen_ops.cursor_on();
}

// The page marks at the right of the title line.
void draw_page_marks(const ListWindow& w) {
    set_color(GREEN, TEXT);
    auto column = static_cast<int16_t>(columns() - 20);
    screen_ops.put_text(0, column, 0, "    ");
    if (w.page > 0) screen_ops.put_text(0, column, 0, "▲"_sj);
    if (w.page < w.last_page) screen_ops.put_text(0, static_cast<int16_t>(column + 2), 0, "▼"_sj);
}

// Shows the cursor's entry highlighted, reads a key and shows it plain again.
int next_key(const ListWindow& w) {
    draw_page_marks(w);
    draw_entry(w, w.row, true);
    set_color(WHITE, TEXT);
    int key = read_key();
    draw_entry(w, w.row, false);
    return key;
}

// The keys both windows share: the cursor and the pages. False for any other key.
bool move_cursor(ListWindow& w, int key) {
    int last_entry = std::max(entries_on_page(w) - 1, 0);
    switch (key) {
        case KEY_UP: w.row = w.row == 0 ? last_entry : w.row - 1; return true;
        case KEY_DOWN: w.row = w.row >= last_entry ? 0 : w.row + 1; return true;
        case KEY_PGUP:
        case KEY_ROLL_UP:
            w.page = std::min(w.page + 1, w.last_page);
            w.row = 0;
            draw_page(w);
            return true;
        case KEY_PGDN:
        case KEY_ROLL_DOWN:
            w.page = std::max(w.page - 1, 0);
            w.row = 0;
            draw_page(w);
            return true;
        default: return false;
    }
}

// The page's entry numbered by a digit key, or -1.
int entry_of_digit(const ListWindow& w, int key) {
    if (key < '0' || key > '9' || key - '0' >= entries_on_page(w)) return -1;
    return key - '0';
}

bool is_ending_key(const uint16_t* ending_keys, int key) {
    for (const uint16_t* k = ending_keys; k && *k != 0; ++k)
        if (*k == key) return true;
    return false;
}

void toggle_mark(ListWindow& w, int row) {
    if (!w.marks) return;
    int16_t& mark = w.marks[w.page * SELECT_ROWS + row];
    mark = mark ? 0 : 1;
}

}  // namespace

int selection_window(const char* const* list, const char* title) {
    ListWindow w = open_window(list, false, nullptr, title ? title : "");
    int result = -1;
    for (;;) {
        int key = next_key(w);
        if (move_cursor(w, key)) continue;
        if (int row = entry_of_digit(w, key); row >= 0) {
            result = w.page * SELECT_ROWS + row;
            break;
        }
        if (key == KEY_ENTER && entries_on_page(w) > 0) {
            result = w.page * SELECT_ROWS + w.row;
            break;
        }
        if (key == KEY_ESC) break;
    }
    close_window();
    return result;
}

int marking_window(const char* const* list, int16_t* marks, const uint16_t* ending_keys, const char* title) {
    ListWindow w = open_window(list, true, marks, title ? title : "");
    int result = -1;
    for (;;) {
        int key = next_key(w);
        if (move_cursor(w, key)) continue;
        if (int row = entry_of_digit(w, key); row >= 0) {
            toggle_mark(w, row);
            draw_entry(w, row, false);
            continue;
        }
        if (key == KEY_SPACE && entries_on_page(w) > 0) {
            toggle_mark(w, w.row);
            continue;
        }
        if (key == KEY_ENTER) {
            result = 0;
            break;
        }
        if (key == KEY_ESC) break;
        if (is_ending_key(ending_keys, key)) {
            result = key;
            break;
        }
    }
    close_window();
    return result;
}
