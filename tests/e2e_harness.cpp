// The end-to-end harness: lbn started through /bin/sh so that it runs in its
// own working directory, its terminal read back through libvterm, and a TCP
// peer on the loopback interface served by one thread (and one more while it
// floods). The socket calls never block for long: every one waits in poll()
// with a short timeout and looks at the stop flag again. HostPeer's thread
// sleeps in poll() on its connection and a wake-up pipe that every script
// call writes to.
#include "tests/e2e_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "host/olt_forms.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A fresh directory for one session; short, since an argument holds at most 79 bytes.
fs::path make_work_dir() {
    fs::path base = fs::temp_directory_path();
    // The directory name goes into the "/e" argument, so its length counts. A base of 40
    // characters gives 40 + 15 for "/lbn-e2e-XXXXXX" + 2 for "/e" = 57 bytes.
    if (base.string().size() > 40) base = "/tmp";
    std::string pattern = (base / "lbn-e2e-XXXXXX").string();
    // mkdtemp replaces the X's in pattern itself, so pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The shell line that enters the working directory ($1) and runs the rest.
constexpr const char* RUN_IN_DIR = "cd \"$1\" && shift && exec \"$@\"";

// Sends all bytes on a socket; false when it fails or stop is raised first.
bool send_all(int fd, std::string_view bytes, const std::atomic<bool>& stop) {
    size_t done = 0;
    while (done < bytes.size()) {
        // Looked at before every wait, so a raised stop flag is noticed within about 100 ms while
        // the socket takes nothing.
        if (stop) return false;
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, 100);
        if (r < 0 && errno != EINTR) return false;
        if (r <= 0) continue;
        // send may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a connection
        // closed by the other end into an error return instead of a SIGPIPE that would end the
        // test program.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Listens on 127.0.0.1 with an ephemeral port; the descriptor, the port in port.
int listen_loopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so tests running side by side do not collide.
    // getsockname can tell the number only after bind.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

// screen_ takes its size from options_, since the parameter has been moved from. options_ must
// therefore stay declared before screen_ in the class.
LbnSession::LbnSession(SessionOptions options)
    : options_(std::move(options)), work_dir_(make_work_dir()), screen_(options_.columns, options_.rows) {
    fs::create_directories(work_dir_ / "config" / "lbn");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program starts.
    std::ofstream(work_dir_ / "config" / "lbn" / "lbn.cfg") << options_.config;
    // The built program runs from a folder of its own, so no lbn.cfg lies
    // beside it and it reads the test's: a hard link to it, or a copy, with
    // the help file beside it as the build puts it. A program the test placed
    // itself runs where it lies.
    fs::path program = options_.binary;
#ifdef LBN_BINARY
    if (options_.binary == LBN_BINARY) {
        program = work_dir_ / "bin" / "lbn";
        fs::create_directories(program.parent_path());
        std::error_code linked;
        // With an error_code the call does not throw. A link across file systems fails, for
        // example, and the copy takes its place.
        fs::create_hard_link(options_.binary, program, linked);
        if (linked) fs::copy_file(options_.binary, program);
        // The help file the build put beside the program goes with it.
        fs::path help = fs::path(options_.binary).parent_path() / "LBN.HLP";
        if (fs::exists(help)) fs::copy_file(help, program.parent_path() / "LBN.HLP");
    }
#endif
    // After -c and the script, "sh" becomes $0, the working directory $1 and the program $2. The
    // shift drops the directory, so "$@" is the program with its arguments. exec puts the program
    // in the shell's own process, so the exit code read later is the program's and not a shell's.
    std::vector<std::string> args = {"-c", RUN_IN_DIR, "sh", work_dir_.string(), program.string()};
    if (options_.log_in_work_dir) args.push_back("/e" + work_dir_.string());
    args.insert(args.end(), options_.args.begin(), options_.args.end());
    process_ = std::make_unique<PtyProcess>(
        "/bin/sh", args,
        std::vector<std::string>{"TERM=xterm-256color", "LBN_MACHINE=" + options_.machine,
                                 "LBN_AMBIGUOUS_WIDTH=" + options_.ambiguous_width,
                                 "XDG_CONFIG_HOME=" + (work_dir_ / "config").string(),
                                 "XDG_STATE_HOME=" + (work_dir_ / "state").string(), "LBN_LINE="},
        options_.columns, options_.rows);
}

// The program has to be gone before its directory is removed, or it could still be writing there.
// The error_code keeps a failed removal from throwing out of the destructor.
LbnSession::~LbnSession() {
    process_.reset();  // ends the program if it still runs
    std::error_code ignored;
    fs::remove_all(work_dir_, ignored);
}

fs::path LbnSession::config_in_use() const { return work_dir_ / "config" / "lbn" / "lbn.cfg"; }

void LbnSession::type(std::string_view bytes) { process_->write(std::string(bytes)); }

// Only pump() feeds the screen, so no output is interpreted between the two calls, while the
// emulator and the terminal differ in size.
void LbnSession::resize(int columns, int rows) {
    screen_.resize(columns, rows);
    process_->resize(columns, rows);
}

// Moves output from the terminal to the emulator. The waiting calls and finish() all go through
// here; between them the screen stands still, whatever the program has written.
void LbnSession::pump(int timeout_ms) {
    auto deadline = Clock::now() + milliseconds(timeout_ms);
    std::string bytes = process_->read(timeout_ms);
    if (bytes.empty()) {
        // A terminal whose program has closed it reads empty at once; do not spin.
        std::this_thread::sleep_until(deadline);
        return;
    }
    output_ += bytes;
    screen_.feed(bytes);
    // What the emulator replies to the program goes back as terminal input, as with a real
    // terminal.
    std::string answers = screen_.take_answers();
    if (!answers.empty()) process_->write(answers);
}

bool LbnSession::wait_for(const std::function<bool(const VtermScreen&)>& done, milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // The condition is tested before any reading, so something already on the screen counts at
    // once, even with a timeout of zero.
    while (!done(screen_)) {
        // An ended program cannot change the screen beyond what is still buffered, so its exit
        // cuts the wait short. One last read and the condition decide.
        if (Clock::now() >= deadline || process_->wait(0) != -1) {
            pump(20);  // the last of the output
            return done(screen_);
        }
        pump(20);
    }
    return true;
}

bool LbnSession::wait_for_row(int row, std::string_view text, milliseconds timeout) {
    return wait_for([&](const VtermScreen& s) { return s.row_text(row).find(text) != std::string::npos; },
                    timeout);
}

bool LbnSession::reach_main_loop(milliseconds timeout) {
    // With last_row() at 23 this is 23 / 2 - 1 = 10, the row of the title's prompt on a terminal
    // of 25 rows.
    int banner_row = last_row() / 2 - 1;
    if (!wait_for_row(banner_row, "Hit Any Key", timeout)) return false;
    type("x");
    // The mark in column 0 of the top row appears once the main loop runs. This wait gets the full
    // timeout again, so the whole call can take twice as long.
    return wait_for([](const VtermScreen& s) { return s.cell(0, 0).ch == U'☆'; }, timeout);
}

std::vector<std::string> LbnSession::conversation() const {
    std::vector<std::string> rows;
    // Index 0 holds screen row 1, so a caller adds 1 to get back to the screen. With last_row() at
    // 23 these are rows 1 to 19.
    for (int row = 1; row <= last_row() - 4; ++row) rows.push_back(screen_.row_text(row));
    return rows;
}

int LbnSession::finish(milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // Reading goes on while waiting for the exit: a program blocked on a full terminal buffer
        // would never end.
        pump(10);
        int code = process_->wait(10);
        if (code != -1) {
            pump(50);  // what was still in the terminal's buffer
            return code;
        }
    }
    // Out of time; the program is left running, and the destructor ends it.
    return -1;
}

ScriptedPeer::ScriptedPeer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listen_fd_, 1) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, since the thread uses the listening descriptor at once.
    reader_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() {
    // Both threads use the connection's descriptor, so the flood and then the reader are joined
    // before anything is closed. A descriptor closed earlier could be reused by another part of
    // the test program.
    finish_flood(true);
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    if (conn_fd_ >= 0) ::close(conn_fd_);
    ::close(listen_fd_);
}

