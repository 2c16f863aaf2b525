// The host's Screen: the machine chosen by LBN_MACHINE, drawn in the user's
// terminal.
//
// The machine's cells are the truth; the terminal shows them through the
// renderer, one write per frame. A frame is drawn at once when the program is
// about to wait (present) and after a key was handled, and at most every
// ~16 ms while output streams in (present_if_due), never once per byte, so
// a key's echo never waits for a burst's next frame. A resized terminal keeps the
// geometry read at start and is drawn whole at the next frame; while it is
// smaller than the machine's screen it shows only a one-line notice of both
// sizes, the machine running on underneath, and it is drawn whole again once
// the screen fits. While the screen is open, console text lands in the
// machine's cells and keys come from the terminal session's queue, each read
// from the terminal decoded on its own so that the keys typed ahead can be
// told by the read they came in. The idle wait reads what is typed into that
// queue as it arrives; only a caller that reads keys is woken by them. Asking
// for a key looks at the terminal at most every 100 microseconds, so a burst
// from the line costs no system call per received run for the keys, and a
// key typed during one waits no more than that to be read. Going idle draws
// what changed at once, unless a frame went out less than a frame's interval
// ago: then the wait ends when the frame is due and draws it. A lone line is
// shown as it comes; a flood the program keeps up with is drawn at the frame
// rate, not once for every run it goes idle after.
#include "machine/host_screen.h"

#include <time.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include "charset/encoding.h"

namespace platform {
namespace {

// How long a change waits to be drawn while output streams in, and the least
// time between two frames drawn on going idle.
constexpr long long FRAME_INTERVAL_MS = 16;

// How often asking for a key looks at the terminal, in microseconds.
constexpr long long KEY_LOOK_INTERVAL_US = 100;

// Cleared before a full repaint, for what lies outside the machine's screen.
constexpr std::string_view CLEAR_ALL = "\x1b[0m\x1b[2J";

// The whole terminal blank but for the notice that it is too small for the
// machine's screen, cut to the terminal's width so that it never wraps.
std::string too_small_notice(const DisplayFrame& screen, TerminalSize terminal) {
    std::string text = "lbn needs " + std::to_string(screen.columns) + " x " + std::to_string(screen.rows) +
                       "; the terminal is " + std::to_string(terminal.columns) + " x " +
                       std::to_string(terminal.rows);
    if (text.size() > static_cast<std::size_t>(terminal.columns))
        text.resize(static_cast<std::size_t>(terminal.columns));
    return "\x1b[0m\x1b[?25l\x1b[2J\x1b[H" + text;
}

// Microseconds, and milliseconds, on a clock that only moves forward.
long long monotonic_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}
long long monotonic_ms() { return monotonic_us() / 1000; }

// The values LBN_MACHINE takes, as its error message lists them.
constexpr const char* MACHINE_NAMES[] = {"dosv", "dosv-english", "pc98", "pc98-hires", "pc98-relocated"};

}  // namespace

MachineKind machine_from_env(const char* value) {
    if (!value || !*value) return MachineKind::dosv;
    if (std::optional<MachineKind> kind = machine_kind_from_name(value)) return *kind;
    std::string message = "LBN_MACHINE=" + host_to_sjis(value) + " is not a machine; use ";
    for (std::size_t i = 0; i < std::size(MACHINE_NAMES); ++i) {
        if (i > 0) message += i + 1 == std::size(MACHINE_NAMES) ? " or " : ", ";
        message += MACHINE_NAMES[i];
    }
    console_write(Stream::err, message + ".\n");
    exit_program(1);
}

HostScreen::HostScreen() = default;

HostScreen::~HostScreen() { close(); }

Bios& HostScreen::open() {
    if (machine_ && session_.is_open()) return *machine_;
    MachineKind kind = machine_ ? machine_->kind() : machine_from_env(std::getenv("LBN_MACHINE"));
    require_full_screen_terminal(std::getenv("TERM"), session_.output_is_terminal());
    session_.open(minimum_terminal(kind));
    terminal_ = session_.size();
    renderer_.set_ambiguous_width(session_.ambiguous_width());
    renderer_.set_codeset(locale_codeset());
    if (!machine_)
        machine_ = std::make_unique<HostMachine>(kind, session_.size().columns, session_.size().rows);
    if (!keyboard_) {
        MachineKind played = machine_->kind();
        if (played == MachineKind::dosv || played == MachineKind::dosv_english) {
            keyboard_ = std::make_unique<ConsoleKeyboard>();
        } else {
            // a PC-98 console's keys send what its installed function-key table defines
            HostMachine* machine = machine_.get();
            keyboard_ = std::make_unique<ConsoleKeyboard>(
                [machine](const DecodedKey& key) { return machine->function_key_bytes(key); });
        }
        keyboard_->set_codeset(locale_codeset());
    }
    return *machine_;
}

