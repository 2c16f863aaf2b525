// Text files as the logic reads them: Shift-JIS lines ending in LF.
#include <cstring>

#include "platform/encoding.h"
#include "platform/platform.h"

namespace platform {

// Keeps the LF in buf; a last line without one is returned as it stands.
bool TextFile::read_line(char* buf, int size) {
    if (size <= 0) return false;
    if (pos_ >= text_.size()) {
        if (size > 0) buf[0] = '\0';
        return false;
    }
    size_t room = static_cast<size_t>(size - 1);
    size_t end = text_.find('\n', pos_);
    size_t n = end == std::string::npos ? text_.size() - pos_ : end + 1 - pos_;
    // A line longer than the buffer comes out in pieces, since pos_ moves only past what was
    // copied: with size 4, "abcdef\n" gives "abc", "def", then "\n".
    if (n > room) n = room;
    std::memcpy(buf, text_.data() + pos_, n);
    buf[n] = '\0';
    pos_ += n;
    return true;
}

std::string decode_text_file(std::string_view bytes) {
    // Dropped before the test below, where the mark's own bytes would count as non-ASCII.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::string text = is_utf8_with_non_ascii(bytes) ? utf8_to_sjis(bytes) : std::string(bytes);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before LF goes; "a\r\r\n" becomes "a\r\n".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

std::optional<TextFile> open_text_file(const std::string& path) {
    std::optional<std::string> bytes = current().files->read(path);
    if (!bytes) return std::nullopt;
    return TextFile(decode_text_file(*bytes));
}

}  // namespace platform
