// The UTF-8 copy of the log.
//
// The copy is fed the very bytes the log is written, and cuts them into lines
// at each LF (the CR before it, and any other CR, left out): a line goes into
// the copy once its LF has been written, stamped "YYYY-MM-DD HH:MM:SS " with
// the clock at that moment, its text converted so that control bytes and
// broken characters show as U+FFFD and never drive the terminal of whoever
// reads the copy. A line that grows past LINE_LIMIT bytes without an LF goes
// in in pieces, cut between characters, so the copy's buffer stays bounded;
// what is left of a line when the log closes goes in with the closing time.
// The copy is flushed with the log. A copy that cannot be written is not
// reported: the log is the record, and the log's own result is returned.
#include "core/utf8_log.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "config/settings.h"
#include "text/sjis_literal.h"
#include "views/dialogs.h"

namespace {

// The longest piece of a line kept before it goes into the copy.
constexpr std::size_t LINE_LIMIT = 1024;

bool is_lead_byte(char c) {
    auto b = static_cast<uint8_t>(c);
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The length of the whole characters that begin the text.
std::size_t whole_characters(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t size = is_lead_byte(text[i]) ? 2 : 1;
        if (i + size > text.size()) break;
        i += size;
    }
    return i;
}

// "YYYY-MM-DD HH:MM:SS " for the clock now.
std::string time_stamp() {
    platform::DateTime t = platform::now();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return stamp;
}

class LogWithCopy final : public platform::OutputFile {
public:
    LogWithCopy(std::unique_ptr<platform::OutputFile> log, std::unique_ptr<platform::OutputFile> copy)
        : log_(std::move(log)), copy_(std::move(copy)) {}
    ~LogWithCopy() override {
        if (!line_.empty()) copy_line(line_.size());
        copy_->flush();
    }
    LogWithCopy(const LogWithCopy&) = delete;
    LogWithCopy& operator=(const LogWithCopy&) = delete;

    bool write(std::string_view bytes) override {
        bool written = log_->write(bytes);
        for (char c : bytes) {
            if (c == '\n') {
                copy_line(line_.size());
            } else if (c != '\r') {
                line_ += c;
                if (line_.size() >= LINE_LIMIT) copy_line(whole_characters(line_));
            }
        }
        return written;
    }
    bool flush() override {
        copy_->flush();
        return log_->flush();
    }
    std::string error() const override { return log_->error(); }

private:
    // The first n bytes of the line, stamped, into the copy.
    void copy_line(std::size_t n) {
        copy_->write(time_stamp() + platform::to_utf8_text(std::string_view(line_).substr(0, n)) + "\n");
        line_.erase(0, n);
    }

    std::unique_ptr<platform::OutputFile> log_;
    std::unique_ptr<platform::OutputFile> copy_;
    std::string line_;  // the line so far, Shift-JIS
};

}  // namespace

std::string utf8_copy_path(const std::string& log_path) {
    std::size_t name = log_path.rfind('/');
    name = name == std::string::npos ? 0 : name + 1;
    std::size_t dot = log_path.rfind('.');
    std::size_t stem_end = dot != std::string::npos && dot > name ? dot : log_path.size();
    return log_path.substr(0, stem_end) + ".utf8.log";
}

std::unique_ptr<platform::OutputFile> with_utf8_copy(std::unique_ptr<platform::OutputFile> log,
                                                     const std::string& log_path) {
    if (!log || settings.log_utf8 != 1) return log;
    std::string path = utf8_copy_path(log_path);
    std::unique_ptr<platform::OutputFile> copy = platform::current().files->open_append(path);
    if (!copy) {
        message_box(BOX_ERROR, -1, " %s をオープン出来ません(;_;)"_sj, path.c_str());
        return log;
    }
    return std::make_unique<LogWithCopy>(std::move(log), std::move(copy));
}
