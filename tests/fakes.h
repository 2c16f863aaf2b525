// Fakes of the platform interfaces: a hand-moved clock, captured console
// streams, scripted console input, an exit that throws, files in memory and an
// interval timer fired by hand.
// A FakeMachine installs all of them for its lifetime and resets the global
// state of the logic, so every test starts from a program just loaded.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "charset/encoding.h"
#include "charset/text_file.h"
#include "machine/host_machine.h"
#include "platform/interval_timer.h"
#include "platform/platform.h"

// Thrown by the fake exit in place of ending the process.
struct ProgramExit {
    int code;
};

class FakeClock final : public platform::Clock {
public:
    platform::DateTime time{1996, 12, 19, 21, 30, 0};
    long paused = 0;                     // pause units asked for so far
    std::function<void(long)> on_pause;  // called with each pause, before it counts
    platform::DateTime now() override { return time; }
    void pause(long units) override {
        if (on_pause) on_pause(units);
        paused += units;
    }
    int idles = 0;                  // idle waits so far
    int key_idles = 0;              // ... of them by a caller that reads keys (woken by a key)
    bool idle_advances = true;      // an idle wait lets the clock move on to its next second
    std::function<void()> on_idle;  // called with each idle wait
    void idle_prepare() override {}
    void idle_wait(bool fast_mode, bool wake_on_key) override;
    // Moves the clock on by a number of seconds.
    void advance(int seconds);
};

class FakeConsoleOutput final : public platform::ConsoleOutput {
public:
    std::string out;   // Shift-JIS bytes written to standard output
    std::string err;   // ... and to standard error
    std::string both;  // both streams in the order written
    void write(platform::Stream stream, std::string_view sjis) override {
        (stream == platform::Stream::out ? out : err).append(sjis);
        both.append(sjis);
    }
};

// How a byte waiting in FakeConsoleInput::keys came, or'ed into it: pasted,
// and the read from the terminal that brought it (a byte without a read
// number came in a read of its own).
inline constexpr int KEY_PASTED = 0x100;
constexpr int in_read(int n) { return n << 12; }

class FakeConsoleInput final : public platform::ConsoleInput {
public:
    std::deque<int> keys;  // the bytes waiting, the next first
    int polls = 0;
    std::function<void()> on_poll;  // called with each poll and discard, before it acts
    int poll() override {
        ++polls;
        if (on_poll) on_poll();
        if (keys.empty()) return -1;
        int k = keys.front();
        keys.pop_front();
        last_pasted_ = (k & KEY_PASTED) != 0;
        last_read_ = k >> 12;
        return k & 0xFF;
    }
    bool wait_ready() override { return !keys.empty(); }
    bool ready() override { return !keys.empty(); }
    bool pasted() override { return last_pasted_; }
    void keep_rest_of_read() override { kept_read_ = last_read_; }
    void discard_typed() override {
        if (on_poll) on_poll();
        std::erase_if(keys,
                      [this](int k) { return !(k & KEY_PASTED) && (k >> 12 == 0 || k >> 12 != kept_read_); });
    }

private:
    bool last_pasted_ = false;
    int last_read_ = 0;
    int kept_read_ = 0;
};

class FakeProcess final : public platform::Process {
public:
    bool interrupt_ignored = false;
    std::vector<void (*)()> end_actions;  // registered through at_exit, run by exit
    [[noreturn]] void exit(int code) override {
        while (!end_actions.empty()) {
            void (*action)() = end_actions.back();
            end_actions.pop_back();
            action();
        }
        throw ProgramExit{code};
    }
    void ignore_interrupt() override { interrupt_ignored = true; }
    void at_exit(void (*action)()) override {
        for (auto a : end_actions)
            if (a == action) return;
        end_actions.push_back(action);
    }
    std::vector<std::string> runs;                 // the commands run, "" for an interactive one
    bool child_starts = true;                      // what run() answers
    std::function<void(std::string_view)> on_run;  // the child's lifetime, before run() returns
    bool run(std::string_view command) override {
        runs.emplace_back(command);
        if (on_run) on_run(command);
        return child_starts;
    }
};

