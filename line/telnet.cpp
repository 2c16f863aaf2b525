// Telnet (RFC 854) for one connection, as a pure state machine.
//
// Receiving: every byte is looked up in the table of the current state, whose
// rows cover 0x00..0xFF without gaps; the row's action runs and its state
// follows. IAC IAC is the data byte 0xFF; IAC WILL/WONT/DO/DONT x negotiates
// option x; IAC SB ... IAC SE (with anything inside, IAC IAC included) and
// every other IAC command are swallowed. While the peer's BINARY (RFC 856) is
// off the data is NVT text, where CR NUL means a bare CR: the NUL is dropped.
// No data byte outside an IAC sequence is ever lost or invented.
//
// Negotiating: each option has a state on our side and on the peer's (RFC
// 1143 without the queue, since we never change our mind). A request that
// would change a state is answered once, with agreement or refusal; a request
// for the state already in effect, or an answer to our own request, is not
// answered. A peer that flips an option over and over gets one answer per
// flip; one that repeats a refused request gets nothing more until it takes it
// back. So every answer is owed to one received command of three bytes.
// Wanted: BINARY and SUPPRESS-GO-AHEAD (RFC 858) both ways, the peer's ECHO
// (RFC 857); refused: our ECHO and every other option.
#include "line/telnet.h"

#include <iterator>

