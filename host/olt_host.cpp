// The OLT host: the users' sessions (the channel question, the chat, the
// /CA dialogues), the room they share with the scripted members, and the
// members' own doings, planned on the caller's clock.
//
// Input is taken byte by byte as it arrives: a line holds at most 255 bytes
// of printable Shift-JIS (a lead byte is held until its trail byte shows it
// is a character), so every line handled is already clean. Output is queued
// per user; every host line starts at the beginning of a line (a line end is
// put first when an echo or a prompt left one open). Everything the members
// do comes from one seeded generator, drawn in the order of the calls, so
// the same seed, times and input give the same bytes.
#include "host/olt_host.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <utility>

#include "host/olt_forms.h"
#include "host/olt_members.h"
#include "text/sjis_literal.h"

namespace olt {

namespace {

constexpr std::size_t LINE_LIMIT = 255;
constexpr std::size_t OUTPUT_CAP = 64 * 1024;
constexpr std::size_t HELD_CAP = 16 * 1024;
constexpr std::size_t SENT_KEEP = 4096;
constexpr std::size_t PLANNED_CAP = 256;
constexpr int USER_MAX = 100;
constexpr int FIRST_USER_NUMBER = 201;
constexpr int LAST_USER_NUMBER = 999;
constexpr Millis NEVER = std::numeric_limits<Millis>::min() / 2;
// A member greets the same user back at most once in this time.
constexpr Millis GREET_AGAIN_MS = 10 * 60 * 1000;
// A member answers being addressed at most once in this time.
constexpr Millis ANSWER_AGAIN_MS = 20 * 1000;
// A user gets a personal message from the members on their own at most once in this time.
constexpr Millis MESSAGE_AGAIN_MS = 8 * 60 * 1000;
// On their own, members stay at least this long where they came, and away at least this long.
constexpr Millis STAY_MS = 2 * 60 * 1000;
constexpr Millis AWAY_MS = 5 * 60 * 1000;

enum class Phase { confirm, prompt, chat, ca_id, ca_text };

struct User {
    int number = 0;
    std::string id;      // at most 8 bytes, no blanks at the ends
    std::string handle;  // at most 12 bytes
    Phase phase = Phase::confirm;
    int channel = 0;
    int offered_channel = 1;
    int entered_minute = 0;
    bool echo = true;
    bool finished = false;
    // The line being received.
    std::string line;
    unsigned char pending_lead = 0;
    bool after_cr = false;
    // The last byte was "/": 1 dropped (line full), 2 stored at the line's end.
    int after_slash = 0;
    // Output.
    std::string out;
    std::string held;
    bool at_line_start = true;
    int ca_target = 0;
    Millis last_member_message = NEVER;
    std::string sent;
};

struct Member {
    const CastMember* cast = nullptr;
    bool present = false;
    int channel = 0;
    int entered_minute = 0;
    Millis since = NEVER;  // when it last came, went or moved
    Millis last_answer = NEVER;
    std::map<int, Millis> greeted;  // user number -> when
};

enum class ActionKind { ambient, speak, message };

struct Action {
    Millis at = 0;
    uint64_t seq = 0;
    ActionKind kind = ActionKind::ambient;
    std::size_t member = 0;
    int user = 0;
    std::string text;
};

bool in_chat(const User& u) {
    return u.channel != 0 && (u.phase == Phase::chat || u.phase == Phase::ca_id || u.phase == Phase::ca_text);
}

bool in_dialogue(const User& u) { return u.phase == Phase::ca_id || u.phase == Phase::ca_text; }

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "12" -> 12, "S3" -> 103; 0 for anything else.
int parse_channel(std::string_view s) {
    std::string t = upper_ascii(trim_blanks(s));
    if (t.size() == 2 && t[0] == 'S' && t[1] >= '1' && t[1] <= '9') return SCRAMBLE_BASE + (t[1] - '0');
    if (!all_digits(t) || t.size() > 3) return 0;
    int n = std::stoi(t);
    return n >= 1 && n <= CHANNEL_MAX ? n : 0;
}

// How a channel is named in running text: "12" or "S3".
std::string channel_name(int channel) {
    return is_scramble(channel) ? channel_field(channel) : std::to_string(channel);
}

// How a member addresses someone: the handle without blanks, with "さん"
// unless it has an honorific already.
std::string address_of(std::string_view handle) {
    std::string name = plain_name(handle);
    if (!has_honorific(handle)) name += "さん"_sjv;
    return name;
}

// An ID as the host keeps it: printable ASCII, no blanks at the ends, 8 bytes.
std::string clean_id(std::string_view id) {
    std::string out;
    for (char c : id)
        if (c >= 0x20 && c <= 0x7E) out += c;
    return cut_text(trim_blanks(out), ID_WIDTH);
}

}  // namespace

struct Host::State {
    HostOptions options;
    Prng rng;
    Millis clock = 0;
    uint64_t seq = 0;
    std::vector<Member> members;
    std::map<int, User> users;
    int next_number = FIRST_USER_NUMBER;
    std::vector<Action> planned;

