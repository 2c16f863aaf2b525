// The pace of one client's input (see input_pace.h): a virtual schedule of
// units. Each unit that passes moves the client's charged time on by one
// interval from the later of that time and now; a unit may pass while the
// charged time is at most a burst ahead of now.
#include "host/serve/input_pace.h"

#include <algorithm>

namespace platform {

InputPace::InputPace(int units_per_second)
    : interval_us_(1000000 / std::max(1, units_per_second)),
      tolerance_us_(interval_us_ * (std::max(1, units_per_second) - 1)) {}

bool InputPace::charge(int64_t now_us) {
    if (charged_until_us_ - now_us > tolerance_us_) return false;
    charged_until_us_ = std::max(charged_until_us_, now_us) + interval_us_;
    return true;
}

std::string InputPace::take(olt::Millis now, bool& line_ended) {
    int64_t now_us = now * 1000;
    std::size_t i = 0;
    for (; i < waiting_.size(); ++i) {
        char c = waiting_[i];
        if (c == '\n' && after_cr_) {  // the LF of CR LF belongs to its CR
            after_cr_ = false;
            continue;
        }
        bool line_end = c == '\r' || c == '\n' || (c == 'r' && after_slash_);
        if (line_end || unit_bytes_ + 1 >= UNIT_BYTES) {
            if (!charge(now_us)) break;
            unit_bytes_ = 0;
            line_ended = line_ended || line_end;
        } else {
            ++unit_bytes_;
        }
        after_cr_ = c == '\r';
        after_slash_ = c == '/';
    }
    std::string passed = waiting_.substr(0, i);
    waiting_.erase(0, i);
    return passed;
}

olt::Millis InputPace::resume_at() const {
    if (waiting_.empty()) return -1;
    int64_t at_us = charged_until_us_ - tolerance_us_;
    return (at_us + 999) / 1000;
}

}  // namespace platform
