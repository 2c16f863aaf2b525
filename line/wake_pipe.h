// A pipe that wakes a thread sleeping in poll() on its reading end.
//
// Both ends are non-blocking and close-on-exec. `poke` writes one byte (a full
// pipe is readable anyway, so a poke is never lost), `drain` reads everything
// waiting; the pipe is open from construction until destruction. It keeps no
// count of its own: its owner decides, under its own lock, when a poke or a
// drain is due.
#pragma once

namespace platform {

class WakePipe {
public:
    // Opens the pipe; throws std::system_error when it cannot.
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    // The end to poll() for reading.
    int read_fd() const { return fds_[0]; }
    // Writes one byte.
    void poke();
    // Reads everything waiting.
    void drain();

private:
    int fds_[2] = {-1, -1};
};

}  // namespace platform
