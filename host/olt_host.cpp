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
//
// This file holds the host's public face, its planned actions and the output
// queued per user; the sessions are in olt_users.cpp, the input and commands
// in olt_commands.cpp, the members' behaviour in olt_members_act.cpp.
#include "host/olt_host.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

#include "host/olt_state.h"
#include "text/sjis_literal.h"

namespace olt {
namespace detail {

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

int parse_channel(std::string_view s) {
    std::string t = upper_ascii(trim_blanks(s));
    if (t.size() == 2 && t[0] == 'S' && t[1] >= '1' && t[1] <= '9') return SCRAMBLE_BASE + (t[1] - '0');
    if (!all_digits(t) || t.size() > 3) return 0;
    int n = std::stoi(t);
    return n >= 1 && n <= CHANNEL_MAX ? n : 0;
}

std::string channel_name(int channel) {
    return is_scramble(channel) ? channel_field(channel) : std::to_string(channel);
}

std::string address_of(std::string_view handle) {
    std::string name = plain_name(handle);
    if (!has_honorific(handle)) name += "さん"_sjv;
    return name;
}

std::string clean_id(std::string_view id) {
    std::string out;
    for (char c : id)
        if (c >= 0x20 && c <= 0x7E) out += c;
    return cut_text(trim_blanks(out), ID_WIDTH);
}

}  // namespace detail

Host::State::State(const HostOptions& o) : options(o), rng(o.seed) {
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

int Host::State::minute_at(Millis t) const {
    Millis since = options.start_ms_into_minute + t;
    Millis minutes = since >= 0 ? since / 60000 : -((-since + 59999) / 60000);
    return static_cast<int>(((options.start_minute_of_day + minutes) % 1440 + 1440) % 1440);
}

void Host::State::plan(Millis at, ActionKind kind, std::size_t member, int user, std::string text) {
    if (kind != ActionKind::ambient && planned.size() >= PLANNED_CAP) return;
    planned.push_back(Action{at, seq++, kind, member, user, std::move(text)});
}

// The index of the earliest planned action, or npos.
std::size_t Host::State::earliest() const {
    std::size_t best = std::string::npos;
    for (std::size_t i = 0; i < planned.size(); ++i)
        if (best == std::string::npos || planned[i].at < planned[best].at ||
            (planned[i].at == planned[best].at && planned[i].seq < planned[best].seq))
            best = i;
    return best;
}

void Host::State::catch_up(Millis now) {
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

void Host::State::run(const Action& a) {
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

Millis Host::State::later(Millis base, uint32_t spread) { return clock + base + rng.below(spread); }

void Host::State::put(User& u, std::string_view s) {
    if (s.empty() || u.out.size() + s.size() > OUTPUT_CAP) return;
    u.out += s;
    u.at_line_start = s.back() == '\n';
}

// Text that must start at the beginning of a line.
void Host::State::put_fresh(User& u, std::string_view s) {
    if (u.at_line_start) return put(u, s);
    std::string t(CRLF);
    t += s;
    put(u, t);
}

void Host::State::put_line(User& u, std::string_view line) {
    std::string t(line);
    t += CRLF;
    put_fresh(u, t);
}

void Host::State::echo(User& u, std::string_view s) {
    if (u.echo) put(u, s);
}

// Chat traffic: held while the user is inside a /CA dialogue.
void Host::State::deliver(User& u, const std::string& lines) {
    if (!in_dialogue(u)) return put_fresh(u, lines);
    if (u.held.size() + lines.size() <= HELD_CAP) u.held += lines;
}

void Host::State::release_held(User& u) {
    if (u.held.empty()) return;
    std::string held = std::exchange(u.held, {});
    put_fresh(u, held);
}

void Host::State::to_channel(int channel, const std::string& lines, int except) {
    for (auto& [number, u] : users)
        if (in_chat(u) && u.channel == channel && number != except) deliver(u, lines);
}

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
