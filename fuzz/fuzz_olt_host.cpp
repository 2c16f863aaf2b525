// Any bytes from the clients of the simulated host: three users, their input
// cut into chunks and interleaved with time steps and disconnections by the
// fuzzer's bytes. Never a crash or a hang; what any user receives holds no
// control byte but CR, LF and the BS of the echo's erase, no ESC, and no
// byte that is not part of valid Shift-JIS text, whatever the others sent;
// the output waiting for a user stays within its cap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/olt_host.h"
#include "text/sjis_literal.h"

namespace {

constexpr std::size_t OUTPUT_CAP = 64 * 1024;

bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Printable Shift-JIS with CR and LF; aborts on anything else.
void check_output(const std::string& out) {
    if (out.size() > OUTPUT_CAP) std::abort();
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto b = static_cast<uint8_t>(out[i]);
        if (b == '\r' || b == '\n' || b == '\b') continue;
        if (b < 0x20 || b == 0x7F || b == 0x80 || b == 0xA0 || b >= 0xFD) std::abort();
        if (!is_lead(b)) continue;
        if (i + 1 >= out.size() || !is_trail(static_cast<uint8_t>(out[i + 1]))) std::abort();
        ++i;
    }
}

}  // namespace

// The bytes of an input taken (fuzz/fuzz_olt_host.options gives libFuzzer
// the same bound): each time step runs the room for up to a minute, and
// longer inputs reached no new code.
constexpr std::size_t INPUT_BOUND = 512;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    size = std::min(size, INPUT_BOUND);
    olt::HostOptions options;
    options.seed = data[0];
    options.mean_pause_ms = 2000;
    olt::Host host(options);
    olt::Millis now = 0;
    int users[3];
    users[0] = host.connect("FUZZ0001", "ふぁず"_sj, now);
    users[1] = host.connect("FUZZ0002", "テスト さん"_sj, now);
    users[2] = host.connect("FUZZ0003", "abc", now);
    std::size_t i = 1;
    while (i < size) {
        uint8_t op = data[i++];
        int user = users[op % 3];
        switch (op >> 6) {
            case 0:
            case 1: {  // a chunk of input of up to 64 bytes
                std::size_t n = std::min<std::size_t>(op & 0x3F, size - i);
                host.receive(user, std::string_view(reinterpret_cast<const char*>(data + i), n), now);
                i += n;
                break;
            }
            case 2:  // time passes, up to a minute
                now += static_cast<olt::Millis>(op & 0x3F) * 1000;
                host.advance(now);
                break;
            default:  // the user goes, and comes back
                if ((op & 0x3F) == 0x3F) {
                    host.disconnect(user, now);
                    users[op % 3] = host.connect("FUZZ0009", "もどり"_sj, now);
                }
                break;
        }
        for (int u : users)
            if (u >= 0) check_output(host.take_output(u));
    }
    return 0;
}