void HostScreen::present() {
    if (!is_open() || session_.is_suspended()) return;
    bool repaint = session_.take_repaint();
    if (repaint) terminal_ = session_.current_size();
    bool first = frame_.columns == 0;
    if (!repaint && !first && !too_small_ && !machine_->changed()) return;
    pending_since_ms_ = -1;
    drawn_ms_ = monotonic_ms();
    machine_->frame(frame_);
    if (terminal_.columns < frame_.columns || terminal_.rows < frame_.rows) {
        if (repaint || !too_small_) session_.write(too_small_notice(frame_, terminal_));
        too_small_ = true;
        return;
    }
    if (too_small_) repaint = true;
    too_small_ = false;
    if (!repaint) {
        session_.write(renderer_.render(frame_));
        return;
    }
    renderer_.invalidate();
    std::string bytes(CLEAR_ALL);
    bytes += renderer_.render(frame_);
    session_.write(bytes);
}

void HostScreen::present_if_due() {
    if (!is_open() || !machine_->changed()) return;
    if (key_taken_) {
        draw_key_changes();
        return;
    }
    long long now = monotonic_ms();
    if (pending_since_ms_ < 0) pending_since_ms_ = now;
    if (now - pending_since_ms_ >= FRAME_INTERVAL_MS) present();
}

void HostScreen::close() {
    session_.close();
    pending_since_ms_ = -1;
}

void HostScreen::hand_back() { session_.suspend(); }

void HostScreen::take_back() {
    session_.resume();
    present();
}

void HostScreen::console_write(std::string_view sjis) {
    bool bell = false;
    machine_->console_write(sjis, &bell);
    if (bell) session_.write("\a");
    present_if_due();
}

void HostScreen::take_typed() {
    long long now = monotonic_ms();
    for (std::string read; !(read = session_.take_read()).empty();) keyboard_->feed(read, now);
    keyboard_->flush(now);
}

int HostScreen::escape_wait_ms() {
    std::optional<int64_t> deadline = keyboard_->pending_deadline();
    if (!deadline) return -1;
    long long left = *deadline - monotonic_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Looks at the terminal for new keys at most every KEY_LOOK_INTERVAL_US: the
// loops that read keys ask for one after every received run.
void HostScreen::take_typed_if_due() {
    long long now = monotonic_us();
    if (now - looked_us_ < KEY_LOOK_INTERVAL_US) return;
    looked_us_ = now;
    take_typed();
}

int HostScreen::frame_wait_ms() {
    if (!is_open() || session_.is_suspended() || !machine_->changed()) return -1;
    long long left = drawn_ms_ + FRAME_INTERVAL_MS - monotonic_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

void HostScreen::draw_when_due() {
    if (frame_wait_ms() == 0) present();
}

int HostScreen::poll_input() {
    if (!keyboard_) return session_.read_byte();
    draw_key_changes();
    if (keyboard_->empty()) take_typed_if_due();
    uint8_t modifiers = 0;
    int b = keyboard_->next(&modifiers);
    if (b >= 0) {
        machine_->set_shift_state(modifiers);
        key_taken_ = true;
    }
    return b;
}

// What a key changed is drawn at once, not at the next frame: the key has
// been handled by the time the next one is asked for or the line's next
// change comes.
void HostScreen::draw_key_changes() {
    if (!key_taken_) return;
    key_taken_ = false;
    present();
}

bool HostScreen::input_ready() {
    if (!keyboard_) return false;
    if (keyboard_->empty()) take_typed_if_due();
    return !keyboard_->empty();
}

void HostScreen::keep_rest_of_read() {
    if (keyboard_) keyboard_->keep_rest_of_read();
}

void HostScreen::discard_typed() {
    if (!keyboard_) return;
    take_typed();
    keyboard_->discard_typed();
}

bool HostScreen::wait_input() {
    for (;;) {
        present();
        if (keyboard_ && !keyboard_->empty()) return true;
        int wait = keyboard_ ? escape_wait_ms() : -1;
        bool typed = session_.wait_input(wait);
        if (keyboard_) take_typed();
        if (keyboard_ && !keyboard_->empty()) return true;
        if (!typed && session_.input_ended() && escape_wait_ms() < 0) return false;
        if (!keyboard_ && typed) return true;
    }
}

bool HostScreen::input_gone() const {
    if (!is_open() || session_.is_suspended() || !session_.input_ended()) return false;
    return !keyboard_ || (keyboard_->empty() && !keyboard_->pending_deadline());
}

void HostScreen::idle_wait(int other_fd, int timeout_ms, bool wake_on_key) {
    if (!keyboard_) {
        present();
        return;
    }
    draw_when_due();
    long long deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        take_typed();
        if (wake_on_key && !keyboard_->empty()) return;
        long long left = deadline - monotonic_ms();
        int wait = left > 0 ? static_cast<int>(left) : 0;
        int escape = escape_wait_ms();  // a held ESC is decided on time either way
        if (escape >= 0 && escape < wait) wait = escape;
        int frame = frame_wait_ms();
        if (frame >= 0 && frame < wait) wait = frame;
        WaitEnd end = session_.wait_input_or(other_fd, wait);
        draw_when_due();
        if (end == WaitEnd::other || end == WaitEnd::signal) return;
        if (end == WaitEnd::time && monotonic_ms() >= deadline) {
            take_typed();
            return;
        }
    }
}

HostScreen& host_screen() {
    static HostScreen screen;
    return screen;
}

}  // namespace platform
