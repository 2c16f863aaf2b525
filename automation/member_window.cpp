// The member window.
//
// Rows are blanked across the screen's width, so nothing of the
// conversation stays beside a user on a screen wider than 80 columns. The
// user list's texts are as the list gave them (an 8-byte ID and a 12-byte
// handle), so each user's text has a fixed width and the two columns never
// meet.
#include "automation/member_window.h"

#include "automation/user_list.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "views/conversation_rows.h"

namespace {

constexpr int16_t SECOND_COLUMN = 40;
// Rows the window may take at most: the bars, the input area and one row of
// the conversation stay.
int rows_allowed() { return screen_ops.screen_last_row() - 5; }

// A window's rows were drawn (its list fitted the screen).
bool drawn() { return automation_state.member_rows != -1 && automation_state.member_rows <= rows_allowed(); }

void blank_rows(int last) {
    for (int row = 1; row <= last; ++row)
        screen_ops.fill_cells(0, static_cast<int16_t>(row), ' ', screen_ops.screen_columns());
}

}  // namespace

int open_member_window() {
    if (automation_state.member_rows != -1 || !automation_state.user_list) return 0;
    int n = 0;
    for (const UserEntry* e = automation_state.user_list; e; e = e->next) ++n;
    automation_state.member_rows = static_cast<int16_t>(n / 2 + n % 2 + 1);
    if (!drawn()) return 0;
    set_term_margins(conversation_window, automation_state.member_rows + 1, 4);
    blank_rows(automation_state.member_rows);
    int number = 1;
    for (const UserEntry* e = automation_state.user_list; e; e = e->next, ++number) {
        bool odd = number % 2 == 1;
        auto row = static_cast<int16_t>(odd ? number / 2 + 1 : number / 2);
        screen_ops.print_text(0, odd ? 0 : SECOND_COLUMN, row, "%8s [%2d:%3d:%12s] (IDS)", e->id, e->channel,
                              e->number, e->handle);
    }
    return 1;
}

int close_member_window() {
    if (automation_state.member_rows == -1) return 0;
    if (drawn()) {
        blank_rows(automation_state.member_rows);
        set_term_margins(conversation_window, 1, 4);
        repaint_conversation_rows(1, automation_state.member_rows);
    }
    automation_state.member_rows = -1;
    return 1;
}

void reset_member_window() { automation_state.member_rows = -1; }
