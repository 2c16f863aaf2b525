// The simulated OLT host: one chat with channels, scripted members who talk,
// come and go and send personal messages, and the users connected to it, each
// a member of the chat. It speaks the host's forms byte for byte in
// Shift-JIS; it does no I/O and reads no clock: the caller passes the bytes
// each user sent and the time, and takes the bytes to send back. Given the
// same seed, times and input it produces the same output. It is not
// thread-safe: one caller at a time.
//
// A user's session: on connect a greeting, then the host proposes the busiest
// channel and asks "よろしいですか (Y/N) ? " (left open). Y enters that
// channel; N brings the channel prompt ("チャンネル番号またはコマンド ... : ",
// left open), where a channel number (1-50, S1-S9) enters at once. On
// entering, the others in the channel see the enter event and the user gets
// the user list. In the chat a line that is not a command is an utterance:
// every user in the channel, the sender included, gets it as the sender's
// speaker line. Commands: /ECOF, /ECON (echo off, on), /U (user list),
// /CA number, /CA then an ID (personal message), /CH [channel] (change
// channel), /E (end), /? (the list of commands). Echo is on at connect.
// A line ends with CR, LF, CR LF or the two bytes "/r" (which some clients
// send for the line end).
//
// Bounds: a line is cut after 255 bytes; bytes that are not printable
// Shift-JIS (control bytes, ESC, stray lead bytes) are dropped as they
// arrive, so nothing a user sends can reach another user raw. Output waiting
// for a user is capped at 64 KiB: text that does not fit whole is dropped
// (queueing stops; nothing already queued is lost, no line is cut). While a
// user is inside a /CA dialogue, chat traffic for it is held (up to 16 KiB)
// and sent when the dialogue ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace olt {

// Milliseconds on the caller's clock.
using Millis = int64_t;

struct HostOptions {
    uint32_t seed = 1;
    // Scripted members talk and come and go on their own, greet back, answer
    // and send personal messages. With lively false the room starts empty and
    // the members act only through the script interface.
    bool lively = true;
    // The average time between two things the members do on their own.
    Millis mean_pause_ms = 15000;
    // The local hour for greetings and the clock ("HH:MM" in some texts):
    // the caller's wall clock at time 0, in minutes since midnight, and how
    // far into that minute it was. Each time the host tells the time it
    // reads it from its clock counted on from there, so it agrees with the
    // caller's wall clock to the millisecond.
    int start_minute_of_day = 21 * 60;
    Millis start_ms_into_minute = 0;
};

class Host {
public:
    explicit Host(const HostOptions& options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // A user connects: the greeting and the channel question are queued for
    // it. `id` is the 8-byte user ID it is known by (blank-padded or cut),
    // `handle` its handle (Shift-JIS, at most 12 bytes; cut at a character
    // boundary). Returns the user's number for the calls below, which is
    // also its member number in the chat (201 and up); -1 when the host is
    // full (100 users).
    int connect(std::string_view id, std::string_view handle, Millis now);
    // The user has gone: the others see it leave.
    void disconnect(int user, Millis now);

    // Bytes the user sent. Input is bounded: a line longer than the host
    // takes is cut, and a user cannot make the host hold more than a few
    // kilobytes for it.
    void receive(int user, std::string_view bytes, Millis now);
    // Takes the bytes waiting to be sent to the user.
    std::string take_output(int user);
    // The user ended its session with /E: send the output taken, then close.
    bool finished(int user) const;
    // The channel the user is in (1-50, or 101-109 for S1-S9); 0 while it
    // is not in one.
    int channel_of(int user) const;

    // Lets time pass up to now: the scripted members act. Every call that
    // takes a time first lets time pass up to it; a time earlier than one
    // already passed counts as that one.
    void advance(Millis now);
    // When advance must be called next for something to happen; -1 for
    // nothing planned.
    Millis next_event() const;

    // The script interface, for tests and the demo: the named scripted
    // member (its handle in Shift-JIS) acts at once. False when there is no
    // such member or it cannot act so (not present, already present, no such
    // user or channel).
    // Enters the channel of the first user in a channel (channel 1 when
    // there is none); channels as for channel_of.
    bool member_enter(std::string_view handle, Millis now);
    bool member_enter(std::string_view handle, int channel, Millis now);
    bool member_move(std::string_view handle, int channel, Millis now);
    bool member_leave(std::string_view handle, Millis now);
    bool member_speak(std::string_view handle, std::string_view text, Millis now);
    bool member_message(std::string_view handle, int user, std::string_view text, Millis now);
    // The handles of the scripted members (Shift-JIS).
    std::vector<std::string> member_handles() const;
    // What the user has sent, as received: the most recent 4096 bytes.
    const std::string& sent_by(int user) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace olt