    explicit State(const HostOptions& o) : options(o), rng(o.seed) {
        if (options.mean_pause_ms < 100) options.mean_pause_ms = 100;
        for (const CastMember& c : cast_members()) {
            members.emplace_back();
            members.back().cast = &c;
        }
        if (!options.lively) return;
        for (Member& m : members) {
            if (!rng.chance(55)) continue;
            m.present = true;
            m.channel = m.cast->home_channel;
            m.entered_minute = minute_at(0) - 10 - static_cast<int>(rng.below(120));
        }
        plan(rng.pause(options.mean_pause_ms), ActionKind::ambient, 0, 0, {});
    }

    int minute_at(Millis t) const {
        Millis minutes = t >= 0 ? t / 60000 : -((-t + 59999) / 60000);
        return static_cast<int>(((options.start_minute_of_day + minutes) % 1440 + 1440) % 1440);
    }

    // --- time -------------------------------------------------------------

    void plan(Millis at, ActionKind kind, std::size_t member, int user, std::string text) {
        if (kind != ActionKind::ambient && planned.size() >= PLANNED_CAP) return;
        planned.push_back(Action{at, seq++, kind, member, user, std::move(text)});
    }

    // The index of the earliest planned action, or npos.
    std::size_t earliest() const {
        std::size_t best = std::string::npos;
        for (std::size_t i = 0; i < planned.size(); ++i)
            if (best == std::string::npos || planned[i].at < planned[best].at ||
                (planned[i].at == planned[best].at && planned[i].seq < planned[best].seq))
                best = i;
        return best;
    }

    void catch_up(Millis now) {
        for (;;) {
            std::size_t i = earliest();
            if (i == std::string::npos || planned[i].at > now) break;
            Action a = std::move(planned[i]);
            planned.erase(planned.begin() + static_cast<std::ptrdiff_t>(i));
            clock = std::max(clock, a.at);
            run(a);
        }
        clock = std::max(clock, now);
    }

    void run(const Action& a) {
        switch (a.kind) {
            case ActionKind::ambient:
                act_on_own();
                plan(clock + rng.pause(options.mean_pause_ms), ActionKind::ambient, 0, 0, {});
                break;
            case ActionKind::speak:
                if (members[a.member].present) member_say(members[a.member], a.text);
                break;
            case ActionKind::message: {
                User* u = user_at(a.user);
                if (members[a.member].present && u && in_chat(*u)) member_send(members[a.member], *u, a.text);
                break;
            }
        }
    }

    Millis later(Millis base, uint32_t spread) { return clock + base + rng.below(spread); }

    // --- output -----------------------------------------------------------

    static void put(User& u, std::string_view s) {
        if (s.empty() || u.out.size() + s.size() > OUTPUT_CAP) return;
        u.out += s;
        u.at_line_start = s.back() == '\n';
    }

    // Text that must start at the beginning of a line.
    static void put_fresh(User& u, std::string_view s) {
        if (u.at_line_start) return put(u, s);
        std::string t(CRLF);
        t += s;
        put(u, t);
    }

    static void put_line(User& u, std::string_view line) {
        std::string t(line);
        t += CRLF;
        put_fresh(u, t);
    }

    void echo(User& u, std::string_view s) {
        if (u.echo) put(u, s);
    }

