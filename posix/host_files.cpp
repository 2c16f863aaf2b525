// The host's files: every path converted to the locale's encoding, only
// regular files opened, without blocking, and reads bounded.
#include "posix/host_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charset/encoding.h"

// The folder the build installs lbn's data in; a build that gives none
// installs none.
#ifndef LBN_DATA_DIR
#define LBN_DATA_DIR ""
#endif

namespace platform {
namespace {

const char* const NOT_REGULAR = "Not a regular file";
const char* const LOCKED = "Locked by another program";

// Why what stat() found cannot be opened; empty for a regular file.
std::string refusal(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return "";
    return S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : NOT_REGULAR;
}

std::string too_large() { return "Larger than " + std::to_string(Files::MAX_READ_SIZE >> 20) + " MiB"; }

// A file appended to through stdio, flushed on request.
class HostOutputFile final : public OutputFile {
public:
    explicit HostOutputFile(std::FILE* f) : f_(f) {}
    ~HostOutputFile() override { std::fclose(f_); }
    HostOutputFile(const HostOutputFile&) = delete;
    HostOutputFile& operator=(const HostOutputFile&) = delete;
    bool write(std::string_view bytes) override {
        return std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size();
    }
    bool flush() override { return std::fflush(f_) == 0; }

private:
    std::FILE* f_;
};

// Reads the descriptor to its end, at most limit bytes; false when it holds
// more or cannot be read.
bool read_all(int fd, std::size_t limit, std::string& bytes, std::string& error) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        if (bytes.size() + static_cast<std::size_t>(n) > limit) {
            error = too_large();
            return false;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

OpenedFile open_regular_file(const std::string& sjis_path, OpenMode mode) {
    std::string path = sjis_to_host(sjis_path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (std::string why = refusal(st); !why.empty()) return {-1, why};
    } else if (mode == OpenMode::read) {
        if (errno == ENOENT || errno == ENOTDIR) return {-1, ""};
        return {-1, std::strerror(errno)};
    }
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    flags |= mode == OpenMode::read ? O_RDONLY : O_WRONLY | O_APPEND | O_CREAT;
    int fd;
    while ((fd = ::open(path.c_str(), flags, 0666)) < 0 && errno == EINTR) {
    }
    if (fd < 0) {
        // A FIFO without a reader, or a socket, that took the place of what stat() saw.
        if (errno == ENXIO) return {-1, NOT_REGULAR};
        if (mode == OpenMode::read && errno == ENOENT) return {-1, ""};
        return {-1, std::strerror(errno)};
    }
    std::string why = ::fstat(fd, &st) == 0 ? refusal(st) : std::strerror(errno);
    if (why.empty()) {
        int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) why = std::strerror(errno);
    }
    if (!why.empty()) {
        ::close(fd);
        return {-1, why};
    }
    return {fd, ""};
}

namespace {

// The descriptor of a file opened for appending as an OutputFile; null, and
// why in error, when it cannot be (the descriptor is closed then).
std::unique_ptr<OutputFile> append_stream(int fd, std::string& error) {
    std::FILE* f = ::fdopen(fd, "ab");
    if (!f) {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<HostOutputFile>(f);
}

// The user's directory for lbn under an XDG base directory: $variable when
// it is an absolute path, else $HOME/fallback.
std::string xdg_dir(const char* variable, const char* fallback) {
    const char* xdg = std::getenv(variable);
    if (xdg && *xdg == '/') return host_to_sjis(xdg) + "/lbn/";
    const char* home = std::getenv("HOME");
    if (home && *home) return host_to_sjis(home) + fallback;
    return "";
}

}  // namespace

std::unique_ptr<OutputFile> HostFiles::open_append(const std::string& path) {
    OpenedFile opened = open_regular_file(path, OpenMode::append);
    if (opened.fd < 0) return nullptr;
    std::string error;
    return append_stream(opened.fd, error);
}

// The lock is flock()'s: it belongs to the open file, so it lasts until the
// file is closed, and a child the program starts does not hold it (the
// descriptor is closed on exec). A file system that keeps no locks gets the
// file unlocked rather than no log at all.
std::unique_ptr<OutputFile> HostFiles::open_append_locked(const std::string& path, std::string& error) {
    OpenedFile opened = open_regular_file(path, OpenMode::append);
    error = opened.error;
    if (opened.fd < 0) return nullptr;
    int locked;
    while ((locked = ::flock(opened.fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
        error = errno == EWOULDBLOCK ? LOCKED : std::strerror(errno);
        ::close(opened.fd);
        return nullptr;
    }
    return append_stream(opened.fd, error);
}

std::optional<std::string> HostFiles::read(const std::string& path, std::string& error) {
    OpenedFile opened = open_regular_file(path, OpenMode::read);
    error = opened.error;
    if (opened.fd < 0) return std::nullopt;
    struct stat st {};
    std::string bytes;
    bool ok = false;
    if (::fstat(opened.fd, &st) != 0)
        error = std::strerror(errno);
    else if (static_cast<std::size_t>(st.st_size) > MAX_READ_SIZE)
        error = too_large();
    else
        ok = read_all(opened.fd, MAX_READ_SIZE, bytes, error);
    ::close(opened.fd);
    if (!ok) return std::nullopt;
    return bytes;
}

std::string HostFiles::program_path(const char* argv0) {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return host_to_sjis(std::string_view(buf, static_cast<std::size_t>(n)));
    if (argv0 && std::strchr(argv0, '/')) {
        if (char* real = ::realpath(argv0, nullptr)) {
            std::string path = host_to_sjis(real);
            std::free(real);
            return path;
        }
    }
    return argv0 ? host_to_sjis(argv0) : "";
}

std::string HostFiles::user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", "/.config/lbn/"); }

std::string HostFiles::user_state_dir() { return xdg_dir("XDG_STATE_HOME", "/.local/state/lbn/"); }

// Each directory on the way is made only when nothing is there, private to
// the user as the base directories are.
bool HostFiles::make_directory(const std::string& path, std::string& error) {
    std::string host = sjis_to_host(path);
    struct stat st {};
    for (std::size_t end = host.find('/', 1);; end = host.find('/', end + 1)) {
        std::string part = host.substr(0, end);
        if (::stat(part.c_str(), &st) != 0 && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = std::strerror(errno);
            return false;
        }
        if (end == std::string::npos) break;
    }
    if (::stat(host.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) error = std::strerror(ENOTDIR);
    return S_ISDIR(st.st_mode);
}

std::string HostFiles::data_dir() {
    std::string dir = LBN_DATA_DIR;
    if (dir.empty()) return "";
    if (dir.back() != '/') dir += '/';
    return host_to_sjis(dir);
}

}  // namespace platform
