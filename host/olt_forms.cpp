// The OLT host's fixed forms and its Shift-JIS helpers. Fields are built by
// fit_field, which never splits a double-byte character and always returns
// exactly the field's width, so the positions of brackets and colons are
// fixed whatever the texts hold.
#include "host/olt_forms.h"

#include <cstdio>

namespace olt {

// The gap 0xA0-0xDF between the two lead ranges holds the half-width katakana, which sjis_single
// takes as whole characters.
bool sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Trail bytes overlap ASCII letters and lead bytes, so a byte's role depends on the one before it;
// text has to be walked from its start.
bool sjis_trail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

bool sjis_single(unsigned char c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF); }

// Looks only for a following byte, not whether it is a valid trail, so the text should have gone
// through clean_text. A lead byte at the very end counts as 1, which keeps callers inside the
// string.
std::size_t char_length(std::string_view s, std::size_t i) {
    return i + 1 < s.size() && sjis_lead(static_cast<unsigned char>(s[i])) ? 2 : 1;
}

std::string clean_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (sjis_lead(c)) {
            // With a bad trail only the lead byte is dropped and the next byte is judged afresh:
            // 0x82 0x20 leaves the blank, 0x82 0x0D leaves nothing.
            if (i + 1 < s.size() && sjis_trail(static_cast<unsigned char>(s[i + 1]))) {
                out += s.substr(i, 2);
                ++i;
            }
        } else if (sjis_single(c)) {
            out += s[i];
        }
    }
    return out;
}

std::string cut_text(std::string_view s, std::size_t width) {
    std::size_t end = 0;
    while (end < s.size()) {
        std::size_t n = char_length(s, end);
        // Stops before a character that would straddle the limit, so the result can be one byte
        // short of width.
        if (end + n > width) break;
        end += n;
    }
    return std::string(s.substr(0, end));
}

std::string fit_field(std::string_view s, std::size_t width) {
    std::string out = cut_text(s, width);
    // cut_text never returns more than width bytes, so this subtraction cannot wrap. A handle
    // whose double-byte character covers bytes 12 and 13 is cut to 11 bytes and gets one blank.
    out.append(width - out.size(), ' ');
    return out;
}

namespace {

constexpr std::string_view IDEOGRAPHIC_SPACE = "　"_sjv;

}  // namespace

std::string plain_name(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = char_length(s, i);
        std::string_view ch = s.substr(i, n);
        // Compares whole characters, so a trail byte 0x81 followed by "@" (0x40) is not mistaken
        // for an ideographic space.
        if (ch != " " && ch != IDEOGRAPHIC_SPACE) out += ch;
        i += n;
    }
    return out;
}

// The result is a view into the caller's text and must not outlive it. Ideographic spaces at the
// ends stay.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool contains_text(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    // Stepping by character keeps a match from starting on a trail byte.
    for (std::size_t i = 0; i < text.size(); i += char_length(text, i))
        if (text.substr(i).starts_with(needle)) return true;
    return false;
}

bool has_honorific(std::string_view handle) {
    return contains_text(handle, "くん"_sjv) || contains_text(handle, "さん"_sjv) ||
           contains_text(handle, "ちゃん"_sjv);
}

bool is_scramble(int channel) { return channel > SCRAMBLE_BASE && channel <= SCRAMBLE_BASE + SCRAMBLE_MAX; }

// 0, 51 to 100 and anything above 109 are refused; SCRAMBLE_BASE itself is no channel.
bool valid_channel(int channel) { return (channel >= 1 && channel <= CHANNEL_MAX) || is_scramble(channel); }

std::string channel_field(int channel) {
    char buf[8];
    if (is_scramble(channel))
        std::snprintf(buf, sizeof buf, "S%d", channel - SCRAMBLE_BASE);
    else
        std::snprintf(buf, sizeof buf, "%02d", channel % 100);
    return buf;
}

std::string number_field(int number) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", number % 1000);
    return buf;
}