    // Chat traffic: held while the user is inside a /CA dialogue.
    static void deliver(User& u, const std::string& lines) {
        if (!in_dialogue(u)) return put_fresh(u, lines);
        if (u.held.size() + lines.size() <= HELD_CAP) u.held += lines;
    }

    static void release_held(User& u) {
        if (u.held.empty()) return;
        std::string held = std::exchange(u.held, {});
        put_fresh(u, held);
    }

    void to_channel(int channel, const std::string& lines, int except = 0) {
        for (auto& [number, u] : users)
            if (in_chat(u) && u.channel == channel && number != except) deliver(u, lines);
    }

    // --- who is where -----------------------------------------------------

    User* user_at(int number) {
        auto it = users.find(number);
        return it == users.end() ? nullptr : &it->second;
    }

    Member* member_named(std::string_view handle) {
        for (Member& m : members)
            if (m.cast->handle == handle) return &m;
        std::string plain = plain_name(handle);
        for (Member& m : members)
            if (!plain.empty() && plain_name(m.cast->handle) == plain) return &m;
        return nullptr;
    }

    std::size_t index_of(const Member& m) const { return static_cast<std::size_t>(&m - members.data()); }

    // Whether a member of the chat (a user in a channel or a present member) has this number.
    bool participant(int number) {
        if (User* u = user_at(number)) return in_chat(*u);
        for (const Member& m : members)
            if (m.present && m.cast->number == number) return true;
        return false;
    }

    // The number of the member of the chat with this ID; 0 for none.
    int number_by_id(std::string_view id) {
        std::string want = upper_ascii(trim_blanks(id));
        if (want.empty()) return 0;
        for (auto& [number, u] : users)
            if (in_chat(u) && upper_ascii(u.id) == want) return number;
        for (const Member& m : members)
            if (m.present && upper_ascii(m.cast->id) == want) return m.cast->number;
        return 0;
    }

    std::vector<int> user_channels() const {
        std::vector<int> chs;
        for (const auto& [number, u] : users)
            if (in_chat(u) && std::find(chs.begin(), chs.end(), u.channel) == chs.end())
                chs.push_back(u.channel);
        std::sort(chs.begin(), chs.end());
        return chs;
    }

    std::vector<std::size_t> members_in(int channel) const {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members[i].present && members[i].channel == channel) out.push_back(i);
        return out;
    }

    std::vector<ListEntry> list_entries() const {
        std::vector<ListEntry> entries;
        for (const auto& [number, u] : users)
            if (in_chat(u)) entries.push_back({u.id, u.channel, number, u.handle, u.entered_minute});
        for (const Member& m : members)
            if (m.present)
                entries.push_back({std::string(m.cast->id), m.channel, m.cast->number,
                                   std::string(m.cast->handle), m.entered_minute});
        std::sort(entries.begin(), entries.end(), [](const ListEntry& a, const ListEntry& b) {
            return a.channel != b.channel ? a.channel < b.channel : a.number < b.number;
        });
        return entries;
    }

    // The ordinary channel with the most members in it; channel 1 for an empty chat.
    int busiest_channel() const {
        std::map<int, int> counts;
        for (const ListEntry& e : list_entries())
            if (!is_scramble(e.channel)) ++counts[e.channel];
        int best = 1, most = 0;
        for (const auto& [channel, n] : counts)
            if (n > most) best = channel, most = n;
        return best;
    }

    // --- users ------------------------------------------------------------

    int allocate_number() {
        for (int k = FIRST_USER_NUMBER; k <= LAST_USER_NUMBER; ++k) {
            int n = next_number;
            next_number = n >= LAST_USER_NUMBER ? FIRST_USER_NUMBER : n + 1;
            if (!users.count(n)) return n;
        }
        return -1;
    }

    void greet_on_connect(User& u) {
        int minute = minute_at(clock);
        std::string name = u.handle;
        if (!has_honorific(name)) name += "さん"_sjv;
        put(u, CRLF);
        put_line(u, "＊＊＊　ＯＬＴ　ｌｂｎ　練習用ホスト　＊＊＊"_sjv);
        put_line(u, name + "、"_sj + std::string(hour_greeting(minute)) + "。　ただいま "_sj +
                        clock_text(minute) + " です。"_sj);
        put_line(u, "ご利用中の方は "_sj + std::to_string(list_entries().size()) + " 名です。"_sj);
        put(u, CRLF);
        offer_channel(u);
    }

