// The settings menu.
//
// The menu takes rows 0 to 11: the title line, ten item rows, the product
// bar, which carries the clocks while the menu is open. Opening closes the
// back-scroll pane and narrows the conversation area to the rows below the
// bar; when the area's text would fit below the menu it moves down with it,
// and received text goes on scrolling there while the menu waits for keys.
// An item row shows the label, a rule and the value: a choice item all its
// texts, the chosen one in yellow, a number item its number and unit. The
// value under the cursor is shown reversed. A number is kept within 0 and the
// item's maximum (32767, the largest a setting holds, for an item without
// one) by every key that changes it, so Left never makes it negative and a
// step never carries it past the maximum; a value out of that range that the
// configuration gave is shown as it is until a key changes it. A choice item
// moves only among its own texts. Leaving applies every item, whatever key
// left; the menu's rows are then given back to the conversation area and
// repainted with the lines that belong to them. A menu without items shows
// its frame and waits for Enter or ESC.
#include "views/settings_menu.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "config/menu_items.h"
#include "config/numbers.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "receive/key_input.h"
#include "receive/timers.h"
#include "text/sjis_literal.h"
#include "views/back_scroll.h"
#include "views/conversation_rows.h"

namespace {

constexpr int GREEN = 2, CYAN = 3, YELLOW = 6, WHITE = 7;
constexpr int TEXT = 0, REVERSED = 1;
constexpr int PAGE_ITEMS = 10;
constexpr int BAR_ROW = PAGE_ITEMS + 1;  // the product bar, row 11
constexpr int LABEL_COLUMN = 1;
constexpr int RULE_COLUMN = 22;
constexpr int VALUE_COLUMN = 24;
constexpr int UNIT_OFFSET = 6;  // the unit follows "%5d "
constexpr int CHOICE_GAP = 2;   // blanks after each choice text
constexpr int ARROW_COLUMN = 70;
constexpr int NUMBER_LIMIT = INT16_MAX;

constexpr const char* MENU_TITLE =
    "            Lantern ☆ birds Net companion - 環境設定メニュー                   "_sj;
constexpr const char* PRODUCT_BAR =
    "               Lantern ☆ Birds Net companion Ver 0.60β1                       "_sj;

// The menu for the length of one call.
struct Menu {
    std::vector<MenuItem*> items;
    int last_page = 0;
    int page = 0;
    int row = 0;           // the cursor's item on the page, 0..9
    int v = 0;             // the working value of the cursor's item
    int x = VALUE_COLUMN;  // the column of that value
};

int16_t columns() { return screen_ops.screen_columns(); }

int items_on_page(const Menu& m) {
    return std::clamp(static_cast<int>(m.items.size()) - m.page * PAGE_ITEMS, 0, PAGE_ITEMS);
}

// The item under the cursor; null in a menu without items.
MenuItem* current(const Menu& m) {
    auto index = static_cast<std::size_t>(m.page * PAGE_ITEMS + m.row);
    return index < m.items.size() ? m.items[index] : nullptr;
}

int choice_count(const MenuItem& item) { return static_cast<int>(item.choices.size()); }

const char* unit_of(const MenuItem& item) { return item.choices.size() > 1 ? item.choices[1].c_str() : ""; }

// The step of a number item: its third text, 1 when it has none.
int step_of(const MenuItem& item) {
    int step = item.choices.size() > 2 ? atol16(item.choices[2].c_str()) : 0;
    return step > 0 ? step : 1;
}

// The largest number the item takes: its fourth text, else NUMBER_LIMIT.
int maximum_of(const MenuItem& item) {
    return item.choices.size() > 3 ? std::max<int>(atol16(item.choices[3].c_str()), 0) : NUMBER_LIMIT;
}

// The column of choice text v: the texts before it, each with its gap.
int choice_column(const MenuItem& item, int v) {
    int x = VALUE_COLUMN;
    for (int i = 0; i < v && i < choice_count(item); ++i)
        x += static_cast<int>(item.choices[static_cast<std::size_t>(i)].size()) + CHOICE_GAP;
    return x;
}

// The value a choice item shows: the index of one of its texts.
int chosen_index(const MenuItem& item) {
    return choice_count(item) > 0 ? std::clamp<int>(item.value, 0, choice_count(item) - 1) : 0;
}

// Draws the value v of the item at column x on the screen row: reversed under
// the cursor; otherwise a number plain and a choice text in yellow.
void draw_value(const MenuItem& item, int row, int v, int x, bool on_cursor) {
    auto r = static_cast<int16_t>(row);
    if (item.is_number()) {
        set_color(WHITE, on_cursor ? REVERSED : TEXT);
        screen_ops.print_text(0, static_cast<int16_t>(x), r, "%5d ", v);
        set_color(WHITE, TEXT);
        screen_ops.put_text(0, static_cast<int16_t>(x + UNIT_OFFSET), r, unit_of(item));
    } else if (v >= 0 && v < choice_count(item)) {
        if (on_cursor)
            set_color(WHITE, REVERSED);
        else
            set_color(YELLOW, TEXT);
        screen_ops.put_text(0, static_cast<int16_t>(x), r, item.choices[static_cast<std::size_t>(v)].c_str());
    }
    set_color(WHITE, TEXT);
}

// An item's row as the page shows it: label, rule, every choice or the number.
void draw_item(const MenuItem& item, int row) {
    auto r = static_cast<int16_t>(row);
    screen_ops.put_text(0, LABEL_COLUMN, r, item.label.c_str());
    screen_ops.put_text(0, RULE_COLUMN, r, "| ");
    if (item.is_number()) {
        draw_value(item, row, item.value, VALUE_COLUMN, false);
        return;
    }
    for (int i = 0; i < choice_count(item); ++i)
        screen_ops.put_text(0, static_cast<int16_t>(choice_column(item, i)), r,
                            item.choices[static_cast<std::size_t>(i)].c_str());
    if (choice_count(item) > 0)
        draw_value(item, row, chosen_index(item), choice_column(item, chosen_index(item)), false);
}

// Blanks rows 1 to 10 and draws the items of the page.
void draw_page(const Menu& m) {
    set_color(WHITE, TEXT);
    for (int row = 0; row < PAGE_ITEMS; ++row) {
        screen_ops.fill_cells(0, static_cast<int16_t>(row + 1), ' ', columns());
        if (row < items_on_page(m))
            draw_item(*m.items[static_cast<std::size_t>(m.page * PAGE_ITEMS + row)], row + 1);
    }
}

// The working value and its column from the cursor's item.
void load(Menu& m) {
    MenuItem* item = current(m);
    m.v = 0;
    m.x = VALUE_COLUMN;
    if (!item) return;
    if (item->is_number()) {
        m.v = item->value;
    } else {
        m.v = chosen_index(*item);
        m.x = choice_column(*item, m.v);
    }
}

// The working value back into the cursor's item.
void store(const Menu& m) {
    if (MenuItem* item = current(m)) item->value = static_cast<int16_t>(m.v);
}

// Left: the previous choice, or the number one step smaller, not below 0
// (and not above the maximum, for a number the file gave above it).
void step_left(Menu& m, const MenuItem& item) {
    if (m.v <= 0) return;
    if (item.is_number()) {
        m.v = std::clamp(m.v - step_of(item), 0, maximum_of(item));
    } else {
        --m.v;
        m.x = choice_column(item, m.v);
    }
}

// Right: the next choice, or the number one step larger, not past the maximum.
void step_right(Menu& m, const MenuItem& item) {
    if (item.is_number()) {
        int maximum = maximum_of(item);
        if (m.v < maximum) m.v = std::clamp(m.v + step_of(item), 0, maximum);
    } else if (m.v < choice_count(item) - 1) {
        ++m.v;
        m.x = choice_column(item, m.v);
    }
}

// Moves to another page: the cursor on its first item.
void turn_to(Menu& m, int page) {
    store(m);
    m.page = page;
    m.row = 0;
    draw_page(m);
    load(m);
}

// The arrows at the right of the title line for the pages before and after.
void draw_page_marks(const Menu& m) {
    set_color(GREEN, TEXT);
    screen_ops.put_text(0, ARROW_COLUMN, 0, "    ");
    if (m.page > 0) screen_ops.put_text(0, ARROW_COLUMN, 0, "▲"_sj);
    if (m.page < m.last_page) screen_ops.put_text(0, ARROW_COLUMN + 2, 0, "▼"_sj);
    set_color(WHITE, TEXT);
}

// A row blanked across the screen in the colour, then the text from column 0.
void draw_bar(int row, int color, const char* text) {
    set_color(color, REVERSED);
    screen_ops.fill_cells(0, static_cast<int16_t>(row), ' ', columns());
    screen_ops.put_text(0, 0, static_cast<int16_t>(row), text);
}

// Opens the menu: the pane closed, the area narrowed, the frame and page 0 drawn.
Menu open_menu() {
    timer_state.status_row = BAR_ROW;
    close_back_scroll();
    screen_ops.cursor_off();
    Menu m;
    for (MenuItem* item = menu_items; item; item = item->next) m.items.push_back(item);
    m.last_page = std::max(static_cast<int>(m.items.size()) - 1, 0) / PAGE_ITEMS;
    open_top_window(BAR_ROW + 1);
    draw_bar(BAR_ROW, YELLOW, PRODUCT_BAR);
    draw_bar(0, CYAN, MENU_TITLE);
    set_color(WHITE, TEXT);
    draw_page(m);
    load(m);
    return m;
}

// Leaves the menu: every item applied, the area's rows given back and repainted.
void close_menu() {
    for (MenuItem* item = menu_items; item; item = item->next)
        if (item->apply) item->apply(*item);
    set_term_margins(conversation_window, 1, 4);
    set_color(WHITE, TEXT);
    repaint_conversation_rows(1, BAR_ROW);
    timer_state.status_row = 0;
    screen_ops.cursor_on();
}

// The cursor's place in debug mode.
void show_trace(const Menu& m) {
    if (!settings.debug_mode) return;
    screen_ops.print_text(0, 4, 0, "[ page = %d | cur = %d | c = %d | b =  %d ]", m.page, m.row, m.v, m.x);
}

}  // namespace

