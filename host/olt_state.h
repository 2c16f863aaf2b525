// Inside host/ only: the simulated host's state, shared by the files that
// play its parts. One record holds the users' sessions, the scripted members
// and the planned actions; its member functions are grouped below by the file
// that defines them.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/olt_forms.h"
#include "host/olt_host.h"
#include "host/olt_members.h"

namespace olt {
namespace detail {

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
// Of the members' utterances on their own, this share are questions of the room.
constexpr uint32_t QUESTION_PERCENT = 20;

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

bool in_chat(const User& u);
bool in_dialogue(const User& u);
std::string upper_ascii(std::string_view s);
bool all_digits(std::string_view s);
// "12" -> 12, "S3" -> 103; 0 for anything else.
int parse_channel(std::string_view s);
// How a channel is named in running text: "12" or "S3".
std::string channel_name(int channel);
// How a member addresses someone: the handle without blanks, with "さん"
// unless it has an honorific already.
std::string address_of(std::string_view handle);
// An ID as the host keeps it: printable ASCII, no blanks at the ends, 8 bytes.
std::string clean_id(std::string_view id);

}  // namespace detail

using namespace detail;

struct Host::State {
    HostOptions options;
    Prng rng;
    Millis clock = 0;
    uint64_t seq = 0;
    std::vector<Member> members;
    std::map<int, User> users;
    int next_number = FIRST_USER_NUMBER;
    std::vector<Action> planned;

    explicit State(const HostOptions& o);
    // The minute of the day on the caller's wall clock at time t.
    int minute_at(Millis t) const;

    // Planned actions on the caller's clock (olt_host.cpp).
    void plan(Millis at, ActionKind kind, std::size_t member, int user, std::string text);
    // The index of the earliest planned action, or npos.
    std::size_t earliest() const;
    void catch_up(Millis now);
    void run(const Action& a);
    Millis later(Millis base, uint32_t spread);

    // Output queued per user (olt_host.cpp).
    static void put(User& u, std::string_view s);
    // Text that must start at the beginning of a line.
    static void put_fresh(User& u, std::string_view s);
    static void put_line(User& u, std::string_view line);
    void echo(User& u, std::string_view s);
    // Chat traffic: held while the user is inside a /CA dialogue.
    static void deliver(User& u, const std::string& lines);
    static void release_held(User& u);
    void to_channel(int channel, const std::string& lines, int except = 0);

    // Who is where (olt_users.cpp).
    User* user_at(int number);
    Member* member_named(std::string_view handle);
    std::size_t index_of(const Member& m) const;
    // Whether a member of the chat (a user in a channel or a present member) has this number.
    bool participant(int number);
    // The number of the member of the chat with this ID; 0 for none.
    int number_by_id(std::string_view id);
    std::vector<int> user_channels() const;
    std::vector<std::size_t> members_in(int channel) const;
    std::vector<ListEntry> list_entries() const;
    // The ordinary channel with the most members in it; channel 1 for an empty chat.
    int busiest_channel() const;

    // The users' sessions: channels, prompts, the user list (olt_users.cpp).
    int allocate_number();
    void greet_on_connect(User& u);
    void offer_channel(User& u);
    void show_prompt(User& u);
    void send_user_list(User& u);
    void send_help(User& u);
    void enter_channel(User& u, int channel);
    void leave_channel(User& u, EventKind kind);
    static EventKind move_kind(int old_channel);
    void end_session(User& u);

    // Input and commands (olt_commands.cpp).
    void take_byte(User& u, unsigned char c);
    void erase_last(User& u);
    void end_line(User& u);
    void handle_line(User& u, const std::string& line);
    // The commands of every phase; true when the line was one.
    bool session_command(User& u, const std::string& word);
    void chat_command(User& u, std::string_view text, const std::string& word);
    void open_text_prompt(User& u, int target);
    void finish_ca_id(User& u, std::string_view id);
    void finish_ca_text(User& u, const std::string& text);
    void personal_from_user(User& from, int target, const std::string& text);
    void utterance(User& u, const std::string& text);

    // The members' behaviour (olt_members_act.cpp).
    // The members in the room greet back or answer now and then.
    void react(User& u, std::string_view text);
    // The greeting of the hour to someone: "こんばんは(^^)/＞たろうくん".
    std::string greeting_to(const std::string& name);
    void member_enter_at(Member& m, int channel);
    void member_leave_now(Member& m);
    void member_move_to(Member& m, int channel);
    void member_say(Member& m, std::string_view text);
    void member_send(Member& m, User& u, std::string_view text);
    // A channel for a member to go to: mostly one with users in it.
    int pick_channel(int except);
    // One thing the members do on their own.
    void act_on_own();
    void ambient_enter(const std::vector<std::size_t>& absent);
    void ambient_speak(const std::vector<std::size_t>& present);
    bool ambient_message(const std::vector<std::size_t>& present);
};

}  // namespace olt
