// The host machine: POSIX implementations of the platform interfaces.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "charset/encoding.h"
#include "host/serve/demo_line.h"
#include "line/line_hardware.h"
#include "line/line_open.h"
#include "machine/console_stream.h"
#include "machine/host_screen.h"
#include "platform/platform.h"
#include "posix/host_child.h"
#include "posix/host_files.h"
#include "posix/host_interval_timer.h"

namespace platform {
namespace {

// Ends the program as a hang-up does once the terminal's input has ended.
void end_if_terminal_gone(HostScreen& screen = host_screen());

// Milliseconds until the wall clock's next second begins (1..1001).
int ms_to_next_second() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return 1000 - static_cast<int>(t.tv_nsec / 1000000) + 1;
}

class HostClock final : public Clock {
public:
    // The pump reads the clock on every step, so the local time is worked
    // out again only once the wall clock has reached another second. It is
    // read from the same clock as the idle wait's deadline: time() may lag it
    // by a few milliseconds, so a wait that ends just after a new second
    // would still find the old one and sleep a whole second more.
    DateTime now() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_sec == local_second_) return local_;
        std::time_t t = now.tv_sec;
        std::tm tm{};
        localtime_r(&t, &tm);
        local_second_ = now.tv_sec;
        local_ = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
        return local_;
    }
    void pause(long units) override {
        if (Screen* screen = current().screen) screen->present();
        if (units <= 0) return;
        long long ns = static_cast<long long>(units) * PAUSE_UNIT_NS;
        timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    }
    void idle_prepare() override {
        if (LineHardware* line = idle_line()) line->clear_received();
    }
    void idle_wait(bool fast_mode, bool wake_on_key) override {
        int timeout = ms_to_next_second();
        if (fast_mode && timeout > 100) timeout = 100;
        LineHardware* line = idle_line();
        int line_fd = line ? line->received_fd() : -1;
        if (host_screen().is_open()) {
            host_screen().idle_wait(line_fd, timeout, wake_on_key);
            end_if_terminal_gone();
        } else {
            pollfd p{line_fd, POLLIN, 0};
            while (::poll(&p, line_fd >= 0 ? 1 : 0, timeout) < 0 && errno == EINTR) {
            }
        }
    }

private:
    // One pause unit. The opening animation (about 390000 units on an
    // 80 x 25 screen) then takes about 1.2 seconds.
    static constexpr long long PAUSE_UNIT_NS = 3000;

    std::time_t local_second_ = -1;  // the second local_ was worked out for
    DateTime local_;
};

