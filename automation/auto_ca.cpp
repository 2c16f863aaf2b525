// The typed line on its way to the host.
//
// Every text is composed in a buffer of its own with room for the line end,
// so the caller's line never holds more than 256 bytes of text. The note on
// the message line is closed only by the call that opened it: a box that
// was open already (nothing else is shown then) is left to its owner.
#include "automation/auto_ca.h"

#include <cstring>
#include <string>

#include "config/settings.h"
#include "console/machine.h"
#include "receive/member_table.h"
#include "receive/receive_pump.h"
#include "receive/received_log.h"
#include "receive/string_wait.h"
#include "serial/serial_port.h"
#include "text/sjis_literal.h"
#include "text/sjis_text.h"
#include "views/dialogs.h"

namespace {

constexpr std::size_t LINE_TEXT_MAX = 256;
constexpr const char* TEXT_PROMPT = "\n>";
constexpr const char* ID_PROMPT = "送信先ＩＤ="_sj;
constexpr const char* NO_ADDRESSEE = "-------- 送信先は"_sj;
constexpr const char* SENDING_NOTE = "  Auto-/CA mode : ／ＣＡを自動送信中です"_sj;
constexpr const char* NO_ADDRESSEE_WARNING = "  Auto-/CA mode : ／ＩＤ－ＣＡの送信先がいません(;_;)"_sj;
constexpr const char* NO_NUMBER_WARNING = "  Auto-/CA mode : ／ＣＡの送信先がいません(;_;)"_sj;
constexpr const char* HONORIFICS[] = {"くん"_sj, "さん"_sj, "ちゃん"_sj};

int16_t input_row() { return static_cast<int16_t>(screen_ops.screen_last_row() - 2); }

// Two pump steps that do not sleep: what came is shown.
void pump_twice() {
    for (int i = 0; i < 2; ++i) {
        keep_pump_awake();
        receive_pump();
    }
}

// Sends the text and CR, with local echo or without.
void send_with_cr(const char* text, int echo) {
    std::string line = text;
    line += '\r';
    serial_send_string(line.c_str(), echo);
}

bool has_honorific(const char* name) {
    for (const char* h : HONORIFICS)
        if (sjis_contains(name, h)) return true;
    return false;
}

// The host has no such member: the line is dropped, and a warning waits for a key.
int refused(bool noted, const char* warning) {
    if (noted) close_message_box();
    message_box(BOX_WARNING, -1, "%s", warning);
    return 0;
}

// The dialogue for a member number: 1 when sent, 0 when the host has no such member.
int send_to_number(const char* line, bool noted) {
    ReplyMark answer_from = mark_reply();
    send_with_cr(("/CA" + std::string(automation_state.ca_target)).c_str(), 1);
    if (!wait_for_text_prompt(answer_from)) return refused(noted, NO_NUMBER_WARNING);
    send_after_prompt(line);
    return 1;
}

// The dialogue for a member ID: 1 when sent, 0 when the host has no such member.
int send_to_id(const char* line, bool noted) {
    send_and_wait_string("/CA\r", 1, ID_PROMPT);
    pump_twice();
    ReplyMark answer_from = mark_reply();
    send_with_cr(automation_state.ca_target, 1);
    cover_input_area('#');
    screen_ops.set_cursor(0, input_row());
    if (!wait_for_text_prompt(answer_from)) return refused(noted, NO_ADDRESSEE_WARNING);
    send_after_prompt(line);
    return 1;
}

}  // namespace

int parse_ca_target(const char* line) {
    if (line[3] == '\0') {
        automation_state.ca_target_kind = 0;
        return 0;
    }
    automation_state.ca_target_kind = line[3] >= '0' && line[3] <= '9' ? 1 : 2;
    std::size_t n = strnlen(line + 3, CA_TARGET_MAX);
    std::memcpy(automation_state.ca_target, line + 3, n);
    automation_state.ca_target[n] = '\0';
    return 1;
}

void address_line(char* line) {
    std::string text(line, strnlen(line, LINE_TEXT_MAX));
    bool first = true;
    for (int i = 0; i < MEMBER_MAX && chat_state.member_table[i]; ++i) {
        const Member& m = *chat_state.member_table[i];
        if (m.selected != 1) continue;
        std::string name = (first ? "＞"_sj : "＆"_sj) + std::string(m.name);
        if (!has_honorific(m.name) && settings.ath_e) name += *settings.ath_e;
        if (text.size() + name.size() > LINE_TEXT_MAX) break;
        text += name;
        first = false;
    }
    std::memcpy(line, text.c_str(), text.size() + 1);
}

int send_auto_ca(const char* line) {
    bool noted = message_box(BOX_PLAIN, 0, "%s", SENDING_NOTE) == 1;
    if (received_log.recording && received_log.log_file) received_log.log_file->flush();
    screen_ops.cursor_off();
    cover_input_area('@');
    screen_ops.set_cursor(0, input_row());
    int sent = automation_state.ca_target_kind == 1 ? send_to_number(line, noted) : send_to_id(line, noted);
    if (sent && noted) close_message_box();
    screen_ops.cursor_on();
    return sent;
}

int wait_for_text_prompt(const ReplyMark& from) {
    const char* answers[] = {TEXT_PROMPT, NO_ADDRESSEE};
    return wait_strings(from, 2, answers) == 2 ? 0 : 1;
}

void cover_input_area(uint8_t c) {
    screen_ops.fill_cells(0, input_row(), c, static_cast<int16_t>(3 * screen_ops.screen_columns()));
}

void send_after_prompt(const char* text) {
    pump_twice();
    send_with_cr(text, 1);
}

void reset_auto_ca() {
    std::memset(automation_state.ca_target, 0, sizeof automation_state.ca_target);
    automation_state.ca_target_kind = 0;
}
