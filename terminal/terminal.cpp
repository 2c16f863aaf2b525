// The user's terminal, taken for the machine's screen and always given back.
//
// What the terminal was (its termios settings, its normal screen) is saved in
// one record before anything changes, together with the bytes and settings
// that put it back. While taken, the terminal marks pasted text (bracketed
// paste), so that a paste is told apart from keys. Putting it back uses only write() and tcsetattr(), so the
// same code serves close(), the end of the program (atexit) and the signals
// that end it (SIGTERM, SIGHUP, SIGINT, SIGQUIT and the crash signals), which
// are then raised again with the action they had before. Raw mode has no
// echo, no line editing, no signals from keys, no flow control, no CR/LF
// translation in either direction (Enter reads as CR, as on the DOS console)
// and no output processing. Input is never read with a blocking call: poll()
// says a byte is there before read() takes it, so no flag on the shared
// descriptor needs changing.
#include "terminal/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "charset/encoding.h"
#include "platform/platform.h"

namespace platform {
namespace {

// The alternate screen and bracketed paste; back: paste mode, colours, cursor, normal screen.
constexpr char ENTER[] = "\x1b[?1049h\x1b[?2004h";
constexpr char LEAVE[] = "\x1b[?2004l\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char CLEAR[] = "\x1b[H\x1b[2J";

// The signals after which the terminal is put back before they take effect.
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
constexpr int SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];

// The terminal as found and as taken; read by the signal handlers.
struct TakenTerminal {
    volatile sig_atomic_t taken = 0;    // the terminal is in raw mode on the alternate screen
    volatile sig_atomic_t repaint = 0;  // resized or taken again since the last take_repaint
    int in_fd = -1;
    int out_fd = -1;
    bool has_termios = false;
    termios saved{};
    termios raw{};
    struct sigaction previous[SIGNAL_COUNT] = {};
    bool installed[SIGNAL_COUNT] = {};
    struct sigaction previous_winch = {};
};
TakenTerminal taken_terminal;

// Writes all of bytes, retrying when interrupted (async-signal-safe).
void write_fully(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) > 0) continue;
        }
        if (n <= 0) return;  // the terminal is gone
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Puts the terminal back as it was found (async-signal-safe).
void leave_terminal() {
    if (!taken_terminal.taken) return;
    taken_terminal.taken = 0;
    write_fully(taken_terminal.out_fd, LEAVE, sizeof LEAVE - 1);
    if (taken_terminal.has_termios) tcsetattr(taken_terminal.in_fd, TCSANOW, &taken_terminal.saved);
}

// Switches the terminal to raw mode and the alternate screen.
void enter_terminal() {
    if (taken_terminal.has_termios) tcsetattr(taken_terminal.in_fd, TCSANOW, &taken_terminal.raw);
    write_fully(taken_terminal.out_fd, ENTER, sizeof ENTER - 1);
    taken_terminal.taken = 1;
}

// The raw mode made from the settings found.
termios raw_mode(const termios& saved) {
    termios raw = saved;
    raw.c_iflag &=
        static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF));
    raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    raw.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Puts the terminal back, then lets the signal take the action it had before.
void on_ending_signal(int sig) {
    int saved_errno = errno;
    leave_terminal();
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        if (ENDING_SIGNALS[i] == sig) sigaction(sig, &taken_terminal.previous[i], nullptr);
    }
    raise(sig);  // delivered as soon as this handler returns
    errno = saved_errno;
}

// Notes that the terminal changed size.
void on_resize(int) { taken_terminal.repaint = 1; }

// Points a signal at handler, keeping the action it had in *previous.
void set_handler(int sig, void (*handler)(int), struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, previous);
}

// Installs the handlers; a signal that was ignored stays ignored.
void install_handlers() {
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        struct sigaction current {};
        sigaction(ENDING_SIGNALS[i], nullptr, &current);
        taken_terminal.installed[i] = current.sa_handler != SIG_IGN;
        if (taken_terminal.installed[i])
            set_handler(ENDING_SIGNALS[i], on_ending_signal, &taken_terminal.previous[i]);
    }
    set_handler(SIGWINCH, on_resize, &taken_terminal.previous_winch);
}