// Accepts the one connection, then records what arrives until it ends.
void ScriptedPeer::serve() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        // Set before connected_ is raised under the mutex, so whoever has waited for connected_
        // finds a valid descriptor here.
        conn_fd_ = fd;
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = true;
        changed_.notify_all();
        break;
    }
    char buf[4096];
    while (!stopping_ && conn_fd_ >= 0) {
        pollfd p{conn_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        ssize_t n = ::recv(conn_fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buf, static_cast<size_t>(n));
        changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // True only when the connection ended by itself or through hang_up(), not when the destructor
    // stopped the loop.
    closed_ = !stopping_;
    changed_.notify_all();
}

bool ScriptedPeer::wait_connected(milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return connected_; });
}

bool ScriptedPeer::send(std::string_view bytes) {
    if (!wait_connected()) return false;
    // A mutex of its own keeps one send whole beside the flood's lines. Holding mutex_ instead
    // would keep the reader from recording what arrives during a long send.
    std::lock_guard<std::mutex> lock(send_mutex_);
    return send_all(conn_fd_, bytes, stopping_);
}

void ScriptedPeer::start_flood(int count, std::function<std::string(int)> make_line, long bytes_per_second) {
    // The earlier flood is stopped and joined first, so the flag and the count below are reset
    // with no thread using them.
    finish_flood(true);
    flood_stop_ = false;
    flood_sent_ = 0;
    flood_ = std::thread([this, count, make_line = std::move(make_line), bytes_per_second] {
        if (!wait_connected()) return;
        auto start = Clock::now();
        for (int i = 0; i < count && !flood_stop_; ++i) {
            // At 9600 bytes per second, with 960 bytes sent, the next line is due 960 * 1000000 /
            // 9600 = 100000 microseconds after the start. A rate of 0 or less sends without
            // pauses.
            if (bytes_per_second > 0) {
                // The line leaves when the bytes before it have had their time.
                auto due = start + std::chrono::microseconds(flood_sent_ * 1000000 / bytes_per_second);
                std::unique_lock<std::mutex> lock(mutex_);
                // A sleep that finish_flood() can cut short. Other notifications on changed_ do
                // not end it, because the predicate looks only at the stop flag.
                if (changed_.wait_until(lock, due, [this] { return flood_stop_.load(); })) break;
            }
            std::string line = make_line(i);
            // Taken anew for each line, so a send() from the test can go between two lines but not
            // into one.
            std::lock_guard<std::mutex> lock(send_mutex_);
            if (!send_all(conn_fd_, line, flood_stop_)) break;
            flood_sent_ += static_cast<long>(line.size());
        }
    });
}