// The terminal's character set from the locale; UTF-8 when the locale names
// none but ASCII (the C locale of most terminals that are really UTF-8).
const char* terminal_codeset() {
    static const char* codeset = [] {
        std::setlocale(LC_CTYPE, "");
        const char* cs = nl_langinfo(CODESET);
        if (!cs || !*cs || !std::strcmp(cs, "ANSI_X3.4-1968") || !std::strcmp(cs, "ASCII")) return "UTF-8";
        iconv_t cd = iconv_open(cs, "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1)) return "UTF-8";
        iconv_close(cd);
        return cs;
    }();
    return codeset;
}

// Shift-JIS to the terminal's encoding.
std::string to_terminal(std::string_view sjis) {
    std::string utf8 = sjis_to_utf8(sjis);
    const char* cs = terminal_codeset();
    if (!std::strcmp(cs, "UTF-8") || !std::strcmp(cs, "utf8")) return utf8;
    static iconv_t cd = iconv_open((std::string(cs) + "//TRANSLIT").c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out(utf8.size() * 2 + 16, '\0');
    char* ip = utf8.data();
    size_t il = utf8.size();
    char* op = out.data();
    size_t ol = out.size();
    while (il > 0 && iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
        if (errno != EILSEQ || ol == 0) break;
        ++ip, --il;  // a character the terminal cannot show
        *op++ = '?', --ol;
    }
    out.resize(out.size() - ol);
    return out;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the terminal is gone; nothing more can be shown
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// The console streams: into the machine's cells while the screen is open,
// else translated for the terminal.
class HostConsoleOutput final : public ConsoleOutput {
public:
    void write(Stream stream, std::string_view sjis) override {
        if (host_screen().is_open()) {
            host_screen().console_write(sjis);
            return;
        }
        auto& t = stream == Stream::out ? out_ : err_;
        write_all(stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO, t.translate(sjis));
    }
    // Puts the colours back when the program changed them.
    void reset() {
        if (out_.colours_changed() || err_.colours_changed()) write_all(STDERR_FILENO, "\x1b[0m");
    }

private:
    ConsoleTranslator out_{to_terminal};
    ConsoleTranslator err_{to_terminal};
};

// Standard input, read a byte at a time without echo. While the screen is
// open the keys come from its terminal session (in raw mode all along);
// otherwise, on a terminal, line editing and echo are switched off only
// while a byte is being read.
class HostConsoleInput final : public ConsoleInput {
public:
    int poll() override {
        HostScreen& screen = host_screen();  // asked for every received byte while keys are read
        if (screen.is_open()) {
            int b = screen.poll_input();
            if (b < 0) end_if_terminal_gone(screen);
            return b;
        }
        if (ended_) return -1;
        RawMode raw;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return -1;
        unsigned char b;
        ssize_t n = ::read(STDIN_FILENO, &b, 1);
        if (n == 1) return b;
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
        return -1;
    }
    bool wait_ready() override {
        if (host_screen().is_open()) {
            bool ready = host_screen().wait_input();
            if (!ready) end_if_terminal_gone();
            return ready;
        }
        if (ended_) return false;
        RawMode raw;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        for (;;) {
            int r = ::poll(&p, 1, -1);
            if (r > 0) {
                if (p.revents & (POLLERR | POLLNVAL)) ended_ = true;
                return !ended_;
            }
            if (r < 0 && errno != EINTR) {
                ended_ = true;
                return false;
            }
        }
    }
    bool ready() override {
        if (host_screen().is_open()) {
            bool ready = host_screen().input_ready();
            if (!ready) end_if_terminal_gone();
            return ready;
        }
        if (ended_) return false;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    }
    // Only the screen's terminal marks pastes and reads keys ahead.
    bool pasted() override { return host_screen().is_open() && host_screen().input_pasted(); }
    void keep_rest_of_read() override {
        if (host_screen().is_open()) host_screen().keep_rest_of_read();
    }
    void discard_typed() override {
        if (host_screen().is_open()) {
            host_screen().discard_typed();
            return;
        }
        while (poll() >= 0) {
        }
    }

private:
    struct RawMode {
        termios saved{};
        bool active = false;
        RawMode() {
            if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
            termios raw = saved;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        }
        ~RawMode() {
            if (active) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        }
        RawMode(const RawMode&) = delete;
        RawMode& operator=(const RawMode&) = delete;
    };
    bool ended_ = false;
};

HostConsoleOutput host_console_output;

class HostProcess final : public Process {
public:
    [[noreturn]] void exit(int code) override {
        run_end_actions();
        host_screen().close();
        host_console_output.reset();
        std::exit(code);
    }
    // Ends the program as SIGHUP does, but in order: the end-of-program
    // actions (the log closed, so flushed, and the line), the terminal put
    // back, then SIGHUP's own action, so that the parent sees the same end
    // (exit code 128 + SIGHUP where the signal is ignored).
    [[noreturn]] void hang_up() {
        run_end_actions();
        host_screen().close();
        host_console_output.reset();
        struct sigaction current {};
        sigaction(SIGHUP, nullptr, &current);
        if (current.sa_handler != SIG_IGN) {
            ::signal(SIGHUP, SIG_DFL);
            sigset_t hup;
            sigemptyset(&hup);
            sigaddset(&hup, SIGHUP);
            pthread_sigmask(SIG_UNBLOCK, &hup, nullptr);
            ::raise(SIGHUP);
        }
        std::_Exit(128 + SIGHUP);
    }
    void ignore_interrupt() override { ::signal(SIGINT, SIG_IGN); }
    void at_exit(void (*action)()) override {
        for (auto a : end_actions_)
            if (a == action) return;
        end_actions_.push_back(action);
    }
    bool run(std::string_view command) override { return run_interpreter(command); }

private:
    std::vector<void (*)()> end_actions_;

    // Each action once, the last registered first; one that ends the program
    // itself does not run the others again.
    void run_end_actions() {
        while (!end_actions_.empty()) {
            void (*action)() = end_actions_.back();
            end_actions_.pop_back();
            action();
        }
    }
};

class HostLines final : public Lines {
public:
    std::unique_ptr<SerialHardware> open(const std::string& name, long speed, std::string& error) override {
        OpenedLine line = open_line(name, speed);
        if (line.hardware && name == "demo" && !start_demo_host(*line.hardware)) {
            line = {nullptr, "demo: the simulated host cannot be started"};
        }
        error = line.error;
        return std::move(line.hardware);
    }
    std::string name(const char* argument_or_null) override { return line_name(argument_or_null); }
    bool is_connection(const std::string& name) override { return is_connection_line(name); }
};

HostClock host_clock;
HostLines host_lines;
HostConsoleInput host_console_input;
HostProcess host_process;
HostFiles host_files;

void end_if_terminal_gone(HostScreen& screen) {
    if (screen.input_gone()) host_process.hang_up();
}

}  // namespace

Platform host() {
    return {&host_clock, &host_console_output, &host_console_input,    &host_process,
            &host_files, &host_screen(),       &host_interval_timer(), &host_lines};
}

}  // namespace platform