// Puts back the actions the handlers replaced, unless the program set another since.
void remove_handlers() {
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        if (!taken_terminal.installed[i]) continue;
        struct sigaction current {};
        sigaction(ENDING_SIGNALS[i], nullptr, &current);
        if (current.sa_handler == on_ending_signal)
            sigaction(ENDING_SIGNALS[i], &taken_terminal.previous[i], nullptr);
        taken_terminal.installed[i] = false;
    }
    sigaction(SIGWINCH, &taken_terminal.previous_winch, nullptr);
}

// Registers the end-of-program restore once.
void restore_at_exit() {
    static bool registered = false;
    if (!registered) std::atexit(leave_terminal);
    registered = true;
}

// Milliseconds on a clock that only moves forward.
long long monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A positive decimal count from an environment variable, or fallback.
int positive_or(const char* value, int fallback) {
    if (!value || !*value) return fallback;
    char* end = nullptr;
    long n = std::strtol(value, &end, 10);
    return *end == '\0' && n > 0 && n < 10000 ? static_cast<int>(n) : fallback;
}

// How long the terminal has to answer the width probe.
constexpr int PROBE_TIMEOUT_MS = 300;

}  // namespace

TerminalSize size_from_env(const char* lines, const char* columns) {
    return {positive_or(columns, 80), positive_or(lines, 25)};
}

void require_minimum_size(TerminalSize size, TerminalSize minimum) {
    if (size.columns >= minimum.columns && size.rows >= minimum.rows) return;
    std::string message = "lbn needs a terminal of at least " + std::to_string(minimum.columns) +
                          " columns and " + std::to_string(minimum.rows) + " rows (this one is " +
                          std::to_string(size.columns) + " x " + std::to_string(size.rows) + ").\n";
    console_write(Stream::err, message);
    exit_program(1);
}

void require_full_screen_terminal(const char* term, bool output_is_terminal) {
    const char* why = !output_is_terminal                ? "standard output is not a terminal"
                      : !term || !*term                  ? "TERM is not set"
                      : std::string_view(term) == "dumb" ? "TERM is dumb"
                                                         : nullptr;
    if (!why) return;
    console_write(Stream::err, std::string("lbn needs a full-screen terminal (") + why + ").\n");
    exit_program(1);
}

int ambiguous_width_from_env(const char* value) {
    if (!value) return 0;
    std::string_view v = value;
    return v == "1" ? 1 : v == "2" ? 2 : 0;
}

std::string width_probe(const char* codeset) {
    std::string star;
    if (!append_in_codeset(star, U'☆', codeset)) return {};
    return "\x1b[2;1H" + star + "\x1b[6n";
}

// True while pending_ is the start of "\e[2;<digits>R" (at most 4 digits).
bool WidthProbeReader::could_be_answer() const {
    constexpr std::string_view head = "\x1b[2;";
    std::string_view p = pending_;
    if (p.size() <= head.size()) return head.substr(0, p.size()) == p;
    if (p.substr(0, head.size()) != head) return false;
    std::string_view rest = p.substr(head.size());
    bool ends = rest.back() == 'R';
    std::string_view digits = ends ? rest.substr(0, rest.size() - 1) : rest;
    if (digits.size() > 4 || (ends && digits.empty())) return false;
    return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// Takes one byte: part of the answer, or a byte for the console input.
void WidthProbeReader::take(char byte) {
    if (answered_ || (pending_.empty() && byte != '\x1b')) {
        kept_ += byte;
        return;
    }
    pending_ += byte;
    if (!could_be_answer()) {
        pending_.pop_back();
        kept_ += pending_;
        pending_.clear();
        take(byte);  // it may begin the answer itself
        return;
    }
    if (byte != 'R') return;
    int column = std::atoi(pending_.c_str() + 4);
    width_ = column == 3 ? 2 : 1;
    answered_ = true;
    pending_.clear();
}

bool WidthProbeReader::feed(std::string_view bytes) {
    for (char b : bytes) take(b);
    return answered_;
}

void WidthProbeReader::finish() {
    kept_ += pending_;
    pending_.clear();
}

TerminalSession::TerminalSession(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}

TerminalSession::~TerminalSession() { close(); }

// The terminal's size, or LINES x COLUMNS when the terminal tells none.
TerminalSize TerminalSession::current_size() const {
    winsize ws{};
    if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) return {ws.ws_col, ws.ws_row};
    return size_from_env(std::getenv("LINES"), std::getenv("COLUMNS"));
}

bool TerminalSession::output_is_terminal() const { return isatty(out_fd_) == 1; }