std::string clock_text(int minute_of_day) {
    char buf[8];
    // The second step lifts a negative remainder into range: -5 becomes 1435, shown as 23:55.
    int m = ((minute_of_day % 1440) + 1440) % 1440;
    std::snprintf(buf, sizeof buf, "%02d:%02d", m / 60, m % 60);
    return buf;
}

namespace {

// "[", channel, ":", number, ":", handle(12), "]" — the bracket both lines share.
std::string member_bracket(int channel, int number, std::string_view handle) {
    // With two-byte channels and three-digit numbers this is 21 bytes.
    return "[" + channel_field(channel) + ":" + number_field(number) + ":" + fit_field(handle, HANDLE_WIDTH) +
           "]";
}

}  // namespace

std::string speaker_line(int channel, int number, std::string_view handle, std::string_view message) {
    std::string line = member_bracket(channel, number, handle);
    line += ' ';
    line += message;
    line += CRLF;
    return line;
}

std::string_view event_text(EventKind kind) {
    switch (kind) {
        case EventKind::access: return " がアクセスしました。"_sjv;
        case EventKind::scramble_join: return " がスクランブルモードに加わりました。"_sjv;
        case EventKind::quit: return " が終了しました。　　"_sjv;
        case EventKind::move: return " がチャンネルを移動しました。"_sjv;
        case EventKind::scramble_end: return " がスクランブルモードを終了しました。"_sjv;
    }
    // Reached only by a value outside the enumerators; event_line then ends right after the
    // bracket.
    return {};
}

std::string event_line(int channel, int number, std::string_view handle, EventKind kind) {
    std::string line = "-------- " + member_bracket(channel, number, handle);
    // No separator is added here because each event text brings its own leading blank.
    line += event_text(kind);
    line += CRLF;
    return line;
}

std::string personal_message(int channel, int number, std::string_view id, std::string_view handle,
                             std::string_view message) {
    std::string out(ANNOUNCE_LEAD);
    out += "[" + channel_field(channel) + ":" + number_field(number) + ":" + fit_field(id, ID_WIDTH) + ":" +
           fit_field(handle, HANDLE_WIDTH) + "]";
    out += ANNOUNCE_TAIL;
    out += CRLF;
    out += message;
    out += CRLF;
    return out;
}

// Adds no line end, since user_list may set two entries on one line.
std::string list_entry(const ListEntry& entry) {
    return fit_field(entry.id, ID_WIDTH) + " [" + channel_field(entry.channel) + ":" +
           number_field(entry.number) + ":" + fit_field(entry.handle, HANDLE_WIDTH) + "] (" +
           clock_text(entry.minute_of_day) + ")";
}

std::string user_list(const std::vector<ListEntry>& entries, int minute_of_day) {
    std::vector<int> channels;
    // Collects each distinct channel once, so the header counts occupied channels, not users.
    for (const ListEntry& e : entries) {
        bool seen = false;
        for (int c : channels) seen = seen || c == e.channel;
        if (!seen) channels.push_back(e.channel);
    }
    std::string out(LIST_TITLE);
    out += CRLF;
    // Even with two 20-digit counts the header takes 83 bytes plus the terminator.
    char header[96];
    std::snprintf(header, sizeof header, "%s %zu  %s %zu %s  (%s %s)", "チャンネル数"_sj, channels.size(),
                  "ご利用者数"_sj, entries.size(), "名"_sj, clock_text(minute_of_day).c_str(), "現在"_sj);
    out += header;
    out += CRLF;
    // Five entries give three lines, the last with one user. Two blanks after a 38-byte entry put
    // the second at byte 40.
    for (std::size_t i = 0; i < entries.size(); i += 2) {
        out += list_entry(entries[i]);
        if (i + 1 < entries.size()) out += "  " + list_entry(entries[i + 1]);
        out += CRLF;
    }
    out += CRLF;
    out += CRLF;
    return out;
}

}  // namespace olt
