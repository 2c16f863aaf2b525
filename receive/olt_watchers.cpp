// The OLT line watchers.
//
// A line is tested for its shape only as far as it reaches: every byte a
// test or a field reads lies before the line's terminator, so a short line
// never matches on what an earlier, longer line left in the buffer. Handles
// are cut at 12 bytes and never grow when normalised (an ideographic space
// takes two bytes, as do the two blanks it becomes).
#include "receive/olt_watchers.h"

#include <cstring>

#include "config/numbers.h"
#include "config/settings.h"
#include "receive/auto_answer.h"
#include "receive/greetings.h"
#include "receive/line_ring.h"
#include "receive/member_table.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "text/sjis_literal.h"
#include "text/string_utils.h"

namespace {

// The marks around each watcher's debug line.
constexpr const char* SPEAKER_MARKS = "@@";
constexpr const char* ENTER_MARKS = "<>";
constexpr const char* LEAVE_MARKS = "**";

constexpr const char* ENTER_TEXTS[] = {
    " がアクセスしました。\r\n"_sj,
    " がスクランブルモードに加わりました。\r\n"_sj,
};
constexpr const char* LEAVE_TEXTS[] = {
    " が終了しました。　　\r\n"_sj,
    " がチャンネルを移動しました。\r\n"_sj,
    " がスクランブルモードを終了しました。\r\n"_sj,
};

constexpr const char* FIXED_HANDLE_CALL = "Ｌ☆ＢＮ\r\n"_sj;
constexpr const char* AUTHOR_HANDLE = "Kumo-tan";
constexpr const char* AUTHOR_ANSWER = "Lantern ☆ Birds Net companion Ver 0.60β1 駆動中です＞作者\r"_sj;
constexpr const char* KAEDE_HANDLE = "星野☆かえで"_sj;
constexpr const char* KAEDE_ANSWER = "Lantern ☆ Birds Net companion Ver 0.60β1 でございます＞☆かえで様\r"_sj;

// True when the line has at least n bytes before its terminator.
bool reaches(const char* line, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (line[i] == '\0') return false;
    return true;
}

bool is_speaker_line(const char* line) {
    return reaches(line, 21) && line[0] == '[' && line[3] == ':' && line[7] == ':' && line[20] == ']';
}

bool is_event_line(const char* line) {
    return reaches(line, 30) && std::memcmp(line, "-------- ", 9) == 0 && line[9] == '[' && line[12] == ':' &&
           line[16] == ':' && line[29] == ']';
}

// The three-byte number field starting at byte `at`.
int16_t number_at(const char* line, std::size_t at) {
    char digits[4] = {line[at], line[at + 1], line[at + 2], '\0'};
    return atol16(digits);
}

// Whether the event text of an event line is one of the texts.
template <std::size_t N>
bool event_is(const char* line, const char* const (&texts)[N]) {
    for (const char* text : texts)
        if (std::strcmp(line + 30, text) == 0) return true;
    return false;
}

// Whether a member watcher is to look at the line now.
bool acting() { return line_store.line_ready == 1 && line_store.skip_lines == 0; }

}  // namespace

void speaker_handle(const char* line, char* handle) {
    copy_field(handle, line, 9, HANDLE_BYTES, '\0');
    remove_blanks(handle);
}

void event_handle(const char* line, char* handle) {
    copy_field(handle, line, 18, HANDLE_BYTES, '\0');
    trim_right(trim_left(handle));
}

void watch_speaker(char* line) {
    if (!acting() || !is_speaker_line(line)) return;
    char handle[HANDLE_BUF];
    speaker_handle(line, handle);
    if (find_member(handle) < 0) add_member(handle, number_at(line, 4), 1, SPEAKER_MARKS);
}

void watch_enter(char* line) {
    if (!acting() || !is_event_line(line) || !event_is(line, ENTER_TEXTS)) return;
    char handle[HANDLE_BUF];
    event_handle(line, handle);
    int i = find_member(handle);
    if (i >= 0) {
        Member& m = *chat_state.member_table[i];
        m.present = 1;
        greet_member(m.name, m.number, true);
    } else {
        int16_t number = number_at(line, 13);
        add_member(handle, number, 1, ENTER_MARKS);
        greet_member(handle, number, false);
    }
}

void watch_leave(char* line) {
    if (!acting() || !is_event_line(line) || !event_is(line, LEAVE_TEXTS)) return;
    char handle[HANDLE_BUF];
    event_handle(line, handle);
    int i = find_member(handle);
    if (i >= 0) {
        chat_state.member_table[i]->present = 0;
    } else {
        add_member(handle, number_at(line, 13), 0, LEAVE_MARKS);
    }
}

void watch_fixed_handles(char* line) {
    if (!acting() || !is_speaker_line(line) || !reaches(line, 22)) return;
    if (std::strcmp(line + 22, FIXED_HANDLE_CALL) != 0) return;
    if (std::memcmp(line + 8, AUTHOR_HANDLE, 8) == 0) {
        serial_send_string(AUTHOR_ANSWER, 0);
    } else if (std::memcmp(line + 8, KAEDE_HANDLE, HANDLE_BYTES) == 0) {
        serial_send_string(KAEDE_ANSWER, 0);
    }
}
