// The modem watch thread, and the signal that ends its wait.
#include "line/modem_watch.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>

#include "line/line_device.h"
#include "line/wake_pipe.h"

namespace platform {
namespace {

// The signal that cuts the watch thread's wait short. A handler that does
// nothing is installed once, without SA_RESTART, unless the program has one.
constexpr int WATCH_SIGNAL = SIGURG;

void ignore_watch_signal(int) {}

void install_watch_signal() {
    static const bool installed = [] {
        struct sigaction old {};
        ::sigaction(WATCH_SIGNAL, nullptr, &old);
        if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) return true;
        struct sigaction action {};
        action.sa_handler = ignore_watch_signal;
        sigemptyset(&action.sa_mask);
        return ::sigaction(WATCH_SIGNAL, &action, nullptr) == 0;
    }();
    (void)installed;
}

}  // namespace

void ModemWatch::start(LineDevice& device, WakePipe& wake) {
    install_watch_signal();
    watching_ = true;
    thread_ = std::thread([this, &device, &wake] { run(device, wake); });
}

// The watch thread: each change of the modem inputs wakes the I/O thread.
// When the device cannot wait for them, the I/O thread is told to look.
void ModemWatch::run(LineDevice& device, WakePipe& wake) {
    sigset_t signal;
    sigemptyset(&signal);
    sigaddset(&signal, WATCH_SIGNAL);
    ::pthread_sigmask(SIG_UNBLOCK, &signal, nullptr);  // whatever mask it was started with
    while (!stopping_ && device.wait_modem_change()) {
        changed_ = true;
        wake.poke();
    }
    watching_ = false;
    wake.poke();
}

// The signal is sent again until it lands in the wait (it may come just
// before the wait begins).
void ModemWatch::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    while (watching_) {
        ::pthread_kill(thread_.native_handle(), WATCH_SIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
}

}  // namespace platform
