// The host's interval timer: one thread that sleeps on a condition variable
// until the armed moment, runs the routine once and sleeps again.
//
// It never spins: with nothing armed the thread waits for arm(), and an armed
// run waits for its deadline. The routine runs without the timer's own lock
// held, so it may arm the timer again; pending() stays true while it runs, and
// wait_idle() sleeps on a second condition variable until a run ends with
// nothing armed.
// Destruction stops the thread and joins it; an arm() after that is ignored,
// as is one when the host cannot start the thread (nothing is then pending).
#include "posix/host_interval_timer.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {
namespace {

class HostIntervalTimer final : public IntervalTimer {
public:
    explicit HostIntervalTimer(std::chrono::microseconds interval) : interval_(interval) {}
    ~HostIntervalTimer() override;
    HostIntervalTimer(const HostIntervalTimer&) = delete;
    HostIntervalTimer& operator=(const HostIntervalTimer&) = delete;

    void arm(Routine routine) override;
    bool pending() override;
    bool wait_idle(std::chrono::milliseconds limit) override;

private:
    using Clock = std::chrono::steady_clock;
    void run();
    bool due(std::unique_lock<std::mutex>& lock);

    const std::chrono::microseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;  // a run ended
    Routine routine_ = nullptr;     // the armed routine, null while none is armed
    Clock::time_point deadline_{};
    bool running_ = false;  // the routine is running now
    bool stopping_ = false;
    std::thread thread_;
};

// Stops the thread and waits for it.
HostIntervalTimer::~HostIntervalTimer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Arms one run of the routine an interval from now; starts the thread once.
void HostIntervalTimer::arm(Routine routine) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || !routine) return;
    routine_ = routine;
    deadline_ = Clock::now() + interval_;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            routine_ = nullptr;  // no thread to run it: nothing is pending
            return;
        }
    }
    wake_.notify_all();
}

// Whether a run is armed or in progress.
bool HostIntervalTimer::pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return routine_ || running_;
}

// Sleeps until a run ends with nothing armed, or the limit.
bool HostIntervalTimer::wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return !routine_ && !running_; });
}

// Sleeps until an armed run is due; false when the timer is stopping.
bool HostIntervalTimer::due(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        if (stopping_) return false;
        if (!routine_) {
            wake_.wait(lock);
        } else if (Clock::now() < deadline_) {
            wake_.wait_until(lock, deadline_);
        } else {
            return true;
        }
    }
}

// The thread: each due run calls the routine once, outside the lock.
void HostIntervalTimer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (due(lock)) {
        Routine routine = routine_;
        routine_ = nullptr;
        running_ = true;
        lock.unlock();
        routine();
        lock.lock();
        running_ = false;
        idle_.notify_all();
    }
}

}  // namespace

IntervalTimer& host_interval_timer() {
    static HostIntervalTimer timer(TICK_INTERVAL);
    return timer;
}

std::unique_ptr<IntervalTimer> make_host_interval_timer(std::chrono::microseconds interval) {
    return std::make_unique<HostIntervalTimer>(interval);
}

}  // namespace platform
