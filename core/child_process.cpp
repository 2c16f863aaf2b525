// The child processes of F8 and SHIFT+F8.
//
// Before the child the timers are paused, the user's own function keys put
// back and the terminal given back in its normal mode, so the texts around
// the child and the child itself reach the terminal as any program's would.
// The receive pump does not run while the child runs and until the key after
// it: the line stays open and what arrives meanwhile waits in the receive
// ring (and, once the ring is full, in the host's buffers), to be shown,
// logged and stored as soon as the pump runs again. After the key the
// terminal is taken back and drawn whole, the screen cleared, the program's
// function keys installed (on a PC/AT their label row, which the clearing
// took, drawn again), the timers started again and the conversation area
// repainted from the line ring; the main loop then draws the bars. The
// back-scroll pane is closed before either child, since the repaint draws the
// conversation over its rows. A command is run by the interpreter as typed;
// the prompt's buffer holds what the three input rows can take.
#include "core/child_process.h"

#include <string_view>
#include <vector>

#include "console/function_keys.h"
#include "console/machine.h"
#include "platform/platform.h"
#include "receive/timers.h"
#include "text/console_io.h"
#include "text/sjis_literal.h"
#include "views/back_scroll.h"
#include "views/conversation_rows.h"
#include "views/dialogs.h"

namespace {

const char* const COMMAND_PROMPT = "Ext. Command : 子プロセスで呼び出すコマンド名を入力して下さい"_sj;
const char* const SHELL_NOTICE = "Ｌ☆ＢＮに戻る時には， EXIT(ﾘﾀｰﾝ) と入力して下さい。\n"_sj;
const char* const PRESS_A_KEY = "\n何かキーを押して下さい☆(*^^/"_sj;
constexpr const char* CLEAR_SCREEN = "\x1b[2J";

void write_out(std::string_view text) { platform::console_write(platform::Stream::out, text); }
void write_err(std::string_view text) { platform::console_write(platform::Stream::err, text); }

// The timers paused, the user's function keys back, the terminal handed over.
void leave_for_child() {
    timer_pause(-1);
    restore_fkeys();
    platform::current().screen->close();
}

// The line after the child; waits for a key, then takes the terminal back.
void wait_and_take_screen_back() {
    write_out(PRESS_A_KEY);
    console_wait();
    platform::current().screen->open();
}

// The PC/AT label row again, after the clearing of the screen took it (the
// PC-98 console keeps its own label line).
void draw_labels_again() {
    if (function_keys.key_kind == 0) draw_fkey_line();
}

// The conversation area from the line ring, the newest line on the area's
// cursor row; rows above the oldest line kept stay blank.
void repaint_conversation() { repaint_conversation_rows(1, screen_ops.screen_last_row() - 4); }

}  // namespace

void run_command() {
    std::vector<char> command(static_cast<std::size_t>(3 * screen_ops.screen_columns() + 1));
    prompt_line(COMMAND_PROMPT, command.data());
    if (command[0] == '\0') return;
    close_back_scroll();
    leave_for_child();
    write_err(CLEAR_SCREEN);
    write_out(" ");
    write_err(CLEAR_SCREEN);
    platform::current().process->run(command.data());
    wait_and_take_screen_back();
    timer_pause(1);
    write_err(CLEAR_SCREEN);
    program_fkeys();
    draw_labels_again();
    repaint_conversation();
}

void command_shell() {
    close_back_scroll();
    leave_for_child();
    write_err(CLEAR_SCREEN);
    write_out(SHELL_NOTICE);
    platform::current().process->run("");
    wait_and_take_screen_back();
    timer_pause(1);
    program_fkeys();
    write_err(CLEAR_SCREEN);
    draw_labels_again();
    repaint_conversation();
}
