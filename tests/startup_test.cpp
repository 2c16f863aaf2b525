// Start-up and shutdown on the played machines: the title, the banner and
// the bars where they belong, the goodbye line, and the pauses in their
// proportions. Pauses take no time here; the screen is read at chosen
// moments through the machine's frame.
#include "core/startup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "automation/ca_answer.h"
#include "automation/message_bell.h"
#include "automation/time_signal.h"
#include "automation/usage_record.h"
#include "automation/user_list.h"
#include "charset/encoding.h"
#include "config/fatal_error.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "core/line_session.h"
#include "core/program.h"
#include "machine/host_machine.h"
#include "receive/auto_answer.h"
#include "receive/line_ring.h"
#include "receive/olt_watchers.h"
#include "receive/received_log.h"
#include "receive/timers.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "views/bars.h"

namespace {

using platform::MachineKind;

// The row's characters as UTF-8, the right halves of wide ones skipped.
std::string row_text(platform::HostMachine& machine, int row) {
    platform::DisplayFrame f;
    machine.frame(f);
    std::string out;
    for (int x = 0; x < f.columns; ++x) {
        char32_t c = f.at(x, row).ch;
        if (c == 0) continue;
        platform::append_utf8(out, c);
    }
    return out;
}

// The background colour shown in a cell (reverse swaps it in).
int shown_background(platform::HostMachine& machine, int column, int row) {
    platform::DisplayFrame f;
    machine.frame(f);
    const platform::DisplayCell& c = f.at(column, row);
    return (c.flags & platform::DISPLAY_REVERSE ? c.fg : c.bg) & 7;
}

constexpr int YELLOW = 3, RED = 1, BLACK = 0;

struct Case {
    MachineKind kind;
    int columns;
    int banner_column;  // 7 on 80 columns, 17 on 100
    bool coloured;      // colours take effect (not on high-resolution or relocated PC-98)
};

class StartupTest : public ::testing::TestWithParam<Case> {
protected:
    StartupTest() : host(GetParam().kind, GetParam().columns, 25) {
        machine.screen.bios = &host;
        // No line unless a test opens one (a line that cannot be opened
        // shows a box that waits for a key).
        settings.skip_port_setup = 1;
        reset_screen_state();
    }
    ~StartupTest() override {
        reset_screen_state();
        reset_timers();
        reset_line_ring();
        close_log();
        core_state.line_error.clear();
    }
    FakeMachine machine;
    platform::HostMachine host;
};

TEST_P(StartupTest, TitleBannerAndBars) {
    const Case& c = GetParam();
    std::string banner, hit_key;
    int yellow_row_bg = -1, red_row_bg = -1;
    machine.input.keys = {'k'};
    machine.input.on_poll = [&] {
        // m = L / 2 - 2 = 9 with L = 23
        banner = row_text(host, 8);
        hit_key = row_text(host, 10);
        yellow_row_bg = shown_background(host, c.columns - 1, 7);
        red_row_bg = shown_background(host, 0, 11);
    };
    EXPECT_EQ(startup(), 1);
    EXPECT_EQ(banner, std::string(c.banner_column, ' ') +
                          "＼(^^*)    Lantern ☆ Birds Net companion Ver 0.60β1   (*^^)／" +
                          std::string(c.columns - c.banner_column - 63, ' '));
    EXPECT_TRUE(hit_key.starts_with(std::string(c.banner_column + 23, ' ') + "%%  Hit Any Key  %% "));
    EXPECT_EQ(yellow_row_bg, c.coloured ? YELLOW : BLACK);
    EXPECT_EQ(red_row_bg, c.coloured ? RED : BLACK);
    EXPECT_TRUE(machine.input.keys.empty());

    // The bars stand where the curtain left them; everything between is blank.
    EXPECT_TRUE(
        row_text(host, 0).starts_with(std::string(17, ' ') + "Lantern ☆ Birds Net companion Ver 0.60β1 "));
    EXPECT_TRUE(row_text(host, 20).starts_with("   Lantern ☆ Birds Net companion Ver 0.60β1 "));
    EXPECT_EQ(shown_background(host, c.columns - 1, 0), c.coloured ? YELLOW : BLACK);
    EXPECT_EQ(shown_background(host, c.columns - 1, 20), c.coloured ? RED : BLACK);
    for (int row = 1; row < 20; ++row) {
        EXPECT_EQ(row_text(host, row), std::string(c.columns, ' ')) << row;
        EXPECT_EQ(shown_background(host, 0, row), BLACK) << row;
    }
    EXPECT_EQ(cursor_is_on(), 1);
    // 80 steps of 2 x 750 while the bars grow, 8 curtain steps of 30000.
    EXPECT_EQ(machine.clock.paused, c.columns * 1500L + 8 * 30000L);
    EXPECT_TRUE(machine.process.interrupt_ignored);
    EXPECT_EQ(automation_state.start_time.year, 1996);
    EXPECT_EQ(automation_state.start_time.minute, 30);
}

TEST_P(StartupTest, GoodbyeLineAndClearedScreen) {
    const Case& c = GetParam();
    machine.input.keys = {'k'};
    startup();
    machine.clock.paused = 0;
    std::string goodbye;
    int above = -1, below = -1;
    machine.clock.on_pause = [&](long units) {
        if (units != 40L * 22500) return;
        goodbye = row_text(host, 10);  // c = L / 2 - 1
        above = shown_background(host, 0, 9);
        below = shown_background(host, 0, 11);
    };
    EXPECT_EQ(shutdown(), 0);
    EXPECT_TRUE(goodbye.starts_with(std::string(14, ' ') + "~~~~~~＼(^^*)    ばいばぃ～☆    (*^^)／~~~~~~ "));
    EXPECT_EQ(above, c.coloured ? YELLOW : BLACK);
    EXPECT_EQ(below, c.coloured ? RED : BLACK);
    for (int row = 0; row <= 23; ++row) EXPECT_EQ(row_text(host, row), std::string(c.columns, ' ')) << row;
    EXPECT_EQ(cursor_is_on(), 1);
    // 9 closing steps, the goodbye line, and the wipe of 2 x 1500 per column.
    EXPECT_EQ(machine.clock.paused, 9 * 22500L + 40L * 22500 + c.columns * 3000L);
}

TEST_P(StartupTest, ConversationAreaLogAndTimers) {
    settings.log_dir = "/var/log/olt";
    settings.log_name = "olt1219.log";
    settings.a_cut_1 = 90;
    settings.back_lines = 3;
    machine.input.keys = {'k'};
    startup();
    EXPECT_EQ(conversation_window.top, 1);
    EXPECT_EQ(conversation_window.bottom, 4);
    // The log is appended to in log_dir, a "/" added between.
    EXPECT_EQ(received_log.recording, 1);
    EXPECT_TRUE(machine.files.files.count("/var/log/olt/olt1219.log"));
    ASSERT_NE(line_store.back_top, nullptr);
    EXPECT_EQ(line_store.back_top, line_store.back_tail);
    EXPECT_EQ(line_store.back_top->next->next->next, line_store.back_top);
    // Slot 0 is the elapsed-time clock; slot 1 the idle cut of 1:30:00.
    ASSERT_NE(timer_state.timer_slots[0], nullptr);
    EXPECT_EQ(timer_state.timer_slots[0]->counts_up, 1);
    ASSERT_NE(timer_state.timer_slots[1], nullptr);
    EXPECT_EQ(timer_state.timer_slots[1]->counts_up, 0);
    EXPECT_EQ(read_timer(1).hours, 1);
    EXPECT_EQ(read_timer(1).minutes, 30);
    EXPECT_EQ(timer_state.timer_slots[2], nullptr);
    shutdown();
    EXPECT_EQ(received_log.recording, 0);
    EXPECT_EQ(received_log.log_file, nullptr);
    for (int slot = 0; slot < TIMER_SLOTS; ++slot) EXPECT_EQ(timer_state.timer_slots[slot], nullptr) << slot;
}

TEST_P(StartupTest, TheNamedLineIsOpenedAndClosedAgain) {
    auto hardware = std::make_unique<FakeSerialHardware>();
    FakeSerialHardware& line = *hardware;
    machine.lines.next = std::move(hardware);
    program_state.line_argument = "tcp:127.0.0.1:2323";
    settings.skip_port_setup = 0;
    settings.flow_control = FLOW_RS_CS;
    settings.char_length_code = 3;
    settings.rs_speed = 7;
    machine.input.keys = {'k'};
    startup();
    EXPECT_EQ(machine.lines.opened, "tcp:127.0.0.1:2323");
    EXPECT_EQ(core_state.line_error, "");
    EXPECT_EQ(line.modes, (std::vector<uint8_t>{0x0E}));
    EXPECT_EQ(line.speed, 9600);
    EXPECT_TRUE(line.enables & platform::ENABLE_RX);
    line.receive("hi\n");
    line.pump();
    EXPECT_EQ(serial_rx_count(), 3);
    shutdown();
    EXPECT_EQ(serial_rx_count(), 0);  // the driver has no line any more
}

// A fatal error after start-up still closes the line (the driver detached,
// the line destroyed) and the log on its way out.
TEST_P(StartupTest, AFatalErrorAfterStartUpClosesTheLineAndTheLog) {
    auto hardware = std::make_unique<FakeSerialHardware>();
    FakeSerialHardware& line = *hardware;
    machine.lines.next = std::move(hardware);
    settings.skip_port_setup = 0;
    settings.log_name = "olt.log";
    machine.input.keys = {'k'};
    startup();
    ASSERT_NE(received_log.log_file, nullptr);
    line.receive("hi\n");
    line.pump();
    EXPECT_EQ(serial_rx_count(), 3);
    EXPECT_EQ(exit_code_of([] { fatal_error("x", 9); }), 9);
    EXPECT_EQ(received_log.log_file, nullptr);
    EXPECT_EQ(received_log.recording, 0);
    EXPECT_EQ(serial_rx_count(), 0);
}

// The ERROR box of a failed start-up step: its row while it waits for the
// key that the test has queued behind the title's key.
std::string error_box_row(FakeMachine& machine, platform::HostMachine& host) {
    std::string shown;
    machine.input.keys = {'k', 'x'};
    machine.input.on_poll = [&] {
        if (machine.input.keys.size() == 1) shown = row_text(host, 19);  // L - 4 with L = 23
    };
    EXPECT_EQ(startup(), 1);
    EXPECT_TRUE(machine.input.keys.empty());  // the box took its key
    machine.input.on_poll = nullptr;
    return shown;
}

TEST_P(StartupTest, ALineThatCannotBeOpenedIsReportedAndTheProgramGoesOn) {
    settings.skip_port_setup = 0;
    std::string box = error_box_row(machine, host);
    EXPECT_TRUE(box.starts_with("ERROR :  serial:/dev/ttyS0: no such line ")) << box;
    EXPECT_EQ(machine.lines.opened, "serial:/dev/ttyS0");
    EXPECT_EQ(core_state.line_error, "serial:/dev/ttyS0: no such line");
    EXPECT_EQ(serial_cd(), 0);
    shutdown();
}

// A connection's line is gone while its carrier is: when it could not be
// opened or has dropped. A serial line never is, nor is no line at all.
TEST_P(StartupTest, OnlyAConnectionWithoutCarrierIsGone) {
    struct LineCase {
        const char* name;  // null: no line (/r)
        bool opens;
        bool carrier;
        bool gone;
    };
    const LineCase cases[] = {
        {"tcp:127.0.0.1:2323", true, true, false},    {"tcp:127.0.0.1:2323", true, false, true},
        {"telnet:localhost", true, false, true},      {"demo", true, false, true},
        {"tcp:127.0.0.1:2323", false, false, true},   {"serial:/dev/ttyUSB0", true, false, false},
        {"serial:/dev/ttyUSB0", false, false, false}, {nullptr, false, false, false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.name ? c.name : "/r") << (c.opens ? " opened" : " not opened")
                                        << (c.carrier ? " with carrier" : ""));
        auto hardware = std::make_unique<FakeSerialHardware>();
        FakeSerialHardware& line = *hardware;
        line.cd = c.carrier;
        if (c.opens) machine.lines.next = std::move(hardware);
        program_state.line_argument = c.name;
        settings.skip_port_setup = c.name ? 0 : 1;
        machine.input.keys =
            c.opens || !c.name ? std::deque<int>{'k'} : std::deque<int>{'k', 'x'};  // x: the ERROR box
        startup();
        EXPECT_EQ(line_connection_gone(), c.gone);
        shutdown();
        machine.lines.next.reset();
    }
    program_state.line_argument = nullptr;
}