    void offer_channel(User& u) {
        u.phase = Phase::confirm;
        u.offered_channel = busiest_channel();
        int here = 0;
        for (const ListEntry& e : list_entries()) here += e.channel == u.offered_channel;
        put_line(u, "　"_sj + channel_name(u.offered_channel) + " チャンネル（"_sj + std::to_string(here) +
                        " 名）に入ります。"_sj);
        put_fresh(u, CONFIRM_PROMPT);
    }

    void show_prompt(User& u) {
        u.phase = Phase::prompt;
        put_fresh(u, CHANNEL_PROMPT);
    }

    void send_user_list(User& u) { put_fresh(u, user_list(list_entries(), minute_at(clock))); }

    void send_help(User& u) {
        put_line(u, "-------- コマンド一覧"_sjv);
        put_line(u, "  /CA番号   その番号の方へ個人メッセージ"_sjv);
        put_line(u, "  /CA       ＩＤを指定して個人メッセージ"_sjv);
        put_line(u, "  /U        ご利用者一覧"_sjv);
        put_line(u, "  /CH番号   チャンネル移動（番号なしでチャンネル選択へ）"_sjv);
        put_line(u, "  /ECOF     エコー停止      /ECON  エコー再開"_sjv);
        put_line(u, "  /E        終了"_sjv);
    }

    void enter_channel(User& u, int channel) {
        u.phase = Phase::chat;
        u.channel = channel;
        u.entered_minute = minute_at(clock);
        EventKind kind = is_scramble(channel) ? EventKind::scramble_join : EventKind::access;
        to_channel(channel, event_line(channel, u.number, u.handle, kind), u.number);
        send_user_list(u);
        if (!options.lively) return;
        std::vector<std::size_t> here = members_in(channel);
        if (here.empty() || !rng.chance(35)) return;
        std::size_t m = here[rng.below(static_cast<uint32_t>(here.size()))];
        plan(later(2000, 3000), ActionKind::speak, m, 0, "いらっしゃい～＞"_sj + address_of(u.handle));
    }

    void leave_channel(User& u, EventKind kind) {
        if (!in_chat(u)) return;
        int old = u.channel;
        u.channel = 0;
        u.phase = Phase::prompt;
        release_held(u);
        to_channel(old, event_line(old, u.number, u.handle, kind), u.number);
    }

    static EventKind move_kind(int old_channel) {
        return is_scramble(old_channel) ? EventKind::scramble_end : EventKind::move;
    }

    void end_session(User& u) {
        leave_channel(u, EventKind::quit);
        u.phase = Phase::prompt;
        u.finished = true;
        put_line(u, GOODBYE_LINE);
    }

    // --- input ------------------------------------------------------------

    void take_byte(User& u, unsigned char c) {
        if (c == 0) return;
        if (c == '\n' && u.after_cr) {
            u.after_cr = false;
            return;
        }
        u.after_cr = c == '\r';
        int slash = std::exchange(u.after_slash, 0);
        if (c == '\r' || c == '\n') {
            u.pending_lead = 0;
            echo(u, CRLF);
            return end_line(u);
        }
        if (c == 'r' && slash != 0) {
            if (slash == 2) u.line.pop_back();
            echo(u, "r\r\n");
            return end_line(u);
        }
        if (c == 0x08 || c == 0x7F) {
            u.pending_lead = 0;
            return erase_last(u);
        }
        if (u.pending_lead != 0) {
            unsigned char lead = std::exchange(u.pending_lead, 0);
            if (sjis_trail(c)) {
                if (u.line.size() + 2 > LINE_LIMIT) return;
                char pair[2] = {static_cast<char>(lead), static_cast<char>(c)};
                u.line.append(pair, 2);
                return echo(u, std::string_view(pair, 2));
            }
        }
        if (sjis_lead(c)) {
            u.pending_lead = c;
            return;
        }
        if (!sjis_single(c)) return;
        if (u.line.size() >= LINE_LIMIT) {
            if (c == '/') u.after_slash = 1;
            return;
        }
        u.line += static_cast<char>(c);
        if (c == '/') u.after_slash = 2;
        echo(u, std::string_view(&u.line.back(), 1));
    }

