// A program run in a pseudo-terminal, for end-to-end tests: the test reads
// what the program draws and types keys at it, as a user's terminal would.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>
#include <vector>

class PtyProcess {
public:
    // Starts program with args in a new pseudo-terminal of the given size,
    // with the variables in env added to the environment (NAME=value; a
    // NAME alone removes the variable).
    PtyProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, int columns, int rows);
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    // Bytes the program wrote, waiting at most timeout_ms for the first one;
    // empty when nothing came (or the program has closed the terminal).
    std::string read(int timeout_ms);

    // Types bytes at the program.
    void write(const std::string& bytes);

    // Gives the terminal a new size, as a terminal window does when it is
    // resized: the kernel then signals the program (SIGWINCH).
    void resize(int columns, int rows);

    // Waits for the program to end; its exit code, or -1 after timeout_ms or
    // when a signal ended it.
    int wait(int timeout_ms);
    // The signal that ended the program once wait() saw it end; 0 when it
    // exited or has not been seen to end.
    int end_signal() const { return reaped_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

    // The terminal's settings as the program left them.
    termios settings() const;

    // The terminal's settings when the program started.
    const termios& initial_settings() const { return initial_; }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    bool reaped_ = false;
    termios initial_{};
};