int settings_menu() {
    Menu m = open_menu();
    for (;;) {
        draw_page_marks(m);
        MenuItem* item = current(m);
        if (item) draw_value(*item, m.row + 1, m.v, m.x, true);
        show_trace(m);
        int key = read_key();
        if (item) draw_value(*item, m.row + 1, m.v, m.x, false);
        int last = std::max(items_on_page(m) - 1, 0);
        switch (key) {
            case KEY_UP:
                store(m);
                m.row = m.row == 0 ? last : m.row - 1;
                load(m);
                break;
            case KEY_DOWN:
                store(m);
                m.row = m.row >= last ? 0 : m.row + 1;
                load(m);
                break;
            case KEY_LEFT:
                if (item) step_left(m, *item);
                break;
            case KEY_RIGHT:
                if (item) step_right(m, *item);
                break;
            case KEY_PGUP:
            case KEY_ROLL_UP:
                if (m.page < m.last_page) turn_to(m, m.page + 1);
                break;
            case KEY_PGDN:
            case KEY_ROLL_DOWN:
                if (m.page > 0) turn_to(m, m.page - 1);
                break;
            case KEY_ENTER:
            case KEY_ESC: {
                store(m);
                int result = key == KEY_ENTER && item ? m.page * PAGE_ITEMS + m.row : -1;
                close_menu();
                return result;
            }
            default: break;
        }
    }
}