    void erase_last(User& u) {
        if (u.line.empty()) return;
        std::size_t start = 0;
        for (std::size_t i = 0; i < u.line.size(); i += char_length(u.line, i)) start = i;
        bool wide = u.line.size() - start == 2;
        u.line.resize(start);
        echo(u, wide ? "\b\b  \b\b" : "\b \b");
    }

    void end_line(User& u) {
        std::string line = std::exchange(u.line, {});
        handle_line(u, line);
    }

    void handle_line(User& u, const std::string& line) {
        std::string_view text = trim_blanks(line);
        std::string word = upper_ascii(text);
        if (u.phase == Phase::ca_id) return finish_ca_id(u, text);
        if (u.phase == Phase::ca_text) return finish_ca_text(u, line);
        if (session_command(u, word)) {
            if (u.finished) return;
            if (u.phase == Phase::confirm) put_fresh(u, CONFIRM_PROMPT);
            if (u.phase == Phase::prompt) put_fresh(u, CHANNEL_PROMPT);
            return;
        }
        switch (u.phase) {
            case Phase::confirm:
                if (word == "Y") return enter_channel(u, u.offered_channel);
                if (word == "N") return show_prompt(u);
                return put_fresh(u, CONFIRM_PROMPT);
            case Phase::prompt:
                if (text.empty()) return show_prompt(u);
                if (int channel = parse_channel(text)) return enter_channel(u, channel);
                put_line(u, BAD_CHANNEL_LINE);
                return show_prompt(u);
            case Phase::chat:
                if (text.size() >= 2 && text[0] == '/' &&
                    (std::isalpha(static_cast<unsigned char>(text[1])) || text[1] == '?'))
                    return chat_command(u, text, word);
                if (!text.empty()) return utterance(u, line);
                return;
            case Phase::ca_id:
            case Phase::ca_text: return;
        }
    }

    // The commands of every phase; true when the line was one.
    bool session_command(User& u, const std::string& word) {
        if (word == "/ECOF") {
            u.echo = false;
            put_line(u, ECHO_OFF_LINE);
        } else if (word == "/ECON") {
            u.echo = true;
            put_line(u, ECHO_ON_LINE);
        } else if (word == "/U") {
            send_user_list(u);
        } else if (word == "/?") {
            send_help(u);
        } else if (word == "/E" || word == "/END") {
            end_session(u);
        } else {
            return false;
        }
        return true;
    }

    void chat_command(User& u, std::string_view text, const std::string& word) {
        if (word.starts_with("/CA")) {
            std::string_view rest = trim_blanks(text.substr(3));
            if (rest.empty()) {
                u.phase = Phase::ca_id;
                return put_fresh(u, ID_PROMPT);
            }
            int target =
                all_digits(rest) && rest.size() <= 3 ? std::stoi(std::string(rest)) : number_by_id(rest);
            return open_text_prompt(u, target);
        }
        if (word.starts_with("/CH")) {
            std::string_view rest = trim_blanks(text.substr(3));
            if (rest.empty()) {
                leave_channel(u, move_kind(u.channel));
                return show_prompt(u);
            }
            int channel = parse_channel(rest);
            if (channel == 0 || channel == u.channel) return put_line(u, BAD_CHANNEL_LINE);
            leave_channel(u, move_kind(u.channel));
            return enter_channel(u, channel);
        }
        put_line(u, BAD_COMMAND_LINE);
    }

    void open_text_prompt(User& u, int target) {
        if (target == 0 || !participant(target)) {
            u.phase = Phase::chat;
            put_line(u, NO_TARGET_LINE);
            return release_held(u);
        }
        u.phase = Phase::ca_text;
        u.ca_target = target;
        put(u, TEXT_PROMPT);
    }

    void finish_ca_id(User& u, std::string_view id) { open_text_prompt(u, number_by_id(id)); }