namespace platform {

enum class TelnetAction : uint8_t {
    emit,     // the byte is data
    swallow,  // the byte belongs to a sequence and is dropped
    verb,     // the byte is WILL, WONT, DO or DONT: remember it
    option,   // the byte is the option of the remembered verb: negotiate
};

namespace {

using State = Telnet::State;
using Side = Telnet::Side;
using A = TelnetAction;

// One row: the bytes first..last run the action and lead to next.
struct TelnetTransition {
    uint8_t first;
    uint8_t last;
    TelnetAction action;
    State next;
};

constexpr uint8_t CR = 0x0D;

constexpr TelnetTransition GROUND_NVT[] = {
    {0x00, CR - 1, A::emit, State::ground},
    {CR, CR, A::emit, State::carriage_return},
    {CR + 1, 0xFE, A::emit, State::ground},
    {TELNET_IAC, TELNET_IAC, A::swallow, State::command},
};

constexpr TelnetTransition GROUND_BINARY[] = {
    {0x00, 0xFE, A::emit, State::ground},
    {TELNET_IAC, TELNET_IAC, A::swallow, State::command},
};

constexpr TelnetTransition CARRIAGE_RETURN[] = {
    {0x00, 0x00, A::swallow, State::ground},
    {0x01, CR - 1, A::emit, State::ground},
    {CR, CR, A::emit, State::carriage_return},
    {CR + 1, 0xFE, A::emit, State::ground},
    {TELNET_IAC, TELNET_IAC, A::swallow, State::command},
};

constexpr TelnetTransition COMMAND[] = {
    {0x00, TELNET_GA, A::swallow, State::ground},  // SE, NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, junk
    {TELNET_SB, TELNET_SB, A::swallow, State::subnegotiation},
    {TELNET_WILL, TELNET_DONT, A::verb, State::option},
    {TELNET_IAC, TELNET_IAC, A::emit, State::ground},  // IAC IAC: the data byte 0xFF
};

constexpr TelnetTransition OPTION[] = {
    {0x00, 0xFF, A::option, State::ground},
};

constexpr TelnetTransition SUBNEGOTIATION[] = {
    {0x00, 0xFE, A::swallow, State::subnegotiation},
    {TELNET_IAC, TELNET_IAC, A::swallow, State::subnegotiation_command},
};

constexpr TelnetTransition SUBNEGOTIATION_COMMAND[] = {
    {0x00, TELNET_SE - 1, A::swallow, State::subnegotiation},
    {TELNET_SE, TELNET_SE, A::swallow, State::ground},
    {TELNET_SE + 1, 0xFF, A::swallow, State::subnegotiation},  // IAC IAC and the rest stay inside
};

// A state's rows.
struct TelnetTable {
    const TelnetTransition* rows;
    std::size_t count;
};

template <std::size_t N>
constexpr TelnetTable table(const TelnetTransition (&rows)[N]) {
    return {rows, N};
}

// The rows of a state; the ground state's depend on the peer's BINARY.
TelnetTable table_of(State state, bool binary) {
    switch (state) {
        case State::ground: return binary ? table(GROUND_BINARY) : table(GROUND_NVT);
        case State::carriage_return: return table(CARRIAGE_RETURN);
        case State::command: return table(COMMAND);
        case State::option: return table(OPTION);
        case State::subnegotiation: return table(SUBNEGOTIATION);
        case State::subnegotiation_command: return table(SUBNEGOTIATION_COMMAND);
    }
    return table(GROUND_NVT);
}

// The row of a table that holds byte (the rows leave no gaps).
const TelnetTransition& row_of(TelnetTable t, uint8_t byte) {
    for (std::size_t i = 0; i + 1 < t.count; ++i) {
        if (byte >= t.rows[i].first && byte <= t.rows[i].last) return t.rows[i];
    }
    return t.rows[t.count - 1];
}

// The options we agree to turn on, on our side and on the peer's.
bool wanted_by_us(uint8_t option) { return option == TELNET_BINARY || option == TELNET_SGA; }
bool wanted_of_peer(uint8_t option) {
    return option == TELNET_BINARY || option == TELNET_SGA || option == TELNET_ECHO;
}

// Appends IAC verb option.
void reply(std::string& send, uint8_t verb, uint8_t option) {
    send.push_back(static_cast<char>(TELNET_IAC));
    send.push_back(static_cast<char>(verb));
    send.push_back(static_cast<char>(option));
}

}  // namespace

// Asks for BINARY and SUPPRESS-GO-AHEAD both ways.
void Telnet::start(std::string& send) {
    for (uint8_t option : {TELNET_BINARY, TELNET_SGA}) {
        us_[option] = Side::want_yes;
        reply(send, TELNET_WILL, option);
        him_[option] = Side::want_yes;
        reply(send, TELNET_DO, option);
    }
}

// Runs every byte through the table of the state it finds the parser in.
void Telnet::receive(const uint8_t* bytes, std::size_t length, std::string& data, std::string& send) {
    for (std::size_t i = 0; i < length; ++i) {
        const TelnetTransition& row = row_of(table_of(state_, receive_binary()), bytes[i]);
        state_ = row.next;
        run(row.action, bytes[i], data, send);
    }
}

// One row's action.
void Telnet::run(TelnetAction action, uint8_t byte, std::string& data, std::string& send) {
    switch (action) {
        case A::emit: data.push_back(static_cast<char>(byte)); break;
        case A::swallow: break;
        case A::verb: verb_ = byte; break;
        case A::option: negotiate(byte, send); break;
    }
}

// The remembered verb for option.
void Telnet::negotiate(uint8_t option, std::string& send) {
    switch (verb_) {
        case TELNET_WILL: peer_will(option, send); break;
        case TELNET_WONT: peer_wont(option, send); break;
        case TELNET_DO: peer_do(option, send); break;
        case TELNET_DONT: peer_dont(option, send); break;
        default: break;
    }
}

// The peer offers to turn its side of option on.
void Telnet::peer_will(uint8_t option, std::string& send) {
    Side& side = him_[option];
    if (side == Side::want_yes) {
        side = Side::yes;  // the answer to our DO
    } else if (side == Side::no) {
        side = wanted_of_peer(option) ? Side::yes : Side::refused;
        reply(send, side == Side::yes ? TELNET_DO : TELNET_DONT, option);
    }
}

// The peer turns its side of option off (or refuses our DO).
void Telnet::peer_wont(uint8_t option, std::string& send) {
    Side& side = him_[option];
    if (side == Side::yes) reply(send, TELNET_DONT, option);
    side = Side::no;
}

// The peer asks us to turn our side of option on.
void Telnet::peer_do(uint8_t option, std::string& send) {
    Side& side = us_[option];
    if (side == Side::want_yes) {
        side = Side::yes;  // the answer to our WILL
    } else if (side == Side::no) {
        side = wanted_by_us(option) ? Side::yes : Side::refused;
        reply(send, side == Side::yes ? TELNET_WILL : TELNET_WONT, option);
    }
}

// The peer asks us to turn our side of option off (or refuses our WILL).
void Telnet::peer_dont(uint8_t option, std::string& send) {
    Side& side = us_[option];
    if (side == Side::yes) reply(send, TELNET_WONT, option);
    side = Side::no;
}

// IAC doubled; in NVT mode a CR as CR NUL.
void Telnet::encode(uint8_t byte, std::string& send) const {
    send.push_back(static_cast<char>(byte));
    if (byte == TELNET_IAC) {
        send.push_back(static_cast<char>(TELNET_IAC));
    } else if (byte == CR && !send_binary()) {
        send.push_back('\0');
    }
}

void Telnet::encode_break(std::string& send) {
    send.push_back(static_cast<char>(TELNET_IAC));
    send.push_back(static_cast<char>(TELNET_BRK));
}

}  // namespace platform