class FakeFiles final : public platform::Files {
public:
    std::map<std::string, std::string> files;
    std::set<std::string> unwritable;               // paths that cannot be opened for appending
    std::map<std::string, std::string> unreadable;  // paths that cannot be read, and why
    std::set<std::string> locked;       // paths whose lock is held (by another program or an open file)
    std::set<std::string> directories;  // made through make_directory
    std::map<std::string, std::string> unmakeable;  // directories that cannot be made, and why
    // Paths whose file system takes no more, and the system's reason: a write
    // there fails, and fails its file for good, as a host file does.
    std::map<std::string, std::string> full;
    int flushes = 0;
    std::unique_ptr<platform::OutputFile> open_append(const std::string& path) override;
    std::unique_ptr<platform::OutputFile> open_append_locked(const std::string& path,
                                                             std::string& error) override;
    std::string program = "/opt/lbn/bin/lbn";
    std::string config_dir = "/home/user/.config/lbn/";
    std::string state_dir = "/home/user/.local/state/lbn/";
    std::string data_folder = "/usr/share/lbn/";
    std::optional<std::string> read(const std::string& path, std::string& error) override {
        auto refused = unreadable.find(path);
        error = refused == unreadable.end() ? "" : refused->second;
        if (!error.empty()) return std::nullopt;
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    // Decoded by the host's decoder, as HostFiles does.
    std::optional<std::string> read_text(const std::string& path, std::string& error) override {
        std::optional<std::string> bytes = read(path, error);
        if (!bytes) return std::nullopt;
        return platform::decode_text_file(*bytes);
    }
    std::string program_path(const char*) override { return program; }
    std::string user_config_dir() override { return config_dir; }
    std::string user_state_dir() override { return state_dir; }
    bool make_directory(const std::string& path, std::string& error) override {
        auto refused = unmakeable.find(path);
        if (refused != unmakeable.end()) {
            error = refused->second;
            return false;
        }
        directories.insert(path);
        return true;
    }
    std::string data_dir() override { return data_folder; }
    // The texts converted as the host's files convert them.
    std::string utf8_text(std::string_view sjis) override { return platform::sjis_to_utf8_text(sjis); }
    std::string logic_text(std::string_view host) override { return platform::host_to_sjis(host); }
};

// A screen whose BIOS is whatever the test gives it.
class FakeScreen final : public platform::Screen {
public:
    platform::Bios* bios = nullptr;
    int opened = 0;
    int presented = 0;
    std::function<void()> on_open, on_close;  // called as the screen is opened and closed
    platform::Bios& open() override {
        ++opened;
        if (on_open) on_open();
        return *bios;
    }
    void present() override { ++presented; }
    void close() override {
        ++closed;
        if (on_close) on_close();
    }
    int closed = 0;
};

// An interval timer that runs its armed routine only when the test fires it.
class FakeIntervalTimer final : public platform::IntervalTimer {
public:
    Routine routine = nullptr;  // the armed routine, null while none is armed
    int arms = 0;               // arm() calls so far
    void arm(Routine r) override {
        routine = r;
        ++arms;
    }
    bool pending() override { return routine != nullptr; }
    int idle_waits = 0;             // wait_idle() calls so far
    bool runs_while_waited = true;  // a wait lets the intervals pass: armed runs run
    bool wait_idle(std::chrono::milliseconds limit) override {
        ++idle_waits;
        for (auto waited = std::chrono::milliseconds(0); routine && runs_while_waited && waited < limit;
             waited += platform::TICK_INTERVAL)
            fire();
        return routine == nullptr;
    }
    // Lets the interval pass: runs the armed routine once; false when none was armed.
    bool fire() {
        Routine r = routine;
        routine = nullptr;
        if (r) r();
        return r != nullptr;
    }
};

// Lines for tests: none unless a test hands one over.
class FakeLines final : public platform::Lines {
public:
    std::unique_ptr<platform::SerialHardware> next;  // what the next open gives
    std::string opened;                              // the name last opened
    std::unique_ptr<platform::SerialHardware> open(const std::string& name, long,
                                                   std::string& error) override {
        opened = name;
        if (!next) error = name + ": no such line";
        return std::move(next);
    }
    std::string name(const char* argument) override { return argument ? argument : "serial:/dev/ttyS0"; }
    bool is_connection(const std::string& name) override { return !name.starts_with("serial:"); }
};

class FakeMachine {
public:
    FakeMachine();
    ~FakeMachine();
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;
    // Every fake and every record as a new FakeMachine has them, for fuzz
    // targets that keep one for the process; screen_machine is kept as it is.
    void reset();

    FakeClock clock;
    FakeConsoleOutput console;
    FakeConsoleInput input;
    FakeProcess process;
    FakeFiles files;
    FakeScreen screen;
    FakeLines lines;
    FakeIntervalTimer interval_timer;
    // The machine the screen shows unless a test gives it another.
    platform::HostMachine screen_machine{platform::MachineKind::dosv, 80, 25};

private:
    platform::Platform previous_;
};

// The world start-up leaves for the chat: the played machine detected on
// bios, the conversation area between the title bar and the bottom bar, and
// a line ring of ring_lines lines.
void build_world(platform::Bios& bios, int ring_lines);

// Runs f and returns the exit code it ended with, or -1 when it returned.
template <typename F>
int exit_code_of(F&& f) {
    try {
        f();
    } catch (const ProgramExit& e) {
        return e.code;
    }
    return -1;
}
