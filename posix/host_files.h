// The host's files: the one opener every file of the program goes through.
//
// A path arrives in Shift-JIS, as the logic holds it, and is opened in the
// locale's encoding. Only regular files are opened: what is at the path is
// looked at first, so a device or a FIFO is never opened at all, and the
// descriptor is looked at again once open, in case the path was changed in
// between; the open itself never blocks. A file is read whole only within
// Files::MAX_READ_SIZE, checked on its size and again on what is read, so a
// file that grows or tells no size cannot take more. Descriptors are closed
// on exec, so the programs lbn starts do not inherit them. A file opened
// for appending can be locked, so that two programs never write it at once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace platform {

enum class OpenMode { read, append };

// A file opened by open_regular_file, or why not.
struct OpenedFile {
    int fd = -1;        // the descriptor, which the caller closes; -1 when not opened
    std::string error;  // why not; empty when there is nothing at the path to read
};

// Opens the regular file at the path (Shift-JIS) for reading, or for
// appending (created when missing).
OpenedFile open_regular_file(const std::string& sjis_path, OpenMode mode);

// Files through open_regular_file; the paths the host gives are Shift-JIS.
class HostFiles final : public Files {
public:
    std::unique_ptr<OutputFile> open_append(const std::string& path) override;
    std::unique_ptr<OutputFile> open_append_locked(const std::string& path, std::string& error) override;
    std::optional<std::string> read(const std::string& path, std::string& error) override;
    std::optional<std::string> read_text(const std::string& path, std::string& error) override;
    std::string program_path(const char* argv0) override;
    std::string user_config_dir() override;
    std::string user_state_dir() override;
    bool make_directory(const std::string& path, std::string& error) override;
    std::string data_dir() override;
    std::string utf8_text(std::string_view sjis) override;
    std::string logic_text(std::string_view host) override;
};

}  // namespace platform
