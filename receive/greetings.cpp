// Template expansion and the greeting of entering members.
//
// The expansion is written through a bounded writer that copies whole
// characters only and stops at the first one that does not fit, so an
// expansion is the longest prefix of the full text that holds at most
// EXPANSION_MAX bytes and never ends inside a double-byte character. The
// template is walked character by character for the same reason: a "$"
// before a double-byte character drops the whole character.
#include "receive/greetings.h"

#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "platform/platform.h"
#include "serial/serial_port.h"
#include "text/sjis_literal.h"
#include "text/sjis_text.h"

namespace {

constexpr const char* WEEKDAY_KANJI[] = {"日"_sj, "月"_sj, "火"_sj, "水"_sj, "木"_sj, "金"_sj, "土"_sj};
constexpr const char* WEEKDAY_ENGLISH[] = {"Sun", "Mon", "Tus", "Wed", "Thr", "Fri", "Sat"};
constexpr const char* HONORIFICS[] = {"くん"_sj, "さん"_sj, "ちゃん"_sj};

// Appends whole characters to a buffer of EXPANSION_MAX bytes and a
// terminator; once a character does not fit, nothing more is taken.
class BoundedWriter {
public:
    explicit BoundedWriter(Expansion& out) : out_(out) { out_[0] = '\0'; }
    void put(const char* text, std::size_t n) {
        if (full_) return;
        std::size_t fit = sjis_fit(text, n, static_cast<std::size_t>(EXPANSION_MAX) - len_);
        std::memcpy(out_ + len_, text, fit);
        len_ += fit;
        out_[len_] = '\0';
        if (fit < n) full_ = true;
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    // A number in a printf field such as "%2d".
    void put_number(const char* format, int value) {
        char field[16];
        std::snprintf(field, sizeof field, format, value);
        put(field);
    }

private:
    Expansion& out_;
    std::size_t len_ = 0;
    bool full_ = false;
};

// 0 for Sunday to 6 for Saturday (Sakamoto's method, Gregorian calendar).
int weekday(int year, int month, int day) {
    static const int offset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 1 || month > 12) return 0;
    if (month < 3) --year;
    int w = (year + year / 4 - year / 100 + year / 400 + offset[month - 1] + day) % 7;
    return w < 0 ? w + 7 : w;
}

bool has_honorific(const char* handle) {
    for (const char* h : HONORIFICS)
        if (sjis_contains(handle, h)) return true;
    return false;
}

// The insertion of one code.
void insert_code(BoundedWriter& w, char code, const char* handle, int number) {
    platform::DateTime t = platform::now();
    switch (code) {
        case '$': w.put("$"); break;
        case 'Y': w.put_number("%4d", t.year); break;
        case 'M': w.put_number("%2d", t.month); break;
        case 'D': w.put_number("%2d", t.day); break;
        case 'W': w.put(WEEKDAY_KANJI[weekday(t.year, t.month, t.day)]); break;
        case 'w': w.put(WEEKDAY_ENGLISH[weekday(t.year, t.month, t.day)]); break;
        case 'T': w.put_number("%2d", t.hour); break;
        case 'F': w.put_number("%2d", t.minute); break;
        case 'S': w.put(" 0"); break;
        case 'H':
            if (!handle) break;
            w.put(handle);
            if (!has_honorific(handle)) w.put("さん"_sj);
            break;
        case 'h':
            if (handle) w.put(handle);
            break;
        case 'N':
        case 'n':
            if (handle) w.put_number("%3d", number);
            break;
        default: break;
    }
}

// The list of the hour for a new member; 5 o'clock counts as night.
int list_of_hour(int hour) {
    if (hour >= 6 && hour <= 11) return 1;
    if (hour >= 12 && hour <= 17) return 2;
    return 3;
}

}  // namespace

void expand_template(Expansion& out, const char* templ, const char* handle, int number) {
    BoundedWriter w(out);
    const char* p = templ ? templ : "";
    while (*p) {
        if (*p != '$') {
            std::size_t size = sjis_char_size(p);
            w.put(p, size);
            p += size;
            continue;
        }
        ++p;
        if (*p == '\0') {
            w.put("$");
            break;
        }
        std::size_t size = sjis_char_size(p);
        if (size == 1) insert_code(w, *p, handle, number);
        p += size;
    }
}

void send_utterance(const char* text) {
    if (!text || *text == '\0') return;
    serial_send_string(text, 0);
    serial_send_string("\r", 0);
}

void greet_member(const char* handle, int number, bool returning) {
    if (settings.aeg_mode == 0) return;
    const TextList<15>* list = &settings.aeg_str_back;
    int16_t* pos = &chat_state.greet_pos_back;
    if (!returning) {
        switch (list_of_hour(platform::now().hour)) {
            case 1: list = &settings.aeg_str_1, pos = &chat_state.greet_pos_1; break;
            case 2: list = &settings.aeg_str_2, pos = &chat_state.greet_pos_2; break;
            default: list = &settings.aeg_str_3, pos = &chat_state.greet_pos_3; break;
        }
    }
    std::size_t at = *pos >= 0 ? static_cast<std::size_t>(*pos) : 0;
    if (at >= list->size()) at = 0;
    if (list->empty()) return;
    std::size_t next = at + 1;
    *pos = static_cast<int16_t>(next < list->size() && next < TextList<15>::capacity ? next : 0);
    Expansion text;
    expand_template(text, (*list)[at].c_str(), handle, number);
    send_utterance(text);
}

void reset_greetings() {
    chat_state.greet_pos_1 = chat_state.greet_pos_2 = chat_state.greet_pos_3 = chat_state.greet_pos_back = 0;
}