long ScriptedPeer::finish_flood(bool stop) {
    if (stop) {
        // The flag changes under the mutex so that the flood thread cannot test it, miss the
        // notification and then sleep on until its line is due.
        std::lock_guard<std::mutex> lock(mutex_);
        flood_stop_ = true;
        changed_.notify_all();
    }
    // With stop false this waits until the flood has run its course. The count returned covers
    // whole lines only.
    if (flood_.joinable()) flood_.join();
    return flood_sent_;
}

std::string ScriptedPeer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool ScriptedPeer::wait_received(std::string_view text, milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Searches everything since the connection began, so text that came before the call counts
    // too.
    return changed_.wait_for(lock, timeout, [&] { return received_.find(text) != std::string::npos; });
}

void ScriptedPeer::hang_up() {
    // shutdown wakes the reader with an end of stream but keeps the descriptor valid; the
    // destructor closes it after the join.
    if (conn_fd_ >= 0) ::shutdown(conn_fd_, SHUT_RDWR);
}

bool ScriptedPeer::wait_closed(milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return closed_; });
}

olt::HostOptions HostPeer::quiet() {
    olt::HostOptions options;
    // A fixed seed and start time, 21 * 60 = 1260 minutes or 21:00, do not vary from run to run.
    options.seed = 1;
    options.lively = false;
    options.start_minute_of_day = 21 * 60;
    return options;
}

HostPeer::HostPeer(const olt::HostOptions& options) : host_(options) {
    listen_fd_ = listen_loopback(port_);
    if (::pipe(wake_) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("pipe failed");
    }
    // Without blocking, wake() cannot hang on a full pipe, and the loop that empties the pipe ends
    // when nothing is left.
    for (int fd : wake_) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    server_ = std::thread([this] { serve(); });
}

HostPeer::~HostPeer() {
    stopping_ = true;
    // Gets the thread out of a poll() that could otherwise last up to a second.
    wake();
    if (server_.joinable()) server_.join();
    if (conn_fd_ >= 0) ::close(conn_fd_);
    ::close(listen_fd_);
    for (int fd : wake_) ::close(fd);
}

void HostPeer::wake() {
    {
        // Takes mutex_ itself, so callers must have released it; that is why they do their work in
        // an inner block. The count rises before the byte is written, so the thread it wakes sees
        // the new count.
        std::lock_guard<std::mutex> lock(mutex_);
        ++wakes_;
    }
    char byte = 0;
    // Only an interrupted write is repeated. When the pipe is full, the bytes already in it will
    // wake the thread.
    while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

bool HostPeer::flush_output() {
    std::string out;
    uint64_t wakes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The count and the output are taken under one lock, so the output includes the effect of
        // every script call counted. If the count is 5 here and a sixth call comes during the
        // send, flushed_ becomes 5 and the next pass serves the sixth.
        wakes = wakes_;
        out = host_.take_output(user_);
    }
    // Sent without the lock, so script calls go on while the socket is slow.
    bool ok = send_all(conn_fd_, out, stopping_);
    std::lock_guard<std::mutex> lock(mutex_);
    if (ok) sent_ += out;
    flushed_ = wakes;
    changed_.notify_all();
    return ok;
}

