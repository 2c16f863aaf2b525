// The telnet protocol of one connection, without any I/O: bytes received from
// the peer go in, data bytes and the answers owed to the peer come out; data
// bytes to send are encoded for the wire.
//
// The receive side is a table-driven state machine (rows of first byte, last
// byte, action, next state). Option negotiation keeps one state per option and
// side and answers a request only when it changes that state, so it is bounded
// and cannot loop: BINARY and SUPPRESS-GO-AHEAD are wanted both ways, the
// peer's ECHO is accepted, everything else is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline constexpr uint8_t TELNET_IAC = 255;
inline constexpr uint8_t TELNET_DONT = 254;
inline constexpr uint8_t TELNET_DO = 253;
inline constexpr uint8_t TELNET_WONT = 252;
inline constexpr uint8_t TELNET_WILL = 251;
inline constexpr uint8_t TELNET_SB = 250;
inline constexpr uint8_t TELNET_GA = 249;
inline constexpr uint8_t TELNET_BRK = 243;
inline constexpr uint8_t TELNET_NOP = 241;
inline constexpr uint8_t TELNET_SE = 240;

inline constexpr uint8_t TELNET_BINARY = 0;
inline constexpr uint8_t TELNET_ECHO = 1;
inline constexpr uint8_t TELNET_SGA = 3;

enum class TelnetAction : uint8_t;

class Telnet {
public:
    // Where the receive parser stands.
    enum class State : uint8_t {
        ground,                  // data (in NVT mode a CR there leads to carriage_return)
        carriage_return,         // after a CR in NVT mode: a NUL here is dropped
        command,                 // after IAC
        option,                  // after IAC WILL/WONT/DO/DONT: the option byte
        subnegotiation,          // inside IAC SB ... IAC SE
        subnegotiation_command,  // after IAC inside a subnegotiation
    };
    // One side of one option: off, on, or asked for and not yet answered;
    // refused means off, with the peer's last request already refused.
    enum class Side : uint8_t { no, yes, want_yes, refused };

    // The requests that open the negotiation: WILL and DO for BINARY and
    // SUPPRESS-GO-AHEAD, appended to send.
    void start(std::string& send);
    // Takes bytes received from the peer (any chunks): data bytes are appended
    // to data, answers to send. Over a connection the answers never add up to
    // more bytes than were received.
    void receive(const uint8_t* bytes, std::size_t length, std::string& data, std::string& send);
    // Appends one data byte as it goes out: IAC doubled; in NVT mode (our
    // BINARY off) a CR becomes CR NUL.
    void encode(uint8_t byte, std::string& send) const;
    // Appends IAC BRK.
    static void encode_break(std::string& send);

    // The peer sends binary data / we do / the peer echoes.
    bool receive_binary() const { return him_[TELNET_BINARY] == Side::yes; }
    bool send_binary() const { return us_[TELNET_BINARY] == Side::yes; }
    bool remote_echo() const { return him_[TELNET_ECHO] == Side::yes; }

private:
    void run(TelnetAction action, uint8_t byte, std::string& data, std::string& send);
    void negotiate(uint8_t option, std::string& send);
    void peer_will(uint8_t option, std::string& send);
    void peer_wont(uint8_t option, std::string& send);
    void peer_do(uint8_t option, std::string& send);
    void peer_dont(uint8_t option, std::string& send);

    State state_ = State::ground;
    uint8_t verb_ = 0;    // WILL, WONT, DO or DONT while in State::option
    Side us_[256] = {};   // options on our side (we WILL)
    Side him_[256] = {};  // options on the peer's side (it WILLs)
};

}  // namespace platform
