// The registry of the installed machine, and the text files read through it.
//
// Nothing is installed until the program or a test installs a machine: the
// program's entry installs the host's, tests and fuzz targets their fakes.
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {
namespace {

Platform installed{};

}  // namespace

Platform& current() { return installed; }

void exit_program(int code) {
    current().process->exit(code);
    std::abort();  // a Process::exit that returned
}

Platform install(const Platform& replacement) {
    Platform previous = installed;
    installed = replacement;
    return previous;
}

bool TextFile::read_line(char* buf, int size) {
    if (size <= 0) return false;
    if (pos_ >= text_.size()) {
        if (size > 0) buf[0] = '\0';
        return false;
    }
    size_t room = static_cast<size_t>(size - 1);
    size_t end = text_.find('\n', pos_);
    size_t n = end == std::string::npos ? text_.size() - pos_ : end + 1 - pos_;
    if (n > room) n = room;
    std::memcpy(buf, text_.data() + pos_, n);
    buf[n] = '\0';
    pos_ += n;
    return true;
}

std::optional<TextFile> open_text_file(const std::string& path, std::string& error) {
    std::optional<std::string> text = current().files->read_text(path, error);
    if (!text) return std::nullopt;
    return TextFile(std::move(*text));
}

std::string to_utf8_text(std::string_view sjis) { return current().files->utf8_text(sjis); }

std::string from_host_text(std::string_view host) { return current().files->logic_text(host); }

}  // namespace platform