TEST_P(StartupTest, NoLineIsOpenedWithSkipPortSetup) {
    settings.skip_port_setup = 1;
    machine.input.keys = {'k'};
    startup();
    EXPECT_EQ(machine.lines.opened, "");
    shutdown();
}

// The log goes locked into the user's state directory, made first, when
// that is where it goes by default; the lock lasts until shutdown.
TEST_P(StartupTest, TheLogOpensLockedAndTheUsersStateDirectoryIsMade) {
    const std::string state = "/home/user/.local/state/lbn/";
    program_state.users_log_dir = state;
    settings.log_dir = "/home/user/.local/state/lbn";
    settings.log_name = "olt1219.log";
    machine.input.keys = {'k'};
    startup();
    EXPECT_EQ(received_log.recording, 1);
    EXPECT_EQ(machine.files.directories, std::set<std::string>{state});
    EXPECT_EQ(machine.files.locked, std::set<std::string>{state + "olt1219.log"});
    shutdown();
    EXPECT_TRUE(machine.files.locked.empty());
}

// A log that cannot be opened says why after its path, nothing is recorded
// and start-up goes on; a directory the user named is never made.
TEST_P(StartupTest, ALogThatCannotBeOpenedSaysWhy) {
    struct LogCase {
        const char* log_dir;
        void (*prepare)(FakeFiles& files);
        const char* box;
    };
    const LogCase cases[] = {
        {"", [](FakeFiles& f) { f.unwritable.insert("x.log"); },
         "ERROR :  x.log (Permission denied) をオープン出来ません(;_;) "},
        {"", [](FakeFiles& f) { f.locked.insert("x.log"); },
         "ERROR :  x.log (Locked by another program) をオープン出来ません(;_;) "},
        {"/s/lbn/", [](FakeFiles& f) { f.unmakeable["/s/lbn/"] = "Not a directory"; },
         "ERROR :  /s/lbn/x.log (Not a directory) をオープン出来ません(;_;) "},
        {"/var/log/olt", [](FakeFiles& f) { f.unwritable.insert("/var/log/olt/x.log"); },
         "ERROR :  /var/log/olt/x.log (Permission denied) をオープン出来ません(;_;) "},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.box);
        machine.files = FakeFiles{};
        c.prepare(machine.files);
        program_state.users_log_dir = "/s/lbn/";
        settings.log_dir = c.log_dir;
        settings.log_name = "x.log";
        std::string box = error_box_row(machine, host);
        EXPECT_TRUE(box.starts_with(c.box)) << box;
        EXPECT_EQ(received_log.recording, 0);
        EXPECT_TRUE(machine.files.directories.empty());
        shutdown();
        reset_screen_state();
        reset_timers();
        reset_line_ring();
    }
}

