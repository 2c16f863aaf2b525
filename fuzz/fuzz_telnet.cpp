// Any bytes from a telnet peer, in any chunks, through the receive parser.
//
// Checked against a plain reference decoder written independently here: the
// data bytes out are the input with its IAC sequences removed (IAC IAC giving
// 0xFF, IAC WILL/WONT/DO/DONT x, IAC SB ... IAC SE and IAC x dropped) and, while
// the peer's BINARY is off, the NUL of CR NUL dropped; no byte is lost or
// invented. The answers never add up to more bytes than were received. Data
// encoded by one side and received by a fresh one comes back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "line/telnet.h"

namespace {

// The reference: what the data bytes of a whole input must be.
std::string reference_data(const std::string& in) {
    std::string out;
    bool binary = false;    // the peer's BINARY: its last WILL/WONT BINARY was WILL
    bool after_cr = false;  // the previous byte was a data CR in NVT mode
    std::size_t i = 0;
    while (i < in.size()) {
        uint8_t b = static_cast<uint8_t>(in[i++]);
        bool was_after_cr = after_cr;
        after_cr = false;
        if (b != 0xFF) {
            if (b == 0 && was_after_cr) continue;
            out.push_back(static_cast<char>(b));
            after_cr = b == '\r' && !binary;
            continue;
        }
        if (i >= in.size()) break;
        uint8_t c = static_cast<uint8_t>(in[i++]);
        if (c == 0xFF) {
            out.push_back('\xff');
        } else if (c >= 251) {  // WILL, WONT, DO, DONT and the option byte
            if (i >= in.size()) break;
            uint8_t option = static_cast<uint8_t>(in[i++]);
            if (option == 0 && c == 251) binary = true;
            if (option == 0 && c == 252) binary = false;
        } else if (c == 250) {  // SB: up to IAC SE; IAC x pairs inside
            while (i < in.size()) {
                uint8_t s = static_cast<uint8_t>(in[i++]);
                if (s != 0xFF) continue;
                if (i >= in.size()) break;
                if (static_cast<uint8_t>(in[i++]) == 240) break;
            }
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    bool started = provider.ConsumeBool();
    platform::Telnet telnet;
    std::string start, input, out, answers;
    if (started) telnet.start(start);
    while (provider.remaining_bytes() > 0) {
        std::size_t length = provider.ConsumeIntegralInRange<std::size_t>(0, 64);
        std::string chunk = provider.ConsumeBytesAsString(length);
        input += chunk;
        telnet.receive(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), out, answers);
    }
    if (out != reference_data(input)) std::abort();
    if (answers.size() > input.size()) std::abort();

    // What we send, received by a fresh peer in NVT mode (as ours, unless
    // the peer asked for BINARY), is the data unchanged.
    platform::Telnet fresh;
    std::string wire, back, ignored;
    for (char c : input) telnet.encode(static_cast<uint8_t>(c), wire);
    if (telnet.send_binary()) {
        std::string binary_on = {'\xff', '\xfb', '\0'};
        fresh.receive(reinterpret_cast<const uint8_t*>(binary_on.data()), binary_on.size(), back, ignored);
    }
    fresh.receive(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), back, ignored);
    if (back != input) std::abort();
    return 0;
}
