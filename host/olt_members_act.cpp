// The scripted members' behaviour: greeting back and answering when
// addressed (each at most once in a while), coming, going and moving between
// channels, talking on their own and now and then sending a user a personal
// message. Every choice comes from the host's one seeded generator.
#include <algorithm>
#include <utility>

#include "host/olt_state.h"
#include "text/sjis_literal.h"

namespace olt {

// The members in the room greet back or answer now and then.
void Host::State::react(User& u, std::string_view text) {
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

// The greeting of the hour to someone: "こんばんは(^^)/＞たろうくん".
std::string Host::State::greeting_to(const std::string& name) {
    std::string text(hour_greeting(minute_at(clock)));
    text += rng.pick(greeting_endings());
    return text + "＞"_sj + name;
}

void Host::State::member_enter_at(Member& m, int channel) {
    m.present = true;
    m.channel = channel;
    m.entered_minute = minute_at(clock);
    m.since = clock;
    EventKind kind = is_scramble(channel) ? EventKind::scramble_join : EventKind::access;
    to_channel(channel, event_line(channel, m.cast->number, m.cast->handle, kind));
}

void Host::State::member_leave_now(Member& m) {
    to_channel(m.channel, event_line(m.channel, m.cast->number, m.cast->handle, EventKind::quit));
    m.present = false;
    m.channel = 0;
    m.since = clock;
}

void Host::State::member_move_to(Member& m, int channel) {
    to_channel(m.channel, event_line(m.channel, m.cast->number, m.cast->handle, move_kind(m.channel)));
    m.channel = channel;
    m.since = clock;
    EventKind kind = is_scramble(channel) ? EventKind::scramble_join : EventKind::access;
    to_channel(channel, event_line(channel, m.cast->number, m.cast->handle, kind));
}

void Host::State::member_say(Member& m, std::string_view text) {
    to_channel(m.channel, speaker_line(m.channel, m.cast->number, m.cast->handle, text));
}

void Host::State::member_send(Member& m, User& u, std::string_view text) {
    deliver(u, personal_message(m.channel, m.cast->number, m.cast->id, m.cast->handle, text));
}

// A channel for a member to go to: mostly one with users in it.
int Host::State::pick_channel(int except) {
    std::vector<int> chs = user_channels();
    std::erase(chs, except);
    if (!chs.empty() && rng.chance(70)) return chs[rng.below(static_cast<uint32_t>(chs.size()))];
    std::vector<int> usual = {1, 2, 3};
    std::erase(usual, except);
    return usual[rng.below(static_cast<uint32_t>(usual.size()))];
}

// One thing the members do on their own.
void Host::State::act_on_own() {
    // present: all who are here; settled: here long enough to go; rested: away long enough to come.
    std::vector<std::size_t> present, settled, rested;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        if (m.present) present.push_back(i);
        if (clock - m.since >= (m.present ? STAY_MS : AWAY_MS)) (m.present ? settled : rested).push_back(i);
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

void Host::State::ambient_enter(const std::vector<std::size_t>& absent) {
    std::size_t i = rng.pick<std::size_t>(absent);
    int channel = pick_channel(0);
    member_enter_at(members[i], channel);
    std::vector<int> chs = user_channels();
    if (std::find(chs.begin(), chs.end(), channel) == chs.end() || !rng.chance(40)) return;
    Millis at = later(2000, 3000);
    plan(at, ActionKind::speak, i, 0, greeting_to("ＡＬＬ"_sj));
}

void Host::State::ambient_speak(const std::vector<std::size_t>& present) {
    std::vector<int> chs = user_channels();
    std::vector<std::size_t> near_users;
    for (std::size_t i : present)
        if (std::find(chs.begin(), chs.end(), members[i].channel) != chs.end()) near_users.push_back(i);
    std::size_t i = !near_users.empty() && rng.chance(85) ? rng.pick<std::size_t>(near_users)
                                                          : rng.pick<std::size_t>(present);
    Member& m = members[i];
    // A question of the room, asked as it stands (no one addressed), so that
    // the automatic answers of the example configuration have something to answer.
    if (rng.chance(QUESTION_PERCENT)) return member_say(m, rng.pick(question_lines()));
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

bool Host::State::ambient_message(const std::vector<std::size_t>& present) {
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

}  // namespace olt
