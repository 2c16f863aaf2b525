// The user-list reader.
//
// Positions count bytes of the line without its line end. A user takes 29
// bytes from its first byte b: ID at b..b+7, channel at b+10..b+11 ("S" and
// a digit for a scramble channel), number at b+13..b+15, handle at
// b+17..b+28; a second user starts at byte 40 when the line goes on past
// byte 38. A user whose bytes the line does not reach is not taken, so no
// field is ever read past the line's end.
#include "automation/user_list.h"

#include <cstring>
#include <new>

#include "config/fatal_error.h"
#include "config/numbers.h"
#include "config/settings.h"
#include "console/machine.h"
#include "receive/line_ring.h"
#include "text/sjis_literal.h"

namespace {

constexpr const char* LIST_TITLE = "-------- 現在のご利用者一覧"_sj;
constexpr const char* LIST_HEADER = "チャンネル"_sj;
// The host's channel prompt begins with the header's word too; its line
// completes with the echo of the channel typed, just before the list comes.
constexpr const char* CHANNEL_PROMPT = "チャンネル番号またはコマンド"_sj;
constexpr std::size_t USER_BYTES = 29;
constexpr std::size_t SECOND_USER = 40;

// The state reached on the header, and the one whose next step ends the capture.
constexpr int16_t AFTER_HEADER = 5;
constexpr int16_t CAPTURE_DONE = 7;

// The line's length without its "\r\n".
std::size_t text_length(const char* line) {
    std::size_t n = std::strlen(line);
    if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') n -= 2;
    return n;
}

bool starts_with(const char* line, std::size_t length, const char* text) {
    std::size_t n = std::strlen(text);
    return length >= n && std::memcmp(line, text, n) == 0;
}

// A number field of `width` bytes at `at`.
int16_t number_at(const char* line, std::size_t at, std::size_t width) {
    char digits[4] = {};
    std::memcpy(digits, line + at, width);
    return atol16(digits);
}

// The entry of the ID, appended at the end when it is not in the list yet.
UserEntry& entry_for(const char* id) {
    UserEntry** link = &automation_state.user_list;
    for (; *link; link = &(*link)->next)
        if (std::strcmp((*link)->id, id) == 0) return **link;
    UserEntry* e = new (std::nothrow) UserEntry{};
    if (!e) fatal_error("メモリ不足です(;_;)"_sj, 255);
    std::memcpy(e->id, id, sizeof e->id);
    *link = e;
    return *e;
}

// The user whose fields start at byte b.
void take_user(const char* line, std::size_t b) {
    char id[9] = {};
    std::memcpy(id, line + b, 8);
    UserEntry& e = entry_for(id);
    e.channel = line[b + 10] == 'S' ? static_cast<int16_t>(100 + number_at(line, b + 11, 1))
                                    : number_at(line, b + 10, 2);
    e.number = number_at(line, b + 13, 3);
    std::memcpy(e.handle, line + b + 17, 12);
    e.handle[12] = '\0';
}

// A line of one or two users.
void take_users(const char* line, std::size_t length) {
    if (length >= USER_BYTES) take_user(line, 0);
    if (length >= SECOND_USER + USER_BYTES) take_user(line, SECOND_USER);
}

void show_state() {
    if (!settings.debug_mode) return;
    screen_ops.print_text(0, 60, static_cast<int16_t>(screen_ops.screen_last_row() - 3), "[%d]",
                          automation_state.user_list_state);
}

}  // namespace

void read_user_list(char* line) {
    if (line_store.line_ready != 1 || automation_state.user_list_state == 0) return;
    std::size_t length = text_length(line);
    if (length == std::strlen(LIST_TITLE) && starts_with(line, length, LIST_TITLE)) {
        automation_state.user_list_state = 3;
    } else if (starts_with(line, length, LIST_HEADER) && !starts_with(line, length, CHANNEL_PROMPT)) {
        automation_state.user_list_state = AFTER_HEADER;
    } else if (automation_state.user_list_state < AFTER_HEADER) {
        return;
    } else if (length == 0) {
        ++automation_state.user_list_state;
        if (automation_state.user_list_state >= CAPTURE_DONE) automation_state.user_list_state = 0;
    } else {
        take_users(line, length);
    }
    show_state();
}

void reset_user_list() {
    while (automation_state.user_list) {
        UserEntry* e = automation_state.user_list;
        automation_state.user_list = e->next;
        delete e;
    }
    automation_state.user_list_state = 0;
}
