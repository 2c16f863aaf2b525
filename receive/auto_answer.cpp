// The automatic-answer watcher.
//
// A speaker line has "[" at byte 0, ":" at 3 and 7 and "]" at 20; the
// handle is bytes 8..19 with every blank removed, the number bytes 4..6,
// the message everything from byte 22 without the last two bytes (its line
// end). A line the pump cut at 80 columns has no line end, so the host's
// echo of an answer longer than the line is recognised by its beginning.
#include "receive/auto_answer.h"

#include <cstring>
#include <vector>

#include "config/numbers.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "receive/answer_index.h"
#include "receive/line_ring.h"
#include "receive/watchers.h"
#include "text/sjis_text.h"
#include "text/string_utils.h"

namespace {

constexpr std::size_t MESSAGE_START = 22;

bool is_speaker_line(const char* line) {
    return std::strlen(line) > 20 && line[0] == '[' && line[3] == ':' && line[7] == ':' && line[20] == ']';
}

bool ends_with_line_end(const char* line) {
    std::size_t n = std::strlen(line);
    return n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n';
}

// The message of a speaker line into out (LINE_BUF_SIZE bytes).
void take_message(const char* line, char* out) {
    std::size_t n = std::strlen(line);
    std::size_t len = n >= MESSAGE_START + 2 ? n - 2 - MESSAGE_START : 0;
    if (len > 0) std::memcpy(out, line + MESSAGE_START, len);
    out[len] = '\0';
}

// Whether the message is the host's echo of the last answer.
bool is_echo_of_last_answer(const char* message, bool cut) {
    if (std::strcmp(message, chat_state.last_answer) == 0) return true;
    std::size_t n = std::strlen(message);
    return cut && n > 0 && std::strncmp(chat_state.last_answer, message, n) == 0;
}

// One of the choices by the clock: (hour + minute + second + year + month + day) mod count.
const char* choose(const AnswerChoices& choices) {
    platform::DateTime t = platform::now();
    int sum = t.hour + t.minute + t.second + t.year + t.month + t.day;
    return choices.text[sum % choices.count];
}

}  // namespace

void split_replies(const char* replies, AnswerChoices& out) {
    out.count = 0;
    std::size_t len = 0;  // bytes in the current choice
    bool full = false;    // the current choice took no more characters
    auto end_choice = [&] {
        if (len > 0 && out.count < ANSWER_CHOICES) ++out.count;
        len = 0;
        full = false;
    };
    const char* p = replies ? replies : "";
    while (*p) {
        if (*p == '\\') {
            ++p;
            p += sjis_char_size(p);
            continue;
        }
        std::size_t size = sjis_char_size(p);
        if (out.count < ANSWER_CHOICES && !full) {
            if (len + size <= static_cast<std::size_t>(ANSWER_CHOICE_MAX)) {
                char* text = out.text[out.count];
                std::memcpy(text + len, p, size);
                len += size;
                text[len] = '\0';
            } else {
                full = true;
            }
        }
        p += size;
        if (*p == ',') {
            end_choice();
            ++p;
        }
    }
    end_choice();
}

bool rule_matches(const SbmRule& rule, const char* message) {
    const char* pattern = rule.pattern.c_str();
    if (*pattern == '\0') return false;
    switch (rule.match) {
        case 'F':
        case 'f': return std::strncmp(message, pattern, rule.pattern.size()) == 0;
        case 'T':
        case 't': return sjis_ends_with(message, pattern);
        case 'A':
        case 'a': return std::strcmp(message, pattern) == 0;
        case 'W':
        case 'w': return sjis_contains(message, pattern);
        default: return false;
    }
}

void watch_auto_answer(char* line) {
    if (!line_store.line_ready || !line || !is_speaker_line(line)) return;
    char message[LINE_BUF_SIZE];
    take_message(line, message);
    if (is_echo_of_last_answer(message, !ends_with_line_end(line))) {
        chat_state.last_answer[0] = '\0';
        return;
    }
    char handle[13];
    copy_field(handle, line, 9, 12, '\0');
    remove_blanks(handle);
    char digits[4];
    copy_field(digits, line, 5, 3, '\0');
    int number = atol16(digits);
    // A copy: sending may wait, and nothing the wait runs may change the list under the loop.
    const std::vector<uint32_t> answering = answering_rules(message);
    for (uint32_t i : answering) {
        const SbmRule& rule = settings.sbm[i];
        AnswerChoices choices;
        split_replies(rule.replies.c_str(), choices);
        if (choices.count == 0) continue;
        Expansion text;
        expand_template(text, choose(choices), handle, number);
        if (text[0] == '\0') continue;
        send_utterance(text);
        std::memcpy(chat_state.last_answer, text, sizeof chat_state.last_answer);
    }
}

void switch_auto_answer(int16_t old_flag, int16_t new_flag) {
    if (old_flag == 1) remove_watcher(WATCH_LINE, watch_auto_answer);
    if (new_flag == 1) register_watcher(WATCH_LINE, watch_auto_answer);
}

void reset_auto_answer() {
    chat_state.last_answer[0] = '\0';
    reset_answer_index();
}
