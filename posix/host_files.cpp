// The host's files: every path converted to the locale's encoding, only
// regular files opened, without blocking, and reads bounded.
#include "posix/host_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "charset/encoding.h"
#include "charset/text_file.h"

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

// Milliseconds on a clock that only moves forward.
long long monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Writes all of bytes, retrying when interrupted (async-signal-safe); false,
// with errno telling why, when the file takes no more.
bool write_all(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// The signals after which what the open files hold is written before they
// take effect.
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP};

// A file appended to through its own buffer: written out when it would
// overflow, on flush(), and once FLUSH_INTERVAL_MS have passed since the
// last time it was written out (looked at every WRITES_PER_CLOCK_READ writes), so a burst costs one write()
// per interval rather than one per line. The buffer is also written out when SIGTERM or SIGHUP ends the
// program; a flush holds those signals off so that no byte is written twice. The first write() that fails
// (a full file system, EFBIG past the file-size limit) fails the file: it keeps the system's reason and
// takes nothing more, so what it holds is always an unbroken run of what it was given.
class HostOutputFile final : public OutputFile {
public:
    explicit HostOutputFile(std::FILE* f) : f_(f), fd_(::fileno(f)) { enlist(this); }
    ~HostOutputFile() override {
        flush();
        delist(this);
        std::fclose(f_);
    }
    HostOutputFile(const HostOutputFile&) = delete;
    HostOutputFile& operator=(const HostOutputFile&) = delete;
    bool write(std::string_view bytes) override {
        if (failed_errno_ != 0) return false;
        if (held_ + bytes.size() > BUFFER && !flush()) return false;
        if (bytes.size() >= BUFFER) {
            if (!write_held_off(bytes.data(), bytes.size())) return false;
        } else {
            // Only the writing thread adds to the count (the ending signal's handler
            // empties it, but ends the program): a plain store, after the bytes are in place.
            std::size_t held = held_.load(std::memory_order_relaxed);
            std::memcpy(buffer_ + held, bytes.data(), bytes.size());
            held_.store(held + bytes.size(), std::memory_order_release);
        }
        if (++writes_ % WRITES_PER_CLOCK_READ == 0 && monotonic_ms() - flushed_ms_ >= FLUSH_INTERVAL_MS)
            return flush();
        return true;
    }
    bool flush() override {
        if (failed_errno_ != 0) return false;
        flushed_ms_ = monotonic_ms();
        if (held_ == 0) return true;
        return write_held_off(buffer_, held_);
    }
    std::string error() const override { return failed_errno_ != 0 ? std::strerror(failed_errno_) : ""; }

private:
    static constexpr std::size_t BUFFER = 64 * 1024;
    static constexpr long long FLUSH_INTERVAL_MS = 100;
    static constexpr int MAX_FILES = 16;
    // The pump writes a byte at a time: the clock is looked at every so many writes.
    static constexpr unsigned WRITES_PER_CLOCK_READ = 64;

    // Writes bytes with the ending signals held off in this thread; a
    // handler running meanwhile in another thread waits until it is done.
    // A failure fails the file; what the buffer held is dropped with it.
    bool write_held_off(const char* bytes, std::size_t length) {
        sigset_t ending, previous;
        sigemptyset(&ending);
        for (int sig : ENDING_SIGNALS) sigaddset(&ending, sig);
        ::pthread_sigmask(SIG_BLOCK, &ending, &previous);
        writing_ = true;
        bool ok = write_all(fd_, bytes, length);
        if (!ok) failed_errno_ = errno;
        if (bytes == buffer_) held_ = 0;
        writing_ = false;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return ok;
    }

    // Writes out what every open file holds, then lets the signal take the
    // action it had before; a second one on the way (another handler passed
    // it back to this one) takes the default action.
    static void on_ending_signal(int sig) {
        int saved_errno = errno;
        for (std::atomic<HostOutputFile*>& slot : open_files) {
            HostOutputFile* file = slot.load();
            if (!file) continue;
            while (file->writing_) {
            }
            std::size_t held = file->held_;
            if (held) write_all(file->fd_, file->buffer_, held);
            file->held_ = 0;
        }
        for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
            if (ENDING_SIGNALS[i] != sig) continue;
            if (ending_seen[i]) previous_actions[i].sa_handler = SIG_DFL;
            ending_seen[i] = 1;
            sigaction(sig, &previous_actions[i], nullptr);
        }
        raise(sig);  // delivered as soon as this handler returns
        errno = saved_errno;
    }

    // Installs the handler once; a signal that was ignored stays ignored.
    // SIGXFSZ is ignored from then on, so a write past the file-size limit
    // fails with EFBIG like any other failed write, instead of ending the
    // program without putting the terminal back.
    static void install_handler() {
        static const bool installed = [] {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGXFSZ, &ignore, nullptr);
            for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
                struct sigaction current {};
                sigaction(ENDING_SIGNALS[i], nullptr, &current);
                if (current.sa_handler == SIG_IGN) continue;
                struct sigaction action {};
                action.sa_handler = on_ending_signal;
                sigemptyset(&action.sa_mask);
                sigaction(ENDING_SIGNALS[i], &action, &previous_actions[i]);
            }
            return true;
        }();
        (void)installed;
    }

    static void enlist(HostOutputFile* file) {
        install_handler();
        for (std::atomic<HostOutputFile*>& slot : open_files) {
            HostOutputFile* none = nullptr;
            if (slot.compare_exchange_strong(none, file)) return;
        }
    }
    static void delist(HostOutputFile* file) {
        for (std::atomic<HostOutputFile*>& slot : open_files) {
            HostOutputFile* self = file;
            slot.compare_exchange_strong(self, nullptr);
        }
    }

    static inline std::atomic<HostOutputFile*> open_files[MAX_FILES] = {};
    static inline struct sigaction previous_actions[std::size(ENDING_SIGNALS)] = {};
    static inline volatile sig_atomic_t ending_seen[std::size(ENDING_SIGNALS)] = {};

    std::FILE* f_;
    int fd_;
    char buffer_[BUFFER];
    std::atomic<std::size_t> held_ = 0;  // bytes in buffer_
    std::atomic<bool> writing_ = false;  // a write_held_off is under way
    long long flushed_ms_ = monotonic_ms();
    unsigned writes_ = 0;
    int failed_errno_ = 0;  // why the file failed; 0 while it has not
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

// A text file read whole and decoded for the logic.
std::optional<std::string> HostFiles::read_text(const std::string& path, std::string& error) {
    std::optional<std::string> bytes = read(path, error);
    if (!bytes) return std::nullopt;
    return decode_text_file(*bytes);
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

std::string HostFiles::utf8_text(std::string_view sjis) { return sjis_to_utf8_text(sjis); }

std::string HostFiles::logic_text(std::string_view host) { return host_to_sjis(host); }

}  // namespace platform
