// The registration table of the chat's watchers. The order is the order in
// which they see every line: the member table is up to date before anything
// answers, and the bell is last so that it changes the order of none.
#include "automation/chat_watchers.h"

#include "automation/auto_cut.h"
#include "automation/ca_answer.h"
#include "automation/message_bell.h"
#include "automation/time_signal.h"
#include "config/menu_items.h"
#include "config/settings.h"
#include "receive/auto_answer.h"
#include "receive/olt_watchers.h"
#include "receive/watchers.h"

namespace {

// A change of either cut length restarts the cut countdowns.
void cut_lengths_changed(int16_t, int16_t) { auto_cut_settings_changed(); }

}  // namespace

void register_olt_watchers() {
    register_watcher(WATCH_LINE, watch_speaker);
    register_watcher(WATCH_LINE, watch_enter);
    register_watcher(WATCH_LINE, watch_leave);
    register_watcher(WATCH_LINE, watch_fixed_handles);
    switch_ca_answer(0, settings.aca_res_mode);
    register_signal_and_answer_watchers();
    register_watcher(WATCH_LINE, watch_message_bell);
}

void register_signal_and_answer_watchers() {
    switch_time_signal(0, settings.jiho_mode);
    switch_auto_answer(0, settings.sbm_flag);
}

void register_setting_switches() {
    register_setting_switch(SETTING_CUT_LENGTHS, cut_lengths_changed);
    register_setting_switch(SETTING_ACA_RES_MODE, switch_ca_answer);
    register_setting_switch(SETTING_JIHO_MODE, switch_time_signal);
    register_setting_switch(SETTING_SBM_FLAG, switch_auto_answer);
}
