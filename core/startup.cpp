// Start-up and shutdown of one run.
//
// Start-up takes the terminal for the machine's screen, detects the machine,
// plays the title, opens the curtain to the title and bottom bars, opens the
// log and the line, registers the watchers and timers and records the start
// time. Shutdown closes the line and the log, plays the closing curtain and
// the goodbye line and clears the screen. The console sequences for the
// PC-98 function-key line are written to the standard error stream, where
// the host console consumes them.
#include "core/startup.h"

#include <string>

#include "automation/auto_cut.h"
#include "automation/chat_watchers.h"
#include "automation/usage_record.h"
#include "automation/user_list.h"
#include "config/program_state.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "core/line_session.h"
#include "core/log_menu.h"
#include "core/utf8_log.h"
#include "platform/platform.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/received_log.h"
#include "receive/timers.h"
#include "receive/watchers.h"
#include "text/sjis_literal.h"
#include "views/bars.h"
#include "views/dialogs.h"
#include "views/title_clocks.h"

namespace {

constexpr const char* FKEY_LINE_OFF = "\x1b[8m\x1b[>1h\x1b[8D\x1b[37m";
constexpr const char* FKEY_LINE_ON = "\x1b[8m\x1b[>1l\x1b[8D\x1b[37m";

void write_err(std::string_view text) { platform::console_write(platform::Stream::err, text); }

int last_row() { return screen_ops.screen_last_row(); }

// Opens the log for appending: log_dir (with a "/" added when it lacks one)
// followed by log_name, locked against a second copy of the program, with
// its UTF-8 copy when LOG_UTF8 is on; the
// user's state directory is made first when the log goes there. When it
// cannot be opened, an ERROR box says so and why, and nothing is recorded.
void open_log() {
    std::string dir = settings.log_dir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::string path = dir + settings.log_name;
    platform::Files& files = *platform::current().files;
    std::string why;
    if (dir.empty() || dir != program_state.users_log_dir || files.make_directory(dir, why))
        received_log.log_file = with_utf8_copy(files.open_append_locked(path, why), path);
    received_log.recording = received_log.log_file ? 1 : 0;
    if (received_log.log_file) return;
    if (!why.empty()) path += " (" + why + ")";
    message_box(BOX_ERROR, -1, " %s をオープン出来ません(;_;)"_sj, path.c_str());
}

// Slot 0 is the elapsed-time clock; slots 1 and 2 count down the cuts.
// The fields are set with the fast tick held off, and the slot made running
// again, since a tick may have run the new (zeroed) countdown out meanwhile.
void start_timers() {
    if (take_timer(0) == 0) {
        TimerFieldsLock hold;
        timer_state.timer_slots[0]->counts_up = 1;
        timer_state.timer_slots[0]->changed = 0;
        timer_state.timer_slots[0]->state = TIMER_RUNNING;
    }
    start_auto_cut();
}

// The cut countdowns, then the elapsed-time clock.
void release_timers() {
    stop_auto_cut();
    release_timer(0);
}

}  // namespace

int startup() {
    register_title_clocks();
    platform::Bios& bios = platform::current().screen->open();
    write_err("\x1b[2J");
    detect_machine(bios);
    write_err(FKEY_LINE_OFF);
    screen_ops.cursor_off();
    int m = last_row() / 2 - 2;
    show_title(m);
    open_curtain(m);
    write_err(FKEY_LINE_ON);
    fkey_setup();
    draw_bars(0);
    platform::current().process->ignore_interrupt();
    conversation_window = TermWindow{};
    set_term_margins(conversation_window, timer_state.status_row + 1, 4);
    set_log_failure_watcher(show_log_failure);
    open_log();
    // A fatal error from here on closes the log, and the line once it is open,
    // on its way out (the line first, as the actions run last-registered first).
    platform::current().process->at_exit(close_log);
    build_line_ring(settings.back_lines);
    open_line_session();
    platform::current().process->at_exit(close_the_line);
    timer_state.wait_pump = receive_pump;
    register_setting_switches();
    register_olt_watchers();
    register_watcher(WATCH_LINE, read_user_list);
    start_timers();
    // The cuts count only while a connection is there; a serial line's
    // carrier is left to the modem and the user.
    if (core_state.line_is_connection) hold_cuts_while_gone(line_connection_gone);
    // After the chat's own watchers: the host's line can end under the program.
    watch_line_loss_from_now();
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