    void finish_ca_text(User& u, const std::string& text) {
        u.phase = Phase::chat;
        if (trim_blanks(text).empty()) {
            put_line(u, CANCELLED_LINE);
        } else if (!participant(u.ca_target)) {
            put_line(u, NO_TARGET_LINE);
        } else {
            personal_from_user(u, u.ca_target, text);
            put_line(u, SENT_LINE);
        }
        release_held(u);
    }

    void personal_from_user(User& from, int target, const std::string& text) {
        if (User* to = user_at(target)) {
            deliver(*to, personal_message(from.channel, from.number, from.id, from.handle, text));
            return;
        }
        if (!options.lively || !rng.chance(70)) return;
        for (Member& m : members) {
            if (!m.present || m.cast->number != target) continue;
            Millis at = later(3000, 5000);
            plan(at, ActionKind::message, index_of(m), from.number, std::string(rng.pick(reply_lines())));
        }
    }

    void utterance(User& u, const std::string& text) {
        to_channel(u.channel, speaker_line(u.channel, u.number, u.handle, text));
        react(u, text);
    }

    // The members in the room greet back or answer now and then.
    void react(User& u, std::string_view text) {
        if (!options.lively) return;
        bool greeting = false;
        for (std::string_view w : greeting_words()) greeting = greeting || contains_text(text, w);
        std::string plain = plain_name(text);
        std::vector<std::size_t> here = members_in(u.channel), addressed;
        for (std::size_t i : here) {
            std::string name = plain_name(members[i].cast->handle);
            if (!name.empty() && contains_text(plain, name)) addressed.push_back(i);
        }
        if (greeting) {
            const std::vector<std::size_t>& who = addressed.empty() ? here : addressed;
            int count = 0;
            for (std::size_t i : who) {
                Member& m = members[i];
                auto g = m.greeted.find(u.number);
                if (g != m.greeted.end() && clock - g->second < GREET_AGAIN_MS) continue;
                if (count >= 3 || !rng.chance(addressed.empty() ? 45 : 90)) continue;
                m.greeted[u.number] = clock;
                ++count;
                Millis at = later(1500, 4000);
                plan(at, ActionKind::speak, i, 0, greeting_to(address_of(u.handle)));
            }
            return;
        }
        for (std::size_t i : addressed) {
            Member& m = members[i];
            if (clock - m.last_answer < ANSWER_AGAIN_MS || !rng.chance(60)) continue;
            m.last_answer = clock;
            Millis at = later(1500, 4000);
            plan(at, ActionKind::speak, i, 0,
                 std::string(rng.pick(answer_lines())) + "＞"_sj + address_of(u.handle));
        }
    }

    // --- members ----------------------------------------------------------

    // The greeting of the hour to someone: "こんばんは(^^)/＞たろうくん".
    std::string greeting_to(const std::string& name) {
        std::string text(hour_greeting(minute_at(clock)));
        text += rng.pick(greeting_endings());
        return text + "＞"_sj + name;
    }

    void member_enter_at(Member& m, int channel) {
        m.present = true;
        m.channel = channel;
        m.entered_minute = minute_at(clock);
        m.since = clock;
        EventKind kind = is_scramble(channel) ? EventKind::scramble_join : EventKind::access;
        to_channel(channel, event_line(channel, m.cast->number, m.cast->handle, kind));
    }

    void member_leave_now(Member& m) {
        to_channel(m.channel, event_line(m.channel, m.cast->number, m.cast->handle, EventKind::quit));
        m.present = false;
        m.channel = 0;
        m.since = clock;
    }

    void member_move_to(Member& m, int channel) {
        to_channel(m.channel, event_line(m.channel, m.cast->number, m.cast->handle, move_kind(m.channel)));
        m.channel = channel;
        m.since = clock;
        EventKind kind = is_scramble(channel) ? EventKind::scramble_join : EventKind::access;
        to_channel(channel, event_line(channel, m.cast->number, m.cast->handle, kind));
    }

    void member_say(Member& m, std::string_view text) {
        to_channel(m.channel, speaker_line(m.channel, m.cast->number, m.cast->handle, text));
    }

