/*
 * Runs a program as the child of a forkpty call and talks to it through the master side of the
 * terminal. The constructor forks and executes; read, write, resize and settings then work on the
 * master descriptor. wait() collects the exit status and marks the child as reaped, which
 * end_signal() and the destructor both rely on.
 */
#include "tests/pty_process.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

PtyProcess::PtyProcess(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    std::vector<std::string> argv_store{program};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into argv_store, which must not change before execv.
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_store = env;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        for (auto& e : env_store) {
            if (e.find('=') == std::string::npos)
                unsetenv(e.c_str());
            else
                putenv(e.data());
        }
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process; wait() then returns 127.
        _exit(127);
    }
    tcgetattr(master_, &initial_);
}

PtyProcess::~PtyProcess() {
    // Once reaped, the process id may belong to another process, so it must not be signalled.
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

std::string PtyProcess::read(int timeout_ms) {
    std::string out;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        if (n <= 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pollfd again{master_, POLLIN, 0};
        // Stops when nothing more is ready at once; another read would block.
        if (poll(&again, 1, 0) <= 0) break;
    }
    return out;
}

void PtyProcess::write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the rest is sent from done onwards.
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void PtyProcess::resize(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
}

int PtyProcess::wait(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!reaped_) {
        // WNOHANG returns at once, which lets the loop check the deadline every 5 ms. After a
        // timeout the child is still running and wait() can be called again.
        pid_t r = waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

termios PtyProcess::settings() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
}
