// The resets of every record, folder by folder from the bottom up.
#include "core/reset_all.h"

#include "automation/auto_cut.h"
#include "automation/automation_state.h"
#include "config/fatal_error.h"
#include "config/menu_items.h"
#include "config/program_state.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "core/commands.h"
#include "core/line_session.h"
#include "core/main_loop.h"
#include "receive/chat_state.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/received_log.h"
#include "receive/string_wait.h"
#include "receive/timers.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "views/view_state.h"

// Calls each subsystem's own reset in turn and reports no result, so a new record needs its reset
// added here or its state carries over into the next run in the same process. Watchers and setting
// switches that startup() registered have to be registered again before the next use.
void reset_all() {
    // config
    reset_settings();
    reset_menu_items();
    reset_program_state();
    set_fatal_error_place("");
    // console
    reset_screen_state();
    reset_conversation_window();
    reset_function_keys();
    // serial
    reset_serial_port();
    // receive
    reset_timers();
    reset_string_wait();
    reset_watchers();
    reset_line_ring();
    reset_chat_state();
    reset_receive_pump();
    reset_received_log();
    // views
    reset_view_state();
    // automation
    reset_automation_state();
    // The timers were reset earlier in this list, so this reset cannot count on the countdowns in
    // slots 1 and 2 still being held; release_timers() in shutdown goes the other way, stopping
    // the cuts before it releases slot 0.
    reset_auto_cut();
    // core
    reset_main_loop();
    reset_commands();
    reset_line_session();
}
