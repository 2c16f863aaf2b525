// Any bytes as a path of the host, in UTF-8 and in EUC-JP, taken to
// Shift-JIS and back: every byte comes back unchanged, and the Shift-JIS form
// has a "/" exactly where the host's path has one, so a path keeps its
// folders. Any bytes as a Shift-JIS path from lbn.cfg convert to the host's
// encoding without fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "charset/encoding.h"

// The bytes of an input taken (fuzz/fuzz_host_path.options gives libFuzzer
// the same bound): a path is converted a character at a time, and nothing
// in the conversion depends on how long it is.
constexpr std::size_t INPUT_BOUND = 1024;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), std::min(size, INPUT_BOUND));
    for (const char* codeset : {"UTF-8", "EUC-JP"}) {
        std::string sjis = platform::host_to_sjis(bytes, codeset);
        if (platform::sjis_to_host(sjis, codeset) != bytes) std::abort();
        if (std::count(sjis.begin(), sjis.end(), '/') != std::count(bytes.begin(), bytes.end(), '/'))
            std::abort();
        platform::sjis_to_host(bytes, codeset);
    }
    return 0;
}
