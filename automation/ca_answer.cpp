// The queue of personal messages and the answer prompt.
//
// Every field is read only as far as the line reaches: the announcement test
// checks that bytes 0..39 lie before the terminator before it compares the
// tail, and the message copy is bounded by the line buffer's size. The
// request being answered is the head of the queue while its prompt runs
// (new requests go in at the end, and only the prompt takes any out), and it
// is taken out by its address, so nothing that happens inside the prompt can
// make it free another. The received message is shown without its line end.
#include "automation/ca_answer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "automation/auto_ca.h"
#include "config/fatal_error.h"
#include "config/numbers.h"
#include "config/settings.h"
#include "console/machine.h"
#include "receive/key_input.h"
#include "receive/string_wait.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "text/sjis_literal.h"
#include "text/string_utils.h"
#include "views/dialogs.h"
#include "views/line_editor.h"

namespace {

constexpr const char* ANNOUNCE_TAIL = " からのメッセージです。\r\n"_sj;
constexpr const char* ANSWER_PROMPT =
    " Auto-/CA res mode : [%s] さんへのレスを書いて下さい  取消は [ESC] "_sj;
constexpr const char* SENDING_NOTE = "  Auto-/CA res mode :  /CA を自動送信中です"_sj;
constexpr const char* NO_SENDER_WARNING = "  Auto-/CA res mode : ／ＣＡの送信先がいません(;_;)"_sj;
// The answer's editor: 240 cells wide, in a buffer of 256 bytes.
constexpr int ANSWER_WIDTH = 240;
constexpr int ANSWER_BUFFER = 256;

// True when the line has at least n bytes before its terminator.
bool reaches(const char* line, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (line[i] == '\0') return false;
    return true;
}

int request_count() {
    int n = 0;
    for (const CaRequest* r = automation_state.ca_requests; r; r = r->next) ++n;
    return n;
}

CaRequest* last_request() {
    CaRequest* r = automation_state.ca_requests;
    while (r && r->next) r = r->next;
    return r;
}

// A request for the announcement, at the end of the queue.
void queue_request(const char* line) {
    auto* r = new (std::nothrow) CaRequest{};
    if (!r) fatal_error("メモリ不足です(;_;)"_sj, 255);
    std::memcpy(r->id, line + 18, 8);
    copy_field(r->handle, line, 28, 12, '\0');
    trim_right(trim_left(r->handle));
    char digits[4] = {line[14], line[15], line[16], '\0'};
    r->number = atol16(digits);
    if (CaRequest* last = last_request())
        last->next = r;
    else
        automation_state.ca_requests = r;
    if (settings.debug_mode) screen_ops.print_text(0, 20, 0, " [%3d:%s:%s]", r->number, r->id, r->handle);
}

// Takes the request out of the queue and frees it.
void drop_request(CaRequest* request) {
    for (CaRequest** link = &automation_state.ca_requests; *link; link = &(*link)->next) {
        if (*link != request) continue;
        *link = request->next;
        delete request;
        return;
    }
}

int16_t input_row() { return static_cast<int16_t>(screen_ops.screen_last_row() - 2); }

void show_prompt(const CaRequest& r) { message_box(BOX_PLAIN, 0, ANSWER_PROMPT, r.handle); }

// The received message, without its line end, in place of the prompt.
void show_message(const CaRequest& r) {
    char text[LINE_BUF_SIZE];
    std::memcpy(text, r.message, sizeof text);
    text[strcspn(text, "\r\n")] = '\0';
    message_box(BOX_PLAIN, 0, "[%3d:%-14s] %s", r.number, r.handle, text);
}

// TAB: the prompt and the received message take turns on the message line.
void toggle_view(const CaRequest& r) {
    close_message_box();
    if (automation_state.answer_busy == 1) {
        automation_state.answer_busy = 2;
        show_message(r);
    } else {
        automation_state.answer_busy = 1;
        show_prompt(r);
    }
}

// Sends the answer to the request's sender; one the host no longer knows
// gets nothing, and a warning waits for a key.
void send_answer(const CaRequest& r, const char* answer) {
    close_message_box();
    message_box(BOX_PLAIN, 0, "%s", SENDING_NOTE);
    screen_ops.cursor_off();
    cover_input_area(' ');
    char command[16];
    std::snprintf(command, sizeof command, "/CA%d\r", r.number);
    ReplyMark answer_from = mark_reply();
    serial_send_string(command, 1);
    if (wait_for_text_prompt(answer_from)) {
        send_after_prompt(answer);
        return;
    }
    close_message_box();
    message_box(BOX_WARNING, -1, "%s", NO_SENDER_WARNING);
}

// Edits the answer until Enter sends it or ESC drops it.
void answer(CaRequest& r) {
    char text[ANSWER_BUFFER] = {};
    show_prompt(r);
    cover_input_area(' ');
    for (;;) {
        int key = edit_line(text, 0, input_row(), ANSWER_WIDTH);
        if (key == KEY_TAB) toggle_view(r);
        if (key == KEY_ENTER) return send_answer(r, text);
        if (key == KEY_ESC) return;
    }
}

}  // namespace

bool is_announcement(const char* line) {
    return reaches(line, 40) && line[10] == '[' && line[13] == ':' && line[17] == ':' && line[26] == ':' &&
           line[39] == ']' && std::strcmp(line + 40, ANNOUNCE_TAIL) == 0;
}

void watch_message_capture(char* line) {
    if (line_store.line_ready != 1 || !line) return;
    if (is_announcement(line)) {
        bool room = request_count() < CA_REQUEST_MAX;
        if (room) queue_request(line);
        automation_state.capture_pending = room ? 1 : 0;
        line_store.skip_lines = 2;
        return;
    }
    if (automation_state.capture_pending != 1) return;
    if (CaRequest* r = last_request()) {
        std::size_t n = strnlen(line, sizeof r->message - 1);
        std::memcpy(r->message, line, n);
        r->message[n] = '\0';
    }
    automation_state.capture_pending = 0;
    if (settings.debug_mode) screen_ops.put_text(0, 17, 0, " * ");
}

void watch_ca_answer(char*) {
    if (!automation_state.ca_requests || automation_state.answer_busy != 0 || view_state.box_lines != 0 ||
        waits_in_progress() != 0)
        return;
    automation_state.answer_busy = 1;
    CaRequest* r = automation_state.ca_requests;
    bool cursor_was_on = cursor_is_on() != 0;
    answer(*r);
    drop_request(r);
    automation_state.answer_busy = 0;
    close_message_box();
    cover_input_area(' ');
    if (cursor_was_on) screen_ops.cursor_on();
}

void switch_ca_answer(int16_t old_mode, int16_t new_mode) {
    if (old_mode == 1) {
        remove_watcher(WATCH_LINE, watch_message_capture);
        remove_watcher(WATCH_TICK, watch_ca_answer);
    }
    if (new_mode == 1) {
        register_watcher(WATCH_LINE, watch_message_capture);
        register_watcher(WATCH_TICK, watch_ca_answer);
    }
}

void reset_ca_answer() {
    while (automation_state.ca_requests) drop_request(automation_state.ca_requests);
    automation_state.capture_pending = 0;
    automation_state.answer_busy = 0;
}
