// One client's input on its way into the room, let through at a bounded rate.
//
// The bytes are cut into units: a line with its end (CR, LF, CR LF or the
// two bytes "/r") or, without an end, 256 bytes. A unit passes while the
// client is within its rate of units a second, with a burst of one second's
// worth; beyond that its bytes wait here. The server reads nothing more from
// a client while anything of it waits, so a sender that goes too fast is
// slowed by its own TCP window, and nobody else sees more of it than the
// rate. The bytes of an unfinished unit pass at once (the host echoes them
// as they come); only the byte that ends a unit is charged and may wait. A
// unit costs its own time, never anyone else's: the pace is the client's alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/olt_host.h"

namespace platform {

class InputPace {
public:
    static constexpr std::size_t UNIT_BYTES = 256;

    // units_per_second at least 1.
    explicit InputPace(int units_per_second);

    // Bytes read from the client.
    void add(std::string_view bytes) { waiting_.append(bytes); }
    // Nothing waits.
    bool empty() const { return waiting_.empty(); }
    // Takes the bytes that may pass at `now`; line_ended is set when they
    // ended at least one line.
    std::string take(olt::Millis now, bool& line_ended);
    // When take can let more through: -1 when nothing waits.
    olt::Millis resume_at() const;

private:
    // Charges one unit at now_us when the rate allows it; false when it does not.
    bool charge(int64_t now_us);

    std::string waiting_;
    int64_t interval_us_;   // the time one unit costs
    int64_t tolerance_us_;  // how far ahead of now the charged time may run: the burst
    int64_t charged_until_us_ = INT64_MIN / 2;
    std::size_t unit_bytes_ = 0;  // bytes of the unit under way
    bool after_cr_ = false;
    bool after_slash_ = false;
};

}  // namespace platform
