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

#include "automation/auto_cut.h"
#include "automation/user_list.h"
#include "config/settings.h"
#include "console/machine.h"
#include "core/keyboard.h"
#include "core/program.h"
#include "platform/platform.h"
#include "receive/line_ring.h"
#include "receive/olt_watchers.h"
#include "receive/receive_pump.h"
#include "receive/status_row.h"
#include "receive/timers.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "text/console_io.h"
#include "text/sjis_literal.h"
#include "views/dialogs.h"

StartTime start_time{};
std::string line_error;

namespace {

// The line the serial driver drives, while one is open.
std::unique_ptr<platform::SerialHardware> the_line;

}  // namespace

void close_the_line() {
    serial_close();
    serial_attach(nullptr, nullptr);
    the_line.reset();
}

void close_log() {
    log_file.reset();
    recording = 0;
}
TermWindow conversation_window{};
std::unique_ptr<platform::OutputFile> log_file;
int16_t recording = 0;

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

// Opens the log for appending: log_dir (with a "/" added when it lacks one)
// followed by log_name, locked against a second copy of the program; the
// user's state directory is made first when the log goes there. When it
// cannot be opened, an ERROR box says so and why, and nothing is recorded.
void open_log() {
    std::string dir = settings.log_dir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::string path = dir + settings.log_name;
    platform::Files& files = *platform::current().files;
    std::string why;
    if (dir.empty() || dir != users_log_dir || files.make_directory(dir, why))
        log_file = files.open_append_locked(path, why);
    recording = log_file ? 1 : 0;
    if (log_file) return;
    if (!why.empty()) path += " (" + why + ")";
    message_box(BOX_ERROR, -1, " %s をオープン出来ません(;_;)"_sj, path.c_str());
}

// Set once the loss of the line has been shown, so it is shown once.
bool line_loss_shown = false;

// A tick watcher: a connection that has ended is shown once in an ERROR box;
// the program goes on without a line.
void watch_line_loss(char*) {
    if (line_loss_shown || !the_line || !the_line->connection_lost()) return;
    line_loss_shown = true;
    message_box(BOX_ERROR, -1, "%s", " 回線との接続が切れました(;_;)"_sj);
}

// Opens the line named on the command line (or by LBN_LINE) and the serial
// driver on it. A line that cannot be opened leaves the program without one,
// as with /r; the reason is kept in line_error.
void open_the_line() {
    platform::Lines& lines = *platform::current().lines;
    the_line = lines.open(lines.name(line_argument), LINE_SPEEDS[settings.rs_speed % 10], line_error);
    if (!the_line) {
        message_box(BOX_ERROR, -1, " %s", line_error.c_str());
        return;
    }
    line_loss_shown = false;
    serial_attach(the_line.get(), screen_state.bios);
    LineParams params{static_cast<uint8_t>(settings.flow_control),
                      static_cast<uint8_t>(settings.char_length_code),
                      static_cast<uint8_t>(settings.parity_code),
                      static_cast<uint8_t>(settings.stop_bits_code),
                      settings.ext_232c_board,
                      settings.rs232c_channel,
                      settings.rs232c_irq};
    serial_open(params, settings.rs_speed);
}

// Slot 0 is the elapsed-time clock; slots 1 and 2 count down the cuts.
// The fields are set with the fast tick held off, and the slot made running
// again, since a tick may have run the new (zeroed) countdown out meanwhile.
void start_timers() {
    if (take_timer(0) == 0) {
        TimerFieldsLock hold;
        timer_slots[0]->counts_up = 1;
        timer_slots[0]->changed = 0;
        timer_slots[0]->state = TIMER_RUNNING;
    }
    start_auto_cut();
}

// The cut countdowns, then the elapsed-time clock.
void release_timers() {
    stop_auto_cut();
    release_timer(0);
}

// Records the date and time the run started.
void record_start_time() {
    platform::DateTime t = platform::now();
    start_time = {static_cast<int16_t>(t.year),   static_cast<int16_t>(t.month),
                  static_cast<int16_t>(t.day),    static_cast<int16_t>(t.hour),
                  static_cast<int16_t>(t.minute), static_cast<int16_t>(t.second)};
}

}  // namespace

const std::string& bottom_bar_text() {
    static const std::string text = bar_text(3);
    return text;
}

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
    fkey_setup();
    draw_bars(0);
    platform::current().process->ignore_interrupt();
    conversation_window = TermWindow{};
    set_term_margins(conversation_window, status_row + 1, 4);
    open_log();
    // A fatal error from here on closes the log, and the line once it is open,
    // on its way out (the line first, as the actions run last-registered first).
    platform::current().process->at_exit(close_log);
    build_line_ring(settings.back_lines);
    if (!settings.skip_port_setup) open_the_line();
    platform::current().process->at_exit(close_the_line);
    wait_pump = receive_pump;
    register_olt_watchers();
    register_watcher(WATCH_LINE, read_user_list);
    start_timers();
    // After the chat's own watchers: the host's line can end under the program.
    if (the_line) register_watcher(WATCH_TICK, watch_line_loss);
    screen_ops.cursor_on();
    record_start_time();
    return 1;
}

int shutdown() {
    close_the_line();
    close_log();
    release_timers();
    write_err(FKEY_LINE_OFF);
    screen_ops.cursor_off();
    int c = close_curtain();
    wipe_goodbye(c);
    write_err(FKEY_LINE_ON);
    screen_ops.cursor_on();
    write_err("\x1b[2J");
    return 0;
}