    void member_send(Member& m, User& u, std::string_view text) {
        deliver(u, personal_message(m.channel, m.cast->number, m.cast->id, m.cast->handle, text));
    }

    // A channel for a member to go to: mostly one with users in it.
    int pick_channel(int except) {
        std::vector<int> chs = user_channels();
        std::erase(chs, except);
        if (!chs.empty() && rng.chance(70)) return chs[rng.below(static_cast<uint32_t>(chs.size()))];
        std::vector<int> usual = {1, 2, 3};
        std::erase(usual, except);
        return usual[rng.below(static_cast<uint32_t>(usual.size()))];
    }

    // One thing the members do on their own.
    void act_on_own() {
        // present: all who are here; settled: here long enough to go; rested: away long enough to come.
        std::vector<std::size_t> present, settled, rested;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const Member& m = members[i];
            if (m.present) present.push_back(i);
            if (clock - m.since >= (m.present ? STAY_MS : AWAY_MS))
                (m.present ? settled : rested).push_back(i);
        }
        uint32_t roll = rng.below(100);
        if (present.size() < 4 && !rested.empty())
            roll = 60;
        else if (present.size() > 11)
            roll = 70;
        if (roll >= 55 && roll < 67 && !rested.empty()) return ambient_enter(rested);
        if (roll >= 67 && roll < 77 && !settled.empty())
            return member_leave_now(members[rng.pick<std::size_t>(settled)]);
        if (roll >= 77 && roll < 92 && !settled.empty()) {
            Member& m = members[rng.pick<std::size_t>(settled)];
            return member_move_to(m, pick_channel(m.channel));
        }
        if (roll >= 95 && ambient_message(present)) return;
        if (!present.empty()) ambient_speak(present);
    }

    void ambient_enter(const std::vector<std::size_t>& absent) {
        std::size_t i = rng.pick<std::size_t>(absent);
        int channel = pick_channel(0);
        member_enter_at(members[i], channel);
        std::vector<int> chs = user_channels();
        if (std::find(chs.begin(), chs.end(), channel) == chs.end() || !rng.chance(40)) return;
        Millis at = later(2000, 3000);
        plan(at, ActionKind::speak, i, 0, greeting_to("ＡＬＬ"_sj));
    }

    void ambient_speak(const std::vector<std::size_t>& present) {
        std::vector<int> chs = user_channels();
        std::vector<std::size_t> near_users;
        for (std::size_t i : present)
            if (std::find(chs.begin(), chs.end(), members[i].channel) != chs.end()) near_users.push_back(i);
        std::size_t i = !near_users.empty() && rng.chance(85) ? rng.pick<std::size_t>(near_users)
                                                              : rng.pick<std::size_t>(present);
        Member& m = members[i];
        std::string text(rng.pick(chat_lines()));
        if (rng.chance(20)) {
            std::vector<std::string> names;
            for (const auto& [number, u] : users)
                if (in_chat(u) && u.channel == m.channel) names.push_back(u.handle);
            for (std::size_t k : members_in(m.channel))
                if (k != i) names.push_back(std::string(members[k].cast->handle));
            if (!names.empty()) text += "＞"_sj + address_of(rng.pick<std::string>(names));
        }
        member_say(m, text);
    }

    bool ambient_message(const std::vector<std::size_t>& present) {
        std::vector<int> targets;
        for (const auto& [number, u] : users)
            if (in_chat(u) && clock - u.last_member_message >= MESSAGE_AGAIN_MS) targets.push_back(number);
        if (targets.empty() || present.empty()) return false;
        User& u = users.at(rng.pick<int>(targets));
        std::vector<std::size_t> near = members_in(u.channel);
        const std::vector<std::size_t>& from = near.empty() ? present : near;
        member_send(members[rng.pick<std::size_t>(from)], u, rng.pick(message_lines()));
        u.last_member_message = clock;
        return true;
    }
};

Host::Host(const HostOptions& options) : state_(std::make_unique<State>(options)) {}

Host::~Host() = default;

