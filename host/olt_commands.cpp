// What the simulated host does with a user's input: bytes gathered into
// clean lines (at most 255 bytes of printable Shift-JIS, a lead byte held
// until its trail byte shows it is a character, BS erasing whole
// characters), the answers of each phase, the session and chat commands
// (/ECOF, /U, /CA to a number or an ID, help, the end), personal messages
// between users and the user's utterances to the channel.
#include <algorithm>
#include <utility>

#include "host/olt_state.h"
#include "text/sjis_literal.h"

namespace olt {

// Works as a state machine over u: after_cr, after_slash and pending_lead carry what the previous
// byte meant, so input may arrive split anywhere. A NUL returns before any of them is touched, so
// CR NUL LF still ends one line, not two.
void Host::State::take_byte(User& u, unsigned char c) {
    if (c == 0) return;
    if (c == '\n' && u.after_cr) {
        u.after_cr = false;
        return;
    }
    u.after_cr = c == '\r';
    // Cleared by whatever byte follows, so a slash counts just for the very next one: 2 means it
    // was stored in the line, 1 that the line was full and it was dropped.
    int slash = std::exchange(u.after_slash, 0);
    if (c == '\r' || c == '\n') {
        u.pending_lead = 0;
        echo(u, CRLF);
        return end_line(u);
    }
    // "/r" ends the line like CR. The slash is taken back out if it was stored, so "abc/r" hands
    // on "abc".
    if (c == 'r' && slash != 0) {
        if (slash == 2) u.line.pop_back();
        echo(u, "r\r\n");
        return end_line(u);
    }
    if (c == 0x08 || c == 0x7F) {
        u.pending_lead = 0;
        return erase_last(u);
    }
    // A byte that is no trail drops the held lead and goes on below as a character of its own.
    if (u.pending_lead != 0) {
        unsigned char lead = std::exchange(u.pending_lead, 0);
        if (sjis_trail(c)) {
            // A pair is stored whole or not at all, so a full line can't end in half a character.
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

// Walks from the start of the line, because a trail byte can have the same value as a lead or
// single byte and looking backwards can't tell them apart. A two-byte character is wiped over two
// columns.
void Host::State::erase_last(User& u) {
    if (u.line.empty()) return;
    std::size_t start = 0;
    for (std::size_t i = 0; i < u.line.size(); i += char_length(u.line, i)) start = i;
    bool wide = u.line.size() - start == 2;
    u.line.resize(start);
    echo(u, wide ? "\b\b  \b\b" : "\b \b");
}

// Empties u.line before the line is acted on, so the next input starts clean.
void Host::State::end_line(User& u) {
    std::string line = std::exchange(u.line, {});
    handle_line(u, line);
}

void Host::State::handle_line(User& u, const std::string& line) {
    std::string_view text = trim_blanks(line);
    std::string word = upper_ascii(text);
    // The two /CA phases come before the commands, so "/E" typed as message text is sent, not
    // obeyed.
    if (u.phase == Phase::ca_id) return finish_ca_id(u, text);
    if (u.phase == Phase::ca_text) return finish_ca_text(u, line);
    if (session_command(u, word)) {
        if (u.finished) return;
        // A command's output has pushed the question away, so it is asked again.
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
            // A slash before anything but a letter or '?' is ordinary talk: "/1" goes to the
            // channel. The cast keeps Shift-JIS bytes from reaching isalpha as negative values.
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
bool Host::State::session_command(User& u, const std::string& word) {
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

void Host::State::chat_command(User& u, std::string_view text, const std::string& word) {
    if (word.starts_with("/CA")) {
        // Cut from text, not word, so an ID keeps the case it was typed in; "/CA12" and "/CA 12"
        // both give "12".
        std::string_view rest = trim_blanks(text.substr(3));
        if (rest.empty()) {
            u.phase = Phase::ca_id;
            return put_fresh(u, ID_PROMPT);
        }
        // Up to three digits are a user number, which also keeps stoi in range; "1234" is looked
        // up as an ID.
        int target = all_digits(rest) && rest.size() <= 3 ? std::stoi(std::string(rest)) : number_by_id(rest);
        return open_text_prompt(u, target);
    }
    if (word.starts_with("/CH")) {
        std::string_view rest = trim_blanks(text.substr(3));
        if (rest.empty()) {
            leave_channel(u, move_kind(u.channel));
            return show_prompt(u);
        }
        int channel = parse_channel(rest);
        // Checked before leave_channel, so a bad or unchanged channel leaves the user where they
        // are.
        if (channel == 0 || channel == u.channel) return put_line(u, BAD_CHANNEL_LINE);
        leave_channel(u, move_kind(u.channel));
        return enter_channel(u, channel);
    }
    put_line(u, BAD_COMMAND_LINE);
}

// Reached from /CA with an argument and from the ID prompt, so failure must set the phase back to
// chat itself.
void Host::State::open_text_prompt(User& u, int target) {
    if (target == 0 || !participant(target)) {
        u.phase = Phase::chat;
        put_line(u, NO_TARGET_LINE);
        return release_held(u);
    }
    u.phase = Phase::ca_text;
    u.ca_target = target;
    put(u, TEXT_PROMPT);
}

void Host::State::finish_ca_id(User& u, std::string_view id) { open_text_prompt(u, number_by_id(id)); }

void Host::State::finish_ca_text(User& u, const std::string& text) {
    u.phase = Phase::chat;
    if (trim_blanks(text).empty()) {
        put_line(u, CANCELLED_LINE);
    } else if (!participant(u.ca_target)) {
        // Checked again because the target may have left while the text was being typed.
        put_line(u, NO_TARGET_LINE);
    } else {
        personal_from_user(u, u.ca_target, text);
        put_line(u, SENT_LINE);
    }
    release_held(u);
}

// A connected user gets the message at once. Otherwise a present cast member with that number may
// answer, by a planned message 3000 to 5000 ms later, and just when options.lively is set and the
// draw succeeds.
void Host::State::personal_from_user(User& from, int target, const std::string& text) {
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

void Host::State::utterance(User& u, const std::string& text) {
    to_channel(u.channel, speaker_line(u.channel, u.number, u.handle, text));
    react(u, text);
}

}  // namespace olt