void TerminalSession::open(TerminalSize minimum) {
    if (open_) return;
    bool again = opened_before_;
    if (!again) {
        size_ = current_size();
        require_minimum_size(size_, minimum);
    }
    taken_terminal.in_fd = in_fd_;
    taken_terminal.out_fd = out_fd_;
    taken_terminal.has_termios = isatty(in_fd_) && tcgetattr(in_fd_, &taken_terminal.saved) == 0;
    if (taken_terminal.has_termios) taken_terminal.raw = raw_mode(taken_terminal.saved);
    taken_terminal.repaint = again ? 1 : 0;
    restore_at_exit();
    install_handlers();
    enter_terminal();
    open_ = true;
    opened_before_ = true;
    suspended_ = false;
    if (!again) ambiguous_width_ = probe_ambiguous_width();
    write(CLEAR);
}

void TerminalSession::close() {
    if (!open_) return;
    leave_terminal();
    remove_handlers();
    open_ = false;
    suspended_ = false;
}

void TerminalSession::suspend() {
    if (!open_ || suspended_) return;
    leave_terminal();
    suspended_ = true;
}

void TerminalSession::resume() {
    if (!open_ || !suspended_) return;
    enter_terminal();
    suspended_ = false;
    taken_terminal.repaint = 1;
}

// The ambiguous width from LBN_AMBIGUOUS_WIDTH, else from the terminal's
// answer to the width probe; what else arrives meanwhile is kept as input.
int TerminalSession::probe_ambiguous_width() {
    if (int width = ambiguous_width_from_env(std::getenv("LBN_AMBIGUOUS_WIDTH"))) return width;
    std::string probe = width_probe(locale_codeset());
    if (!isatty(in_fd_) || !isatty(out_fd_) || probe.empty()) return 1;
    write(probe);
    WidthProbeReader reader;
    long long deadline = monotonic_ms() + PROBE_TIMEOUT_MS;
    char buf[256];
    while (!reader.answered()) {
        long long left = deadline - monotonic_ms();
        if (left <= 0) break;
        pollfd p{in_fd_, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = ::read(in_fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reader.feed({buf, static_cast<std::size_t>(n)});
    }
    reader.finish();
    input_.append(reader.kept());
    return reader.width();
}

void TerminalSession::write(std::string_view bytes) { write_fully(out_fd_, bytes.data(), bytes.size()); }

// Reads what is waiting on the input into the queue, waiting up to
// timeout_ms for it; false when nothing came.
bool TerminalSession::fill(int timeout_ms) {
    pollfd p{in_fd_, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r <= 0) return false;  // timeout, or interrupted by a signal
    if (p.revents & POLLNVAL) {
        ended_ = true;
        return false;
    }
    char buf[4096];
    ssize_t n = ::read(in_fd_, buf, sizeof buf);
    if (n > 0) {
        if (input_pos_ == input_.size()) {
            input_.clear();
            input_pos_ = 0;
        }
        input_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
    return false;
}

int TerminalSession::read_byte() {
    if (input_pos_ == input_.size() && (ended_ || !fill(0))) return -1;
    return static_cast<unsigned char>(input_[input_pos_++]);
}

std::string TerminalSession::take_read() {
    if (input_pos_ == input_.size() && (ended_ || !fill(0))) return {};
    std::string bytes = input_.substr(input_pos_);
    input_pos_ = input_.size();
    return bytes;
}

bool TerminalSession::wait_input(int timeout_ms) {
    if (input_pos_ < input_.size()) return true;
    return !ended_ && fill(timeout_ms);
}

WaitEnd TerminalSession::wait_input_or(int other_fd, int timeout_ms) {
    if (input_pos_ < input_.size()) return WaitEnd::typed;
    pollfd p[2] = {{ended_ ? -1 : in_fd_, POLLIN, 0}, {other_fd, POLLIN, 0}};
    int r = ::poll(p, 2, timeout_ms);
    if (r < 0) return WaitEnd::signal;
    if (r == 0) return WaitEnd::time;
    if (p[1].revents) return WaitEnd::other;
    fill(0);  // the input is readable, or ended
    return WaitEnd::typed;
}

bool TerminalSession::take_repaint() {
    if (!taken_terminal.repaint) return false;
    taken_terminal.repaint = 0;
    return true;
}

}  // namespace platform
