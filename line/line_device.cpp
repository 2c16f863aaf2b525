// The framing every kind of line has unless it says otherwise (bytes pass
// unchanged both ways), and the registry of the line the idle wait watches.
#include "line/line_device.h"

namespace platform {
namespace {

LineHardware* watched_line = nullptr;

}  // namespace

void LineDevice::decode(const uint8_t* bytes, std::size_t length, std::string& data, std::string&) {
    data.append(reinterpret_cast<const char*>(bytes), length);
}

void LineDevice::encode(uint8_t byte, std::string& send) { send.push_back(static_cast<char>(byte)); }

void set_idle_line(LineHardware* line) { watched_line = line; }

LineHardware* idle_line() { return watched_line; }

}  // namespace platform