// The handlers of a watcher list, in order.
std::vector<WatchHandler> handlers(int kind) {
    std::vector<WatchHandler> out;
    for (LineWatcher* w = watcher_lists[kind]; w; w = w->next) out.push_back(w->handler);
    return out;
}

// The chat's own line watchers always, in their order; then those the
// settings switch on; then the bell of a personal message and the user-list
// reader.
TEST_P(StartupTest, TheChatsWatchersAreRegisteredInOrderAsSwitchedOn) {
    machine.input.keys = {'k'};
    startup();
    EXPECT_EQ(handlers(WATCH_LINE),
              (std::vector<WatchHandler>{watch_speaker, watch_enter, watch_leave, watch_fixed_handles,
                                         watch_message_bell, read_user_list}));
    EXPECT_TRUE(handlers(WATCH_TICK).empty());
    shutdown();
    reset_watchers();

    settings.jiho_mode = 2;
    settings.sbm_flag = 1;
    machine.input.keys = {'k'};
    startup();
    EXPECT_EQ(handlers(WATCH_LINE),
              (std::vector<WatchHandler>{watch_speaker, watch_enter, watch_leave, watch_fixed_handles,
                                         watch_time_signal_log, watch_auto_answer, watch_message_bell,
                                         read_user_list}));
    EXPECT_TRUE(handlers(WATCH_TICK).empty());
    shutdown();
    reset_watchers();

    settings.aca_res_mode = 1;
    settings.jiho_mode = 1;
    settings.sbm_flag = 0;
    machine.input.keys = {'k'};
    startup();
    EXPECT_EQ(handlers(WATCH_LINE),
              (std::vector<WatchHandler>{watch_speaker, watch_enter, watch_leave, watch_fixed_handles,
                                         watch_message_capture, watch_message_bell, read_user_list}));
    EXPECT_EQ(handlers(WATCH_TICK), (std::vector<WatchHandler>{watch_ca_answer, watch_time_signal_message}));
}

