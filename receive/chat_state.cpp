// The one record of the chat's state; the member table, the greetings and
// the automatic answers each reset their own fields.
#include "receive/chat_state.h"

#include "receive/auto_answer.h"
#include "receive/greetings.h"
#include "receive/member_table.h"

ChatState chat_state;

void reset_chat_state() {
    reset_member_table();
    reset_greetings();
    reset_auto_answer();
}
