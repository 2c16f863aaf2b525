// The simulated host behind the "demo" line, on a thread of its own.
//
// One DemoHost owns the peer descriptor, an olt::Host and a wake-up pipe. Its
// thread sleeps in poll() on the descriptor and the pipe with the host's next
// event as the time-out, so it uses no processor while nothing happens. The
// descriptor is non-blocking: a program that stops reading (RS off) cannot
// hold the thread, and what the host says meanwhile is kept up to a bound and
// dropped beyond it. Every DemoHost is kept in one registry; finished ones are
// joined when the next starts, the rest when stop_demo_hosts() runs or the
// registry is destroyed at the end of the program.
#include "host/serve/demo_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "host/serve/poll_timeout.h"
#include "host/serve/wall_clock_start.h"
#include "line/line_hardware.h"

namespace platform {
namespace {

#ifdef MSG_NOSIGNAL
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;
#endif

constexpr std::size_t READ_CHUNK = 1024;          // bytes read from the program at once
constexpr std::size_t OUTPUT_BOUND = 256 * 1024;  // host output kept while the program does not read
constexpr std::size_t ID_LENGTH = 8;
constexpr std::size_t HANDLE_LENGTH = 12;
constexpr char FALLBACK_NAME[] = "GUEST";

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

class DemoHost {
public:
    DemoHost(int fd, const olt::HostOptions& options) : fd_(fd), host_(options) {}
    ~DemoHost() {
        stop();
        if (fd_ >= 0) ::close(fd_);
        for (int fd : wake_)
            if (fd >= 0) ::close(fd);
    }
    DemoHost(const DemoHost&) = delete;
    DemoHost& operator=(const DemoHost&) = delete;

    // Starts the thread; false when it cannot be started.
    bool start(const std::string& id, const std::string& handle) {
        if (::pipe(wake_) != 0) return false;
        for (int fd : {fd_, wake_[0], wake_[1]}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        for (int fd : {fd_, wake_[1]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        try {
            thread_ = std::thread([this, id, handle] { run(id, handle); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Ends the thread (if it still runs) and joins it.
    void stop() {
        if (!thread_.joinable()) return;
        char byte = 0;
        while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }

    bool finished() const { return finished_.load(); }

private:
    olt::Millis now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     start_)
            .count();
    }

    // Writes what it can of out; false when the program's end is gone.
    bool flush(std::string& out) {
        while (!out.empty()) {
            ssize_t n = ::send(fd_, out.data(), out.size(), SEND_FLAGS);
            if (n > 0) {
                out.erase(0, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            }
        }
        return true;
    }

    // Reads one chunk into the host; false at the end of the connection.
    bool receive(int user) {
        char bytes[READ_CHUNK];
        while (true) {
            ssize_t n = ::read(fd_, bytes, sizeof bytes);
            if (n > 0) {
                host_.receive(user, std::string_view(bytes, static_cast<std::size_t>(n)), now());
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    // Serves the program until it closes its end, its session ends (/E:
    // the line is hung up once the last output is written) or stop().
    void run(const std::string& id, const std::string& handle) {
        int user = host_.connect(id, handle, 0);
        std::string out;
        while (user >= 0) {
            olt::Millis t = now();
            host_.advance(t);
            std::string said = host_.take_output(user);
            if (out.size() + said.size() <= OUTPUT_BOUND) out += said;
            if (!flush(out)) break;
            bool ending = host_.finished(user);
            if (ending && out.empty()) break;
            short events = static_cast<short>((ending ? 0 : POLLIN) | (out.empty() ? 0 : POLLOUT));
            pollfd p[2] = {{fd_, events, 0}, {wake_[0], POLLIN, 0}};
            int ready = ::poll(p, 2, poll_timeout_until(host_.next_event(), t));
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;
            if (p[1].revents) break;
            if (ending && (p[0].revents & (POLLHUP | POLLERR))) break;
            if (!ending && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) && !receive(user)) break;
        }
        ::close(fd_);  // the program's line sees the hang-up
        fd_ = -1;
        finished_ = true;
    }

    int fd_;
    int wake_[2] = {-1, -1};
    olt::Host host_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// Every DemoHost started; those still running are stopped and joined when
// it is destroyed at the end of the program.
struct Registry {
    std::mutex lock;
    std::vector<std::unique_ptr<DemoHost>> hosts;

    // Takes the hosts out: the caller destroys (joins) them outside the lock.
    std::vector<std::unique_ptr<DemoHost>> take_all() {
        std::vector<std::unique_ptr<DemoHost>> taken;
        std::lock_guard<std::mutex> guard(lock);
        taken.swap(hosts);
        return taken;
    }
    ~Registry() { take_all(); }
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

olt::HostOptions demo_host_options() {
    olt::HostOptions options;
    std::time_t t = std::time(nullptr);
    options.seed = static_cast<uint32_t>(t) ^ static_cast<uint32_t>(::getpid());
    options.lively = true;
    options.mean_pause_ms = DEMO_MEAN_PAUSE_MS;
    set_wall_clock_start(options);
    return options;
}

std::string demo_user_id(const char* login_or_null) {
    std::string id;
    for (const char* c = login_or_null; c && *c && id.size() < ID_LENGTH; ++c) {
        if (!is_ascii_alnum(*c)) continue;
        id.push_back(*c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c);
    }
    return id.empty() ? FALLBACK_NAME : id;
}

std::string demo_user_handle(const char* login_or_null) {
    std::string handle;
    for (const char* c = login_or_null; c && *c && handle.size() < HANDLE_LENGTH; ++c) {
        if (*c > ' ' && *c <= '~') handle.push_back(*c);
    }
    return handle.empty() ? FALLBACK_NAME : handle;
}

bool start_demo_host(LineHardware& line, const olt::HostOptions& options) {
    int fd = line.take_peer_fd();
    if (fd < 0) return false;
    auto host = std::make_unique<DemoHost>(fd, options);
    const char* login = std::getenv("USER");
    if (!host->start(demo_user_id(login), demo_user_handle(login))) return false;
    std::vector<std::unique_ptr<DemoHost>> finished;  // joined on return, outside the lock
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto& h : r.hosts)
        if (h->finished()) finished.push_back(std::move(h));
    std::erase(r.hosts, nullptr);
    r.hosts.push_back(std::move(host));
    return true;
}

void stop_demo_hosts() { registry().take_all(); }

int demo_hosts_running() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    int running = 0;
    for (const auto& h : r.hosts) running += !h->finished();
    return running;
}

}  // namespace platform