TEST_P(StartupTest, RedrawBarsDrawsBothBarsAgain) {
    machine.input.keys = {'k'};
    startup();
    screen_ops.fill_cells(0, 0, 'x', 80);
    screen_ops.fill_cells(0, 20, 'y', 80);
    redraw_bars();
    EXPECT_TRUE(
        row_text(host, 0).starts_with(std::string(17, ' ') + "Lantern ☆ Birds Net companion Ver 0.60β1 "));
    EXPECT_TRUE(row_text(host, 20).starts_with("   Lantern ☆ Birds Net companion Ver 0.60β1 "));
}

std::string case_name(const ::testing::TestParamInfo<Case>& param) {
    const char* names[] = {"dosv", "dosv_english", "pc98", "pc98_hires", "pc98_relocated"};
    return names[static_cast<int>(param.param.kind)] + std::string("_") + std::to_string(param.param.columns);
}

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, StartupTest,
                         ::testing::Values(Case{MachineKind::dosv, 80, 7, true},
                                           Case{MachineKind::dosv, 100, 17, true},
                                           Case{MachineKind::pc98, 80, 7, true},
                                           Case{MachineKind::pc98_hires, 80, 7, false},
                                           Case{MachineKind::pc98_relocated, 80, 7, false}),
                         case_name);
#pragma GCC diagnostic pop

}  // namespace