// Accepts the one connection and makes it a user of the host, then serves
// it until it ends: what the host says goes out, what arrives goes in.
void HostPeer::serve() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        conn_fd_ = fd;
        std::lock_guard<std::mutex> lock(mutex_);
        // user_ is set under the same lock as connected_, so a test that has seen the connection
        // also sees its user.
        user_ = host_.connect(USER_ID, USER_HANDLE, now_);
        connected_ = true;
        changed_.notify_all();
        break;
    }
    char buf[4096];
    while (!stopping_ && conn_fd_ >= 0) {
        // Flushing comes before waiting: the host's first words leave before the program has sent
        // anything, and each later pass sends what the last input or script call produced.
        if (!flush_output()) break;
        pollfd p[2] = {{conn_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, 1000) <= 0) continue;
        if (p[1].revents) {
            // Emptied before the next flush reads the count. A wake that comes later leaves a new
            // byte, so poll() returns again and no call is lost.
            while (::read(wake_[0], buf, sizeof buf) > 0) {
            }
        }
        if (!p[0].revents) continue;
        ssize_t n = ::recv(conn_fd_, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buf, static_cast<size_t>(n));
        host_.receive(user_, std::string_view(buf, static_cast<size_t>(n)), now_);
        changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Set however the loop ended, so that wait_all_sent() does not sit out its timeout on a dead
    // connection.
    ended_ = true;
    changed_.notify_all();
}

bool HostPeer::wait_connected(milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return connected_; });
}

int HostPeer::user() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return user_;
}

int HostPeer::channel() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return user_ < 0 ? 0 : host_.channel_of(user_);
}

bool HostPeer::enter(std::string_view handle) {
    bool done;
    {
        // The script calls share this shape: change the host under the lock at its current time,
        // then wake the server thread to send the result.
        std::lock_guard<std::mutex> lock(mutex_);
        done = host_.member_enter(handle, now_);
    }
    wake();
    return done;
}

bool HostPeer::leave(std::string_view handle) {
    bool done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done = host_.member_leave(handle, now_);
    }
    wake();
    return done;
}

bool HostPeer::speak(std::string_view handle, std::string_view text) {
    bool done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done = host_.member_speak(handle, text, now_);
    }
    wake();
    return done;
}

bool HostPeer::message(std::string_view handle, std::string_view text) {
    bool done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The message goes to the connected program, so before there is a user the call gives
        // false without asking the host.
        done = user_ >= 0 && host_.member_message(handle, user_, text, now_);
    }
    wake();
    return done;
}

bool HostPeer::move(std::string_view handle, int channel) {
    bool done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done = host_.member_move(handle, channel, now_);
    }
    wake();
    return done;
}

int HostPeer::join(std::string_view id, std::string_view handle) {
    int other;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int channel = user_ < 0 ? 0 : host_.channel_of(user_);
        // The second user exists only inside the host, without a socket. It needs the program to
        // be in a channel already; otherwise the result is -1.
        other = channel == 0 ? -1 : host_.connect(id, handle, now_);
        if (other >= 0) {
            host_.receive(other, "N\r" + olt::channel_field(channel) + "\r", now_);
            // Nobody reads this user's output, so it is taken and dropped.
            host_.take_output(other);
        }
    }
    wake();
    return other;
}

bool HostPeer::say_as(int other, std::string_view text) {
    bool done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The program's own user is refused, since dropping the output below would take away text
        // meant for its socket.
        done = other != user_ && host_.channel_of(other) != 0;
        if (done) {
            host_.receive(other, std::string(text) + "\r", now_);
            host_.take_output(other);
        }
    }
    wake();
    return done;
}

void HostPeer::advance_ms(olt::Millis n) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The host's clock moves by these steps and not with real time, so a test decides when
        // timed events fall due.
        now_ += n;
        host_.advance(now_);
    }
    wake();
}

std::string HostPeer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::string HostPeer::sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

bool HostPeer::wait_received(std::string_view text, milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.find(text) != std::string::npos; });
}

bool HostPeer::wait_ended(milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return ended_; });
}

bool HostPeer::wait_in_channel(milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return user_ >= 0 && host_.channel_of(user_) != 0; });
}

bool HostPeer::wait_all_sent(milliseconds timeout) {
    // Raises the count first, so the target below is at least this call's own number. From 7 it
    // becomes 8, and only a flush that began after that satisfies the wait.
    wake();
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t target = wakes_;
    changed_.wait_for(lock, timeout, [&] { return flushed_ >= target || ended_; });
    // Tested again because the wait also ends on ended_ or at the timeout.
    return flushed_ >= target;
}
