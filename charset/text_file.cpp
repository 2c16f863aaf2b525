// Text files as the logic reads them: UTF-8 files with non-ASCII text become
// Shift-JIS, CR LF becomes LF.
#include "charset/text_file.h"

#include "charset/encoding.h"

namespace platform {

std::string decode_text_file(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::string text = is_utf8_with_non_ascii(bytes) ? utf8_to_sjis(bytes) : std::string(bytes);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace platform
