// The users' sessions on the simulated host: who is where (users in their
// channels, the members present, numbers and IDs), the greeting on connect,
// the channel question and prompt, entering and leaving channels with their
// event lines, the user list and the end of a session.
#include <algorithm>
#include <utility>

#include "host/olt_state.h"
#include "text/sjis_literal.h"

namespace olt {

// Answers who is where and moves a user through a session, using the shared State for both users
// and scripted members. User::phase carries the control: connecting leads through the greeting to
// the channel offer, entering a channel sets the chat phase, and leaving one falls back to the
// prompt phase. The merged list of users and present members feeds the head counts, the user list
// and the choice of channel to offer. Text for one user is queued on that user, while comings and
// goings are announced to the channel.
User* Host::State::user_at(int number) {
    auto it = users.find(number);
    return it == users.end() ? nullptr : &it->second;
}

// Absent members are found too, since presence is not checked. The exact pass runs over the whole
// cast first, so an exact handle wins over an earlier member that only shares its plain form.
Member* Host::State::member_named(std::string_view handle) {
    for (Member& m : members)
        if (m.cast->handle == handle) return &m;
    std::string plain = plain_name(handle);
    for (Member& m : members)
        if (!plain.empty() && plain_name(m.cast->handle) == plain) return &m;
    return nullptr;
}

// Pointer subtraction, so m must be a reference to an element of members, never to a copy.
std::size_t Host::State::index_of(const Member& m) const {
    return static_cast<std::size_t>(&m - members.data());
}

// Whether a member of the chat (a user in a channel or a present member) has this number.
bool Host::State::participant(int number) {
    // A user's number settles the matter here, even for a user still at a prompt. Users get 201 to
    // 999 and the cast stays below that, so the two cannot clash.
    if (User* u = user_at(number)) return in_chat(*u);
    for (const Member& m : members)
        if (m.present && m.cast->number == number) return true;
    return false;
}

// The number of the member of the chat with this ID; 0 for none.
int Host::State::number_by_id(std::string_view id) {
    std::string want = upper_ascii(trim_blanks(id));
    // Without this, a blank request would match a user whose ID is empty.
    if (want.empty()) return 0;
    for (auto& [number, u] : users)
        if (in_chat(u) && upper_ascii(u.id) == want) return number;
    for (const Member& m : members)
        if (m.present && upper_ascii(m.cast->id) == want) return m.cast->number;
    return 0;
}

std::vector<int> Host::State::user_channels() const {
    std::vector<int> chs;
    for (const auto& [number, u] : users)
        if (in_chat(u) && std::find(chs.begin(), chs.end(), u.channel) == chs.end()) chs.push_back(u.channel);
    std::sort(chs.begin(), chs.end());
    return chs;
}

// Returns indices into members, in ascending order, the form in which planned actions name their
// member.
std::vector<std::size_t> Host::State::members_in(int channel) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i].present && members[i].channel == channel) out.push_back(i);
    return out;
}

std::vector<ListEntry> Host::State::list_entries() const {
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
int Host::State::busiest_channel() const {
    std::map<int, int> counts;
    for (const ListEntry& e : list_entries())
        if (!is_scramble(e.channel)) ++counts[e.channel];
    int best = 1, most = 0;
    // The map runs in ascending order and the comparison is strict, so a tie goes to the lowest
    // channel: two people each in 1 and 3 gives 1.
    for (const auto& [channel, n] : counts)
        if (n > most) best = channel, most = n;
    return best;
}

// Numbers go round, so a freed one is not handed out again at once: after 201 comes 202 even if
// 201 has left, and after 999 comes 201. Returns -1 once a full round finds every number taken.
int Host::State::allocate_number() {
    for (int k = FIRST_USER_NUMBER; k <= LAST_USER_NUMBER; ++k) {
        int n = next_number;
        next_number = n >= LAST_USER_NUMBER ? FIRST_USER_NUMBER : n + 1;
        if (!users.count(n)) return n;
    }
    return -1;
}

void Host::State::greet_on_connect(User& u) {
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

void Host::State::offer_channel(User& u) {
    u.phase = Phase::confirm;
    u.offered_channel = busiest_channel();
    int here = 0;
    for (const ListEntry& e : list_entries()) here += e.channel == u.offered_channel;
    put_line(u, "　"_sj + channel_name(u.offered_channel) + " チャンネル（"_sj + std::to_string(here) +
                    " 名）に入ります。"_sj);
    put_fresh(u, CONFIRM_PROMPT);
}

void Host::State::show_prompt(User& u) {
    u.phase = Phase::prompt;
    put_fresh(u, CHANNEL_PROMPT);
}

void Host::State::send_user_list(User& u) { put_fresh(u, user_list(list_entries(), minute_at(clock))); }

void Host::State::send_help(User& u) {
    put_line(u, "-------- コマンド一覧"_sjv);
    put_line(u, "  /CA番号   その番号の方へ個人メッセージ"_sjv);
    put_line(u, "  /CA       ＩＤを指定して個人メッセージ"_sjv);
    put_line(u, "  /U        ご利用者一覧"_sjv);
    put_line(u, "  /CH番号   チャンネル移動（番号なしでチャンネル選択へ）"_sjv);
    put_line(u, "  /ECOF     エコー停止      /ECON  エコー再開"_sjv);
    put_line(u, "  /E        終了"_sjv);
}

// Does not announce a departure, so a user who is in another channel must leave it first. Phase
// and channel are set before the list is sent, and the user's own number is excluded from the
// event.
void Host::State::enter_channel(User& u, int channel) {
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

// Does nothing for a user outside the chat, so it can be called in any phase. The phase changes
// before the held lines are released, and no prompt is shown here.
void Host::State::leave_channel(User& u, EventKind kind) {
    if (!in_chat(u)) return;
    int old = u.channel;
    u.channel = 0;
    u.phase = Phase::prompt;
    release_held(u);
    to_channel(old, event_line(old, u.number, u.handle, kind), u.number);
}

// Judged by the channel being left, not by the destination.
EventKind Host::State::move_kind(int old_channel) {
    return is_scramble(old_channel) ? EventKind::scramble_end : EventKind::move;
}

void Host::State::end_session(User& u) {
    leave_channel(u, EventKind::quit);
    // Set again because leave_channel returns early for a user who never entered a channel.
    u.phase = Phase::prompt;
    u.finished = true;
    put_line(u, GOODBYE_LINE);
}

}  // namespace olt
