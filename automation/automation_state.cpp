// The one record of the automation's state.
#include "automation/automation_state.h"

#include "automation/auto_ca.h"
#include "automation/ca_answer.h"
#include "automation/member_window.h"
#include "automation/time_signal.h"
#include "automation/usage_record.h"
#include "automation/user_list.h"

// Holds the shared record and resets it by having each part clear its own fields.
AutomationState automation_state;

void reset_automation_state() {
    reset_auto_ca();
    reset_ca_answer();
    reset_member_window();
    reset_time_signal();
    reset_user_list();
    // The usage record has no reset call above, so its start time is zeroed directly.
    automation_state.start_time = {};
}
