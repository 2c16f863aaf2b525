// The watch on modem inputs that poll() cannot see change.
//
// The transmit events are pending only while CS is active, as the 8251A's
// TxRDY output is gated by CTS. Where poll() cannot see CS change (a serial
// device's CTS) a watch thread blocks in the device's wait for a modem change
// and wakes the I/O thread; it is stopped, before the device is closed, with
// a signal that cuts that wait short. Where the device cannot wait for the
// change at all, the I/O thread looks at CS every CS_LOOK_MS while a transmit
// event waits for it.
#pragma once

#include <atomic>
#include <thread>

namespace platform {

class LineDevice;
class WakePipe;

class ModemWatch {
public:
    static constexpr int CS_LOOK_MS = 10;  // how often CS is looked at while it holds us, unwatched
    // ... and watched: a change that falls between two waits of the watch
    // thread is still seen within this time.
    static constexpr int CS_WATCHED_LOOK_MS = 1000;

    // Starts the watch thread: each change of the device's modem inputs pokes
    // wake. Both outlive the watch.
    void start(LineDevice& device, WakePipe& wake);
    // Stops the watch thread, if one runs; returns once it has ended.
    void stop();
    // How long the I/O thread sleeps at most while a transmit event waits
    // for CS.
    int look_ms() const { return watching_ ? CS_WATCHED_LOOK_MS : CS_LOOK_MS; }
    // True once when the watch saw a change since the last call.
    bool take_change() { return changed_.exchange(false); }

private:
    void run(LineDevice& device, WakePipe& wake);

    std::thread thread_;
    std::atomic<bool> watching_{false};  // it waits for changes
    std::atomic<bool> stopping_{false};
    std::atomic<bool> changed_{false};  // it saw a change since the I/O thread last looked
};

}  // namespace platform
