// Start-up and shutdown of one run.
//
// Start-up takes the terminal for the machine's screen, detects the machine,
// plays the title (two bars growing towards each other, the banner, a key),
// opens the curtain to the title and bottom bars and records the start time.
// Shutdown plays the closing curtain and the goodbye line and clears the
// screen. The console sequences for the PC-98 function-key line are written
// to the standard error stream, where the host console consumes them. The
// pauses only make the animations visible; their units are the platform's.
#include "core/startup.h"

#include <string>

#include "console/machine.h"
#include "platform/platform.h"
#include "receive/status_row.h"
#include "text/console_io.h"
#include "text/sjis_literal.h"

StartTime start_time{};

namespace {

constexpr int YELLOW = 6, RED = 1, WHITE = 7;
constexpr int TEXT = 0, REVERSED = 1;

constexpr const char* FKEY_LINE_OFF = "\x1b[8m\x1b[>1h\x1b[8D\x1b[37m";
constexpr const char* FKEY_LINE_ON = "\x1b[8m\x1b[>1l\x1b[8D\x1b[37m";

void write_err(std::string_view text) { platform::console_write(platform::Stream::err, text); }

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

const std::string& bottom_bar_text() {
    static const std::string text = bar_text(3);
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

// The yellow bar moves up to row 0 and the red bar down to row L - 3.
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

// The title bar on the given row and the bottom bar on row L - 3.
void draw_bars(int title_row) {
    int l = last_row();
    fill_row(0, YELLOW, REVERSED);
    screen_ops.put_text(0, 0, title_row, title_bar_text().c_str());
    fill_row(l - 3, RED, REVERSED);
    screen_ops.put_text(0, 0, l - 3, bottom_bar_text().c_str());
    set_color(WHITE, TEXT);
}

// The yellow bar moves down from the top and the red bar up from the bottom;
// they meet around the goodbye line. Returns the goodbye line's row.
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

// The goodbye line stays a moment; then both bars are wiped in white.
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

// Records the date and time the run started.
void record_start_time() {
    platform::DateTime t = platform::now();
    start_time = {static_cast<int16_t>(t.year),   static_cast<int16_t>(t.month),
                  static_cast<int16_t>(t.day),    static_cast<int16_t>(t.hour),
                  static_cast<int16_t>(t.minute), static_cast<int16_t>(t.second)};
}

}  // namespace

void redraw_bars() {
    int l = last_row();
    fill_row(0, YELLOW, REVERSED);
    screen_ops.put_text(0, 0, status_row, title_bar_text().c_str());
    fill_row(l - 3, RED, REVERSED);
    screen_ops.put_text(0, 0, l - 3, bottom_bar_text().c_str());
    set_color(WHITE, TEXT);
}

int startup() {
    platform::Bios& bios = platform::current().screen->open();
    write_err("\x1b[2J");
    detect_machine(bios);
    write_err(FKEY_LINE_OFF);
    screen_ops.cursor_off();
    int m = last_row() / 2 - 2;
    grow_title_bars(m);
    show_banner(m);
    erase_title(m);
    open_curtain(m);
    write_err(FKEY_LINE_ON);
    draw_bars(0);
    platform::current().process->ignore_interrupt();
    record_start_time();
    return 1;
}

int shutdown() {
    write_err(FKEY_LINE_OFF);
    screen_ops.cursor_off();
    int c = close_curtain();
    wipe_goodbye(c);
    write_err(FKEY_LINE_ON);
    screen_ops.cursor_on();
    write_err("\x1b[2J");
    return 0;
}
