// The state of the automation: the Auto-/CA target and the queue of personal
// messages, the member window, the time signal's last signals, the start
// time of the usage record and the host's user list, in one record that
// each part keeps its own fields of.
#pragma once

#include <cstdint>

struct CaRequest;
struct UserEntry;

// The longest target: a "/ca" command is at most 14 bytes.
inline constexpr int CA_TARGET_MAX = 11;

// The hour and minute of a watcher's last signal; -1 before the first.
struct LastSignal {
    int16_t hour = -1;
    int16_t minute = -1;
};

// The date and time at the end of start-up.
struct StartTime {
    int16_t year, month, day, hour, minute, second;
};

struct AutomationState {
    // Auto-/CA: what "/ca" named last, and what kind it is: 0 none, 1 a
    // member number (it begins with a digit), 2 a member ID.
    char ca_target[CA_TARGET_MAX + 1] = {};
    int16_t ca_target_kind = 0;

    // The personal messages to answer: the queue, oldest first; null while
    // empty.
    CaRequest* ca_requests = nullptr;
    // 1 from an announcement until the next line has been stored as its message.
    int16_t capture_pending = 0;
    // 0 idle, 1 the answer prompt shown, 2 the received message shown instead.
    int16_t answer_busy = 0;

    // The member window: rows it takes, the blank one included; -1 while it
    // is closed.
    int16_t member_rows = -1;

    // The time signal's last signals.
    LastSignal message_signal{};  // the watcher that sends the signal
    LastSignal log_signal{};      // the watcher that writes it into the log

    // The usage record: when the run started.
    StartTime start_time{};

    // The host's user list: the head of the list, in the order the users
    // were first named; null while it is empty. Entries are updated by later
    // lists, never removed.
    UserEntry* user_list = nullptr;
    // The capture of the host's user list: 0 idle, 1 or 3 waiting for the list.
    int16_t user_list_state = 0;
};
extern AutomationState automation_state;

// The automation as loaded (tests): the queue and the user list are freed.
void reset_automation_state();
