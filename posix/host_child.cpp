// The host's child processes, started with posix_spawn (safe beside the
// program's other threads) and waited for with waitpid.
#include "posix/host_child.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "charset/encoding.h"

extern char** environ;

namespace platform {
namespace {

// The signals the terminal's keys raise to stop a program: the child takes
// them with their default actions, this program ignores them meanwhile.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGQUIT};

// Ignores the stop signals for its lifetime, then puts their actions back.
class StopSignalsIgnored {
public:
    StopSignalsIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i)
            sigaction(STOP_SIGNALS[i], &ignore, &saved_[i]);
    }
    ~StopSignalsIgnored() {
        for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i)
            sigaction(STOP_SIGNALS[i], &saved_[i], nullptr);
    }
    StopSignalsIgnored(const StopSignalsIgnored&) = delete;
    StopSignalsIgnored& operator=(const StopSignalsIgnored&) = delete;

private:
    struct sigaction saved_[std::size(STOP_SIGNALS)] = {};
};

// The spawn attributes: the stop signals, SIGPIPE and SIGXFSZ at their defaults, nothing blocked.
class ChildAttributes {
public:
    ChildAttributes() {
        posix_spawnattr_init(&attr_);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        for (int sig : STOP_SIGNALS) sigaddset(&defaults, sig);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGXFSZ);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~ChildAttributes() { posix_spawnattr_destroy(&attr_); }
    ChildAttributes(const ChildAttributes&) = delete;
    ChildAttributes& operator=(const ChildAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

// A child (an interactive shell's jobs) may leave another process group in
// the terminal's foreground; this program's group takes it back, without
// being stopped for touching the terminal from the background.
void take_terminal_foreground() {
    if (!::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) return;
    sigset_t ttou, saved;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &saved);
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace

std::vector<std::string> interpreter_arguments(const char* comspec, const char* shell,
                                               std::string_view command) {
    const char* program = comspec && *comspec ? comspec : shell && *shell ? shell : "/bin/sh";
    if (command.empty()) return {program};
    return {program, "-c", std::string(command)};
}

bool run_interpreter(std::string_view sjis_command) {
    std::vector<std::string> args =
        interpreter_arguments(std::getenv("COMSPEC"), std::getenv("SHELL"), sjis_to_host(sjis_command));
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ChildAttributes attributes;
    StopSignalsIgnored ignored;
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, attributes.get(), argv.data(), environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    take_terminal_foreground();
    return true;
}

}  // namespace platform
