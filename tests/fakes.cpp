/*
 * Puts the in-memory fakes behind the platform interfaces and carries out their longer operations.
 * A FakeMachine installs its fakes on construction, and both its constructor and its destructor
 * clear the logic's global state. Files opened through FakeFiles write straight back into its
 * maps, so a test sees each write at once and must keep the FakeFiles alive while a file is open.
 */
#include "tests/fakes.h"

#include "automation/chat_watchers.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "core/reset_all.h"
#include "receive/line_ring.h"
#include "receive/timers.h"
#include "views/title_clocks.h"

FakeMachine::FakeMachine()
    : previous_(
          platform::install({&clock, &console, &input, &process, &files, &screen, &interval_timer, &lines})) {
    reset();
}

// The fakes are assigned in place, so the pointers handed to install stay valid. The new
// FakeScreen has a null bios, which is why it is pointed at screen_machine afterwards.
void FakeMachine::reset() {
    reset_all();
    clock = FakeClock{};
    console = FakeConsoleOutput{};
    input = FakeConsoleInput{};
    process = FakeProcess{};
    files = FakeFiles{};
    screen = FakeScreen{};
    lines = FakeLines{};
    interval_timer = FakeIntervalTimer{};
    screen.bios = &screen_machine;
    register_setting_switches();
    register_title_clocks();
}

FakeMachine::~FakeMachine() {
    // The logic is reset while the fakes are still installed; only then does the earlier platform
    // return.
    reset_all();
    platform::install(previous_);
}

void build_world(platform::Bios& bios, int ring_lines) {
    detect_machine(bios);
    set_term_margins(conversation_window, timer_state.status_row + 1, 4);
    build_line_ring(ring_lines);
}

namespace {

// Appends into the fake file system's map; a locked file lets its lock go
// when it is closed.
class FakeOutputFile final : public platform::OutputFile {
public:
    FakeOutputFile(FakeFiles& files, std::string path, bool locked = false)
        : files_(files), path_(std::move(path)), locked_(locked) {}
    ~FakeOutputFile() override {
        if (locked_) files_.locked.erase(path_);
    }
    FakeOutputFile(const FakeOutputFile&) = delete;
    FakeOutputFile& operator=(const FakeOutputFile&) = delete;
    bool write(std::string_view bytes) override {
        if (!take_more()) return false;
        files_.files[path_].append(bytes);
        return true;
    }
    bool flush() override {
        ++files_.flushes;
        return take_more();
    }
    std::string error() const override { return error_; }

private:
    // False once the path's file system has been full.
    bool take_more() {
        // The first failure is kept in error_, so later writes fail even if the test removes the
        // path from `full`.
        if (auto full = files_.full.find(path_); full != files_.full.end() && error_.empty())
            error_ = full->second;
        return error_.empty();
    }

    FakeFiles& files_;
    std::string path_;
    bool locked_;
    std::string error_;
};

}  // namespace

std::unique_ptr<platform::OutputFile> FakeFiles::open_append(const std::string& path) {
    if (unwritable.count(path)) return nullptr;
    // Creates an empty entry, so an opened file exists before any write; existing text is kept.
    files[path];
    return std::make_unique<FakeOutputFile>(*this, path);
}

std::unique_ptr<platform::OutputFile> FakeFiles::open_append_locked(const std::string& path,
                                                                    std::string& error) {
    if (unwritable.count(path)) {
        error = "Permission denied";
        return nullptr;
    }
    // insert reports false when the path is already held, whether by the test or by an open file.
    if (!locked.insert(path).second) {
        error = "Locked by another program";
        return nullptr;
    }
    files[path];
    return std::make_unique<FakeOutputFile>(*this, path, true);
}

void FakeClock::idle_wait(bool, bool wake_on_key) {
    ++idles;
    if (wake_on_key) ++key_idles;
    // The hook runs before the clock moves, so it still sees the old second.
    if (on_idle) on_idle();
    if (idle_advances) advance(1);
}

// Wraps at midnight without touching the date: 23:59:59 plus 1 is 86400 seconds, giving 0:00:00.
void FakeClock::advance(int seconds) {
    long t = ((static_cast<long>(time.hour) * 60 + time.minute) * 60 + time.second) + seconds;
    time.second = static_cast<int>(t % 60);
    time.minute = static_cast<int>(t / 60 % 60);
    time.hour = static_cast<int>(t / 3600 % 24);
}
