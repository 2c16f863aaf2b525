// The title bar and the bottom bar, and the animations around them: the
// title (two bars growing towards each other, the banner, a key), the curtain
// opening to the bars, and at the end the closing curtain with the goodbye
// line. The pauses only make the animations visible; their units are the
// platform's.
#include "views/bars.h"

#include <string>

#include "console/machine.h"
#include "platform/platform.h"
#include "receive/timers.h"
#include "text/console_io.h"
#include "text/sjis_literal.h"

namespace {

constexpr int YELLOW = 6, RED = 1, WHITE = 7;
constexpr int TEXT = 0, REVERSED = 1;

int columns() { return screen_ops.screen_columns(); }
int last_row() { return screen_ops.screen_last_row(); }

// A bar text: the lead-in blanks, the product name, blanks to 80 bytes.
std::string bar_text(int lead) {
    std::string text =
        std::string(static_cast<size_t>(lead), ' ') + "Lantern ☆ Birds Net companion Ver 0.60β1"_sj;
    text.resize(80, ' ');
    return text;
}

const std::string& title_bar_text() {
    static const std::string text = bar_text(17);
    return text;
}

// Blanks a whole row in the given colour and mode.
void fill_row(int row, int colour, int mode) {
    set_color(colour, mode);
    screen_ops.fill_cells(0, row, ' ', columns());
}

// The yellow and the red bar grow towards each other around row m.
void grow_title_bars(int m) {
    int w = columns();
    for (int x = 0; x < w; ++x) {
        set_color(YELLOW, REVERSED);
        screen_ops.put_text(0, x, m - 2, " ");
        platform::pause(750);
        set_color(RED, REVERSED);
        screen_ops.put_text(0, w - 1 - x, m + 2, " ");
        platform::pause(750);
    }
}

// The banner between the bars; waits for a key.
void show_banner(int m) {
    set_color(WHITE, TEXT);
    int w = columns();
    int d = w > 80 ? (w - 80) / 2 : 0;
    screen_ops.put_text(0, d + 7, m - 1, "＼(^^*)    Lantern ☆ Birds Net companion Ver 0.60β1   (*^^)／"_sj);
    screen_ops.put_text(0, d + 30, m + 1, "%%  Hit Any Key  %%");
    console_wait();
}

// Blanks the five title rows, cell by cell.
void erase_title(int m) {
    set_color(WHITE, TEXT);
    for (int r = 2; r >= -2; --r) {
        for (int x = 0; x < columns(); ++x) screen_ops.put_text(0, x, m + r, " ");
    }
}

}  // namespace

void show_title(int m) {
    grow_title_bars(m);
    show_banner(m);
    erase_title(m);
}

void open_curtain(int m) {
    int l = last_row();
    for (m -= 2; m >= 0; --m) {
        platform::pause(30000);
        fill_row(m, WHITE, TEXT);
        fill_row(m == 0 ? m : m - 1, YELLOW, REVERSED);
        fill_row(l - 4 - m, WHITE, TEXT);
        fill_row(l - 3 - m, RED, REVERSED);
    }
}

void draw_bars(int title_row) {
    int l = last_row();
    fill_row(0, YELLOW, REVERSED);
    screen_ops.put_text(0, 0, title_row, title_bar_text().c_str());
    fill_row(l - 3, RED, REVERSED);
    screen_ops.put_text(0, 0, l - 3, bottom_bar_text().c_str());
    set_color(WHITE, TEXT);
}

int close_curtain() {
    int l = last_row();
    int d = 0;
    for (; d < l / 2 - 2; ++d) {
        platform::pause(22500);
        fill_row(d, WHITE, TEXT);
        fill_row(d + 1, YELLOW, REVERSED);
        fill_row(l - 3 - d, WHITE, TEXT);
        fill_row(l - 4 - d, RED, REVERSED);
    }
    --d;
    fill_row(d, WHITE, TEXT);
    screen_ops.fill_cells(0, l - 3 - d, ' ', columns());
    int c = l / 2 - 1;
    fill_row(c - 1, YELLOW, REVERSED);
    fill_row(c + 1, RED, REVERSED);
    fill_row(c, WHITE, TEXT);
    screen_ops.put_text(0, 14, c, "~~~~~~＼(^^*)    ばいばぃ～☆    (*^^)／~~~~~~"_sj);
    return c;
}

void wipe_goodbye(int c) {
    platform::pause(40L * 22500);
    screen_ops.fill_cells(0, c, ' ', columns());
    set_color(WHITE, TEXT);
    int w = columns();
    for (int x = 0; x < w; ++x) {
        screen_ops.print_text(0, x, c + 1, " ");
        platform::pause(1500);
        screen_ops.print_text(0, w - 1 - x, c - 1, " ");
        platform::pause(1500);
    }
}

const std::string& bottom_bar_text() {
    static const std::string text = bar_text(3);
    return text;
}

void redraw_bars() {
    int l = last_row();
    fill_row(0, YELLOW, REVERSED);
    screen_ops.put_text(0, 0, timer_state.status_row, title_bar_text().c_str());
    fill_row(l - 3, RED, REVERSED);
    screen_ops.put_text(0, 0, l - 3, bottom_bar_text().c_str());
    set_color(WHITE, TEXT);
}
