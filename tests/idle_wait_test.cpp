// What ends the idle sleep of a waiting loop: the waits for host text and for
// time are not woken by keys and leave them queued, the loops that read keys
// are, a wait inside a key-reading loop is not; and on the host, a key typed
// during such a wait costs no processor time while the wait runs to its end.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "console/conversation_window.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "platform/platform.h"
#include "posix/host_platform.h"
#include "receive/key_input.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/string_wait.h"
#include "receive/timers.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "views/dialogs.h"

namespace {

class IdleWaitTest : public ::testing::Test {
protected:
    IdleWaitTest() {
        build_world(machine.screen_machine, 4);
        serial_attach(&line, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
        reset_string_wait();
        timer_state.wait_pump = receive_pump;
    }
    ~IdleWaitTest() override {
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
        reset_string_wait();
    }

    FakeMachine machine;
    FakeSerialHardware line;
};

struct NonKeyWait {
    const char* name;
    std::function<void()> run;
};

TEST_F(IdleWaitTest, WaitsForTextOrTimeAreNotWokenByAKeyAndLeaveItQueued) {
    static const char* const texts[] = {"login:", "password:"};
    const NonKeyWait waits[] = {
        {"wait_byte", [] { wait_byte('>'); }},
        {"wait_string", [] { wait_string("\n>"); }},
        {"wait_strings", [] { wait_strings(2, texts); }},
        {"wait_seconds", [] { wait_seconds(3); }},
    };
    set_wait_timeout(3);
    for (const NonKeyWait& w : waits) {
        SCOPED_TRACE(w.name);
        machine.clock.idles = machine.clock.key_idles = 0;
        machine.input.keys = {'k'};
        w.run();
        // one sleep per second of the clock until the time-out, none woken by the key
        EXPECT_GE(machine.clock.idles, 3);
        EXPECT_LE(machine.clock.idles, 5);
        EXPECT_EQ(machine.clock.key_idles, 0);
        EXPECT_EQ(machine.input.polls, 0);
        EXPECT_EQ(machine.input.keys.size(), 1u);
    }
}

TEST_F(IdleWaitTest, LoopsThatReadKeysAreWokenByThem) {
    machine.clock.on_idle = [this] {
        if (machine.clock.idles == 2) machine.input.keys.push_back('k');
    };
    EXPECT_EQ(get_key_byte(), 'k');
    EXPECT_EQ(machine.clock.idles, 2);
    EXPECT_EQ(machine.clock.key_idles, 2);

    machine.clock.idles = machine.clock.key_idles = 0;
    ASSERT_EQ(message_box(BOX_PLAIN, 10, "any key"), 1);  // the any-key wait consumed 'k' at idle 2
    EXPECT_EQ(machine.clock.idles, 2);
    EXPECT_EQ(machine.clock.key_idles, 2);
    EXPECT_TRUE(machine.input.keys.empty());
}

// A tick watcher that, once, waits for host text inside a key-reading loop
// and counts how that inner wait slept; a key is typed while it runs.
FakeClock* watched_clock = nullptr;
int inner_idles = -1;
int inner_key_idles = -1;
void wait_once_inside(char*) {
    if (inner_idles >= 0) return;
    int idles = watched_clock->idles, key_idles = watched_clock->key_idles;
    inner_idles = 0;
    wait_string("\n>");
    inner_idles = watched_clock->idles - idles;
    inner_key_idles = watched_clock->key_idles - key_idles;
}

TEST_F(IdleWaitTest, AWaitInsideAKeyReadingLoopIsNotWokenByKeys) {
    watched_clock = &machine.clock;
    inner_idles = inner_key_idles = -1;
    set_wait_timeout(2);
    ASSERT_EQ(register_watcher(WATCH_TICK, wait_once_inside), 1);
    machine.clock.on_idle = [this] {
        if (inner_idles == 0) machine.input.keys = {'k'};
    };
    EXPECT_EQ(get_key_byte(), 'k');
    EXPECT_GE(inner_idles, 2);
    EXPECT_EQ(inner_key_idles, 0);
    EXPECT_EQ(machine.clock.idles - inner_idles, 1);  // the loop's own sleep, ended by the key
    EXPECT_EQ(machine.clock.key_idles, 1);
    remove_watcher(WATCH_TICK, wait_once_inside);
}

// The host: a child in a pseudo-terminal takes the terminal for the played
// machine, waits for text that never comes (time-out 1 s), then for a
// second, while the test has typed a key; it ends with 0 when the key is
// still there to read afterwards. The processor time the child used, or -1
// when it could not be started or did not end within 30 s.
double child_cpu_seconds_with_a_key_typed(int* exit_code) {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, &ws);
    if (child < 0) return -1;
    if (child == 0) {
        setenv("LBN_AMBIGUOUS_WIDTH", "1", 1);
        setenv("LBN_MACHINE", "dosv", 1);
        platform::install(platform::host());
        detect_machine(platform::current().screen->open());
        timer_state.wait_pump = receive_pump;
        set_wait_timeout(1);
        wait_string("never sent");
        wait_seconds(1);
        int key = platform::current().console_in->poll();
        platform::current().screen->close();
        _exit(key == 'k' ? 0 : 1);
    }
    // The key goes in once the terminal is raw (the screen's first bytes).
    std::string seen;
    char buf[4096];
    bool typed = false;
    int status = 0;
    rusage usage{};
    // Counted in time, not in polls: once the child has closed the terminal
    // the master reports a hang-up at once, until the child has ended.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool open = true;
    for (;;) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            ::close(master);
            return -1;
        }
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, open ? 1 : 0, 50) > 0) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                seen.append(buf, static_cast<std::size_t>(n));
            else
                open = false;
        }
        if (!typed && seen.find("\x1b[?1049h") != std::string::npos) typed = ::write(master, "k", 1) == 1;
        if (wait4(child, &status, WNOHANG, &usage) == child) break;
    }
    ::close(master);
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(HostIdleWait, AKeyTypedDuringWaitsForTextAndTimeCostsNoProcessorTime) {
    int exit_code = -1;
    double cpu = child_cpu_seconds_with_a_key_typed(&exit_code);
    ASSERT_GE(cpu, 0.0) << "the child did not start or did not end";
    EXPECT_EQ(exit_code, 0);  // the key stayed queued
    // The waits last 2 s or more; a loop that spins burns nearly all of it.
    EXPECT_LT(cpu, 0.5);
}

}  // namespace