int Host::connect(std::string_view id, std::string_view handle, Millis now) {
    State& s = *state_;
    s.catch_up(now);
    if (s.users.size() >= static_cast<std::size_t>(USER_MAX)) return -1;
    int number = s.allocate_number();
    if (number < 0) return -1;
    User& u = s.users[number];
    u.number = number;
    u.id = clean_id(id);
    if (u.id.empty()) u.id = "GUEST" + number_field(number);
    u.handle = cut_text(trim_blanks(clean_text(handle)), HANDLE_WIDTH);
    if (plain_name(u.handle).empty()) u.handle = "ゲスト"_sj;
    s.greet_on_connect(u);
    return number;
}

void Host::disconnect(int user, Millis now) {
    State& s = *state_;
    s.catch_up(now);
    User* u = s.user_at(user);
    if (!u) return;
    s.leave_channel(*u, EventKind::quit);
    s.users.erase(user);
}

void Host::receive(int user, std::string_view bytes, Millis now) {
    State& s = *state_;
    s.catch_up(now);
    User* u = s.user_at(user);
    if (!u) return;
    std::string_view kept = bytes.size() > SENT_KEEP ? bytes.substr(bytes.size() - SENT_KEEP) : bytes;
    u->sent += kept;
    if (u->sent.size() > SENT_KEEP) u->sent.erase(0, u->sent.size() - SENT_KEEP);
    for (char c : bytes) {
        if (u->finished) break;
        s.take_byte(*u, static_cast<unsigned char>(c));
    }
}

std::string Host::take_output(int user) {
    User* u = state_->user_at(user);
    return u ? std::exchange(u->out, {}) : std::string();
}

bool Host::finished(int user) const {
    auto it = state_->users.find(user);
    return it != state_->users.end() && it->second.finished;
}

int Host::channel_of(int user) const {
    auto it = state_->users.find(user);
    return it != state_->users.end() && in_chat(it->second) ? it->second.channel : 0;
}

void Host::advance(Millis now) { state_->catch_up(now); }

Millis Host::next_event() const {
    std::size_t i = state_->earliest();
    return i == std::string::npos ? -1 : state_->planned[i].at;
}

bool Host::member_enter(std::string_view handle, Millis now) {
    std::vector<int> chs;
    for (const auto& [number, u] : state_->users)
        if (in_chat(u)) {
            chs.push_back(u.channel);
            break;
        }
    return member_enter(handle, chs.empty() ? 1 : chs.front(), now);
}

bool Host::member_enter(std::string_view handle, int channel, Millis now) {
    State& s = *state_;
    s.catch_up(now);
    Member* m = s.member_named(handle);
    if (!m || m->present || !valid_channel(channel)) return false;
    s.member_enter_at(*m, channel);
    return true;
}

bool Host::member_move(std::string_view handle, int channel, Millis now) {
    State& s = *state_;
    s.catch_up(now);
    Member* m = s.member_named(handle);
    if (!m || !m->present || !valid_channel(channel) || channel == m->channel) return false;
    s.member_move_to(*m, channel);
    return true;
}

bool Host::member_leave(std::string_view handle, Millis now) {
    State& s = *state_;
    s.catch_up(now);
    Member* m = s.member_named(handle);
    if (!m || !m->present) return false;
    s.member_leave_now(*m);
    return true;
}

bool Host::member_speak(std::string_view handle, std::string_view text, Millis now) {
    State& s = *state_;
    s.catch_up(now);
    Member* m = s.member_named(handle);
    if (!m || !m->present) return false;
    s.member_say(*m, cut_text(clean_text(text), LINE_LIMIT));
    return true;
}

bool Host::member_message(std::string_view handle, int user, std::string_view text, Millis now) {
    State& s = *state_;
    s.catch_up(now);
    Member* m = s.member_named(handle);
    User* u = s.user_at(user);
    if (!m || !m->present || !u || !in_chat(*u)) return false;
    s.member_send(*m, *u, cut_text(clean_text(text), LINE_LIMIT));
    return true;
}

std::vector<std::string> Host::member_handles() const {
    std::vector<std::string> out;
    for (const CastMember& c : cast_members()) out.emplace_back(c.handle);
    return out;
}

const std::string& Host::sent_by(int user) const {
    static const std::string none;
    auto it = state_->users.find(user);
    return it == state_->users.end() ? none : it->second.sent;
}

}  // namespace olt
