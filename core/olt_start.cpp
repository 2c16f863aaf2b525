// The start of the OLT chat.
//
// The host shows one of two prompts on a line it leaves open: its question
// whether to enter the channel it offers, answered with Y, or its channel
// prompt, answered with the channel the user types (asked again until it is
// 1..50, a command word or empty, each sent as typed). Entering a channel
// makes the host send its user list; the command waits while the user-list
// reader reads it, for at most a minute, and on a time-out says so and goes
// on (the reader stays armed, so a list that comes late is still read). Then
// the host's echo is switched off (its answer looked for from before the
// command went out, however fast it comes) and the room greeted, both ending
// in the host's own "/r" line end. Every wait runs the receive pump, which sleeps
// while nothing arrives. The typed answer is cut to fit the work line with
// its CR, without splitting a double-byte character.
#include "core/olt_start.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>

#include "automation/user_list.h"
#include "config/numbers.h"
#include "core/commands.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/string_wait.h"
#include "receive/timers.h"
#include "serial/serial_port.h"
#include "text/sjis_literal.h"
#include "views/dialogs.h"

namespace {

constexpr const char* CHANNEL_PROMPT = "チャンネル番号またはコマンド"_sj;
constexpr const char* CONFIRM_PROMPT = "よろしいですか"_sj;
constexpr const char* ASK_CHANNEL = "OLT_START : 入るチャンネルの番号を入力して下さい"_sj;
constexpr const char* REFUSED = "ＯＬＴ－ＳＴＡＲＴ出来る状態ではありません"_sj;
constexpr const char* WAITING = "ユーザー情報取得中です。暫くお待ち下さいm(__)m"_sj;
constexpr const char* NO_LIST = "ＯＬＴ－ＳＴＡＲＴ : ユーザー情報を取得出来ませんでした(;_;)"_sj;
constexpr const char* ECHO_OFF = "/ECOF/r";
constexpr const char* ECHO_OFF_ANSWER = "-------- エコーを停止します。　"_sj;
constexpr const char* GREETING = "こんこんです(^^)/＞ＡＬＬ/r"_sj;

constexpr int LAST_CHANNEL = 50;
// Seconds the user list may take, and the warning given when it took longer.
constexpr long LIST_WAIT_SECONDS = 60;
constexpr int NO_LIST_SECONDS = 10;
// The slots below are the elapsed-time clock and the two cuts.
constexpr int FIRST_FREE_SLOT = 3;
// Text the work line holds besides the CR and the terminator.
constexpr std::size_t ANSWER_MAX = sizeof core_state.work_line - 2;

// Set by the countdown of the list wait (in fast mode on the tick thread).
std::atomic<int16_t> list_wait_over{0};

void list_wait_expired(int) { list_wait_over = 1; }

bool begins_with(const char* line, const char* text) {
    return std::strncmp(line, text, std::strlen(text)) == 0;
}

bool is_first_half(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

// Copies the answer into the work line, cut at ANSWER_MAX bytes on a
// character boundary.
void take_answer(const char* answer) {
    std::size_t n = 0;
    while (answer[n] != '\0') {
        std::size_t size = is_first_half(static_cast<uint8_t>(answer[n])) && answer[n + 1] != '\0' ? 2 : 1;
        if (n + size > ANSWER_MAX) break;
        n += size;
    }
    std::memcpy(core_state.work_line, answer, n);
    core_state.work_line[n] = '\0';
}

// A channel the host takes, or a text it answers itself: 0 (empty, a
// command word) or 1..50 as the 16-bit value of its leading number.
bool acceptable(const char* answer) {
    int16_t channel = atol16(answer);
    return channel >= 0 && channel <= LAST_CHANNEL;
}

// Asks for the channel until the answer is acceptable, then sends it with CR.
void answer_channel_prompt() {
    for (;;) {
        std::unique_ptr<char[]> answer(prompt_line(ASK_CHANNEL, nullptr));
        take_answer(answer.get());
        if (acceptable(core_state.work_line)) break;
    }
    std::strcat(core_state.work_line, "\r");
    serial_send_string(core_state.work_line, 0);
}

// The list wait's countdown in the lowest free slot above the fixed ones;
// the slot, or -1 when none is free.
int start_list_countdown() {
    list_wait_over = 0;
    for (int slot = FIRST_FREE_SLOT; slot < TIMER_SLOTS; ++slot)
        if (!timer_state.timer_slots[slot] && start_countdown(slot, LIST_WAIT_SECONDS, list_wait_expired))
            return slot;
    return -1;
}

// Runs the pump until the reader has read the list: true, or false when the
// time ran out first (at once when no slot could time the wait).
bool wait_for_user_list() {
    int slot = start_list_countdown();
    if (slot < 0) return automation_state.user_list_state == 0;
    while (automation_state.user_list_state != 0 && list_wait_over == 0) receive_pump();
    stop_countdown(slot);
    list_wait_over = 0;
    return automation_state.user_list_state == 0;
}

}  // namespace

void olt_start() {
    if (begins_with(line_store.line_buf, CHANNEL_PROMPT)) {
        answer_channel_prompt();
    } else if (begins_with(line_store.line_buf, CONFIRM_PROMPT)) {
        serial_send_string("Y\r", 0);
    } else {
        message_box(BOX_WARNING, -1, "%s", REFUSED);
        return;
    }
    automation_state.user_list_state = 3;
    message_box(BOX_PLAIN, 0, "%s", WAITING);
    bool listed = wait_for_user_list();
    close_message_box();
    if (!listed) message_box(BOX_WARNING, NO_LIST_SECONDS, "%s", NO_LIST);
    send_and_wait_string(ECHO_OFF, 0, ECHO_OFF_ANSWER);
    serial_send_string(GREETING, 0);
}
