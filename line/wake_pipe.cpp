// The wake-up pipe: pipe(2) set non-blocking and close-on-exec.
#include "line/wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

WakePipe::WakePipe() {
    if (::pipe(fds_) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    for (int i = 0; i < 2; ++i) {
        ::fcntl(fds_[i], F_SETFL, ::fcntl(fds_[i], F_GETFL) | O_NONBLOCK);
        ::fcntl(fds_[i], F_SETFD, FD_CLOEXEC);
    }
}

WakePipe::~WakePipe() {
    for (int fd : fds_) ::close(fd);
}

void WakePipe::poke() {
    char byte = 0;
    // An interrupted write has stored nothing, so it is repeated; EAGAIN from a full pipe ends the
    // loop.
    while (::write(fds_[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

void WakePipe::drain() {
    char buf[64];
    // Ends on EAGAIN once the pipe is empty, which needs O_NONBLOCK: 100 waiting bytes take reads
    // of 64 and 36, then -1.
    while (::read(fds_[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace platform
