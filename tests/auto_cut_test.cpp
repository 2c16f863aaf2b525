// The automatic cut on a line in memory with a hand-moved clock, the line
// editor waiting for keys the way the main loop does. Each idle pump step
// moves the clock on one second; the test notes when a message box opens and
// closes and what reaches the line (the cut macro's bytes, the hang-up), and
// types the keys of its script at their times.
//
// What a step does after its idle is seen at the next second: a box closed
// by a key typed at second t is seen closed at t + 1, and a box whose
// 20-second countdown ran out (on its 21st tick) 21 seconds after it opened.
#include "automation/auto_cut.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/menu_items.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "receive/key_input.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/timers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "tests/line_transcript.h"
#include "text/sjis_literal.h"
#include "views/dialogs.h"
#include "views/line_editor.h"

namespace {

constexpr int ESC = 0x1B;

std::string warning(int slot) {
    return "Warning : AUTO-CUT  " + std::to_string(slot) + " : あと 1 分で回線が自動切断されます。"_sj;
}
std::string cut_message(int slot) {
    return "AUTO-CUT  " + std::to_string(slot) + " : 回線を自動切断しました(^^;)"_sj;
}

// Something seen at a second of the run: a box's text, "closed", or bytes on the line.
struct Seen {
    int at;
    std::string what;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) { *os << s.at << " " << s.what; }

// A key of the script: typed at its second, into a box or into the editor.
struct ScriptKey {
    int at;
    int key;
    bool into_box;
};

class AutoCutTest : public ::testing::Test {
protected:
    AutoCutTest() {
        build_world(machine.screen_machine, 4);
        serial_attach(&line, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
        timer_state.wait_pump = receive_pump;
        wire = std::make_unique<LineTranscript>(line);
        start = machine.clock.time;
        machine.clock.on_idle = [this] {
            observe();
            type_due_key();
            if (at_second) at_second(now());
        };
        // The hang-up and the break wait a second at a time on the line.
        line.on_second_wait = [this] {
            observe();
            machine.clock.advance(1);
        };
    }
    ~AutoCutTest() override {
        stop_auto_cut();
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
    }

    int now() const {
        const platform::DateTime& t = machine.clock.time;
        return ((t.hour - start.hour) * 60 + t.minute - start.minute) * 60 + t.second - start.second;
    }

    // Notes a box that opened or closed and what reached the line.
    void observe() {
        std::string text = view_state.box_lines ? std::string(view_state.box_text) : "";
        if (text != box_shown) seen.push_back({now(), text.empty() ? "closed" : text});
        box_shown = text;
        std::string sent = wire->text();
        if (sent.size() > line_seen) seen.push_back({now(), "line " + sent.substr(line_seen)});
        line_seen = sent.size();
    }

    // Types the next key of the script once its second has come and a box is
    // open (or not) as it wants.
    void type_due_key() {
        if (next_key >= script.size()) return;
        const ScriptKey& k = script[next_key];
        if (now() < k.at || k.into_box != (view_state.box_lines != 0)) return;
        machine.input.keys.push_back(k.key);
        ++next_key;
    }

    // Starts the cuts and lets the editor wait for keys until Enter, typed
    // at `end` (outside any box).
    void run_until(int end) {
        start_auto_cut();
        script.push_back({end, KEY_ENTER, false});
        char buf[300] = {};
        while (edit_line(buf, 0, 21, 256) != KEY_ENTER) {
        }
    }

    FakeMachine machine;
    FakeSerialHardware line;
    std::unique_ptr<LineTranscript> wire;
    platform::DateTime start{};
    std::vector<Seen> seen;
    std::string box_shown;
    std::size_t line_seen = 0;
    std::vector<ScriptKey> script;
    std::size_t next_key = 0;
    std::function<void(int)> at_second;  // called at every idle second
};

// The connection of a line whose carrier is its connection, as the tests set it.
bool connection_is_gone = false;
bool connection_gone_query() { return connection_is_gone; }

TEST_F(AutoCutTest, IdleCutWarnsThenRunsTheMacroAndHangsUp) {
    settings.a_cut_1 = 10;
    settings.a_cut_s = "bye\\r";
    settings.w_otime_mode = 1;
    settings.w_otime_file = "rec.log";
    script = {{700, ' ', true}};
    run_until(1300);
    // No key: the warning after 10:01, for 20 seconds; the cut 1:01 after the
    // warning has gone: the macro, its bytes let out (the pump waits for the
    // line to take them), the hang-up (ER off while the clock moves on three
    // times), the message until a key; the next warning 9:01 later.
    const int gone = 601 + 21, cut = gone + 61, answered = 700 + 1;
    EXPECT_EQ(seen, (std::vector<Seen>{
                        {601, warning(1)},
                        {gone, "closed"},
                        {cut, "line bye\r"},
                        {cut + 1, "line <HANGUP>"},
                        {cut + 1 + 3, cut_message(1)},
                        {answered, "closed"},
                        {answered + 541, warning(1)},
                        {answered + 541 + 21, "closed"},
                    }));
    EXPECT_EQ(line.commands.back() & (platform::COMMAND_ER | platform::COMMAND_RS),
              platform::COMMAND_ER | platform::COMMAND_RS);
    EXPECT_EQ(machine.files.files.count("rec.log"), 0u);  // the cut writes no usage record
}

TEST_F(AutoCutTest, AKeyInTheLastMinuteDelaysTheCutButDoesNotWarnAgain) {
    settings.a_cut_1 = 10;
    script = {{605, ' ', true}, {635, 'k', false}, {1245, ' ', true}};
    run_until(1250);
    // The key at 635 counts from the tick after it: the cut comes 10:01 later
    // without a second warning.
    EXPECT_EQ(seen, (std::vector<Seen>{
                        {601, warning(1)},
                        {606, "closed"},
                        {635 + 601, "line <HANGUP>"},
                        {635 + 601 + 3, cut_message(1)},
                        {1246, "closed"},
                    }));
}

TEST_F(AutoCutTest, FixedTimeCutComesWhateverTheUserTypes) {
    settings.a_cut_2 = 60;
    settings.a_cut_s = "\\E";
    for (int at = 300; at < 3600; at += 300) script.push_back({at, 'k', false});
    script.push_back({3610, ' ', true});
    script.push_back({3640, 'k', false});
    script.push_back({3680, ' ', true});
    run_until(7300);
    // The warning after 60:01, the cut 1:01 after it has gone, the next
    // warning 59:01 after the cut; the keys typed change nothing.
    EXPECT_EQ(seen, (std::vector<Seen>{
                        {3601, warning(2)},
                        {3611, "closed"},
                        {3611 + 61, "line <HANGUP>"},
                        {3611 + 61 + 3, cut_message(2)},
                        {3681, "closed"},
                        {3681 + 59 * 60 + 1, warning(2)},
                        {3681 + 59 * 60 + 1 + 21, "closed"},
                    }));
}

TEST_F(AutoCutTest, OneMinuteCutWarnsAgainASecondAfterTheCut) {
    settings.a_cut_1 = 1;
    settings.a_cut_s = "x";
    line.cd = false;  // no carrier: the macro's bytes go out, nothing is hung up
    script = {{145, ' ', true}};
    run_until(200);
    // After the cut the slot counts 0 minutes: the next warning a second
    // after the cut message has gone.
    EXPECT_EQ(seen, (std::vector<Seen>{
                        {61, warning(1)},
                        {82, "closed"},
                        {82 + 61, cut_message(1)},
                        {82 + 61, "line x"},
                        {146, "closed"},
                        {146 + 1, warning(1)},
                        {146 + 1 + 21, "closed"},
                    }));
}

TEST_F(AutoCutTest, EscapeStopsTheCutMacroAndTheCutGoesOn) {
    settings.a_cut_1 = 1;
    settings.a_cut_s = "a*****b";
    // ESC typed during the pause is seen when the pause has ended (its
    // countdown of 5 seconds runs out on the 6th tick): "b" is not sent, the
    // line is hung up and the message shown as after any macro.
    const int cut = 82 + 61;
    script = {{cut + 1, ESC, false}, {170, ' ', true}};
    run_until(180);
    EXPECT_EQ(seen, (std::vector<Seen>{
                        {61, warning(1)},
                        {82, "closed"},
                        {cut, "line a"},
                        {cut + 6, "line <HANGUP>"},
                        {cut + 6 + 3, cut_message(1)},
                        {171, "closed"},
                        {172, warning(1)},
                        {172 + 21, "closed"},
                    }));
}

struct SlotCase {
    int16_t a_cut_1, a_cut_2;
    bool idle, fixed;
};

TEST_F(AutoCutTest, SlotsTakenForTheCutsThatAreSet) {
    const SlotCase cases[] = {
        {0, 0, false, false}, {-5, -1, false, false},  // a length below 1 has no countdown
        {90, 0, true, false}, {0, 5, false, true},    {10, 60, true, true},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.a_cut_1) + " " + std::to_string(c.a_cut_2));
        settings.a_cut_1 = c.a_cut_1;
        settings.a_cut_2 = c.a_cut_2;
        start_auto_cut();
        EXPECT_EQ(timer_state.timer_slots[1] != nullptr, c.idle);
        EXPECT_EQ(timer_state.timer_slots[2] != nullptr, c.fixed);
        if (c.idle) {
            EXPECT_EQ(timer_state.timer_slots[1]->on_expiry.load(), auto_cut_warning);
            EXPECT_EQ(read_timer(1).hours, c.a_cut_1 / 60);
            EXPECT_EQ(read_timer(1).minutes, c.a_cut_1 % 60);
        }
        stop_auto_cut();
        for (int slot = 0; slot < TIMER_SLOTS; ++slot)
            EXPECT_EQ(timer_state.timer_slots[slot], nullptr) << slot;
    }
}

// The time left in a slot as h:m:s, and its handler.
std::string left(int slot) {
    TimerReading t = read_timer(slot);
    if (!t.present) return "none";
    std::string handler = timer_state.timer_slots[slot]->on_expiry == auto_cut_warning ? " warn"
                          : timer_state.timer_slots[slot]->on_expiry == auto_cut_cut   ? " cut"
                                                                                       : " other";
    return std::to_string(t.hours) + ":" + std::to_string(t.minutes) + ":" + std::to_string(t.seconds) +
           handler;
}

// A connection that drops while the idle cut counts: the countdown stands
// still, keeping its time, and the next connection starts it again from its
// full length, as at start-up.
TEST_F(AutoCutTest, CountdownsStandStillWhileTheConnectionIsGone) {
    settings.a_cut_1 = 1;
    connection_is_gone = false;
    hold_cuts_while_gone(connection_gone_query);
    std::string kept_at_40, kept_at_190;
    at_second = [&](int t) {
        if (t == 30) connection_is_gone = true;
        if (t == 40) kept_at_40 = left(1);
        if (t == 190) kept_at_190 = left(1);
        if (t == 200) connection_is_gone = false;
    };
    run_until(300);
    EXPECT_EQ(kept_at_40, "0:0:29 warn");
    EXPECT_EQ(kept_at_190, kept_at_40);
    EXPECT_EQ(seen, (std::vector<Seen>{
                        {201 + 61, warning(1)},
                        {201 + 61 + 21, "closed"},
                    }));
}

// The cut's hang-up ends the connection: no warning follows while it is gone
// (a serial line's slot would warn again a second after the cut message).
TEST_F(AutoCutTest, NoWarningAfterACutHasEndedTheConnection) {
    settings.a_cut_1 = 1;
    connection_is_gone = false;
    hold_cuts_while_gone(connection_gone_query);
    line.on_second_wait = [this] {
        connection_is_gone = true;  // dropping ER closes the connection
        observe();
        machine.clock.advance(1);
    };
    script = {{150, ' ', true}};
    run_until(300);
    EXPECT_EQ(seen, (std::vector<Seen>{
                        {61, warning(1)},
                        {82, "closed"},
                        {82 + 61, "line <HANGUP>"},
                        {82 + 61 + 3, cut_message(1)},
                        {151, "closed"},
                    }));
    EXPECT_EQ(left(1), "0:1:0 warn");  // set back by the Enter at 300, and standing
}

TEST_F(AutoCutTest, ChangesAtRunTime) {
    settings.a_cut_1 = 10;
    start_auto_cut();
    tick_seconds();
    EXPECT_EQ(left(1), "0:9:59 warn");
    auto_cut_settings_changed();  // nothing changed: the count goes on
    EXPECT_EQ(left(1), "0:9:59 warn");

    settings.a_cut_1 = 0;
    auto_cut_settings_changed();
    EXPECT_EQ(left(1), "none");
    // The editor does not bring it back.
    machine.input.keys = {KEY_ENTER};
    char buf[8] = {};
    edit_line(buf, 0, 21, 8);
    EXPECT_EQ(left(1), "none");

    settings.a_cut_1 = 5;
    auto_cut_settings_changed();
    EXPECT_EQ(left(1), "0:5:0 warn");
    tick_seconds();
    settings.a_cut_1 = 90;  // counting to the warning: starts again with the new length
    auto_cut_settings_changed();
    EXPECT_EQ(left(1), "1:30:0 warn");

    // The last minute runs on; the new length applies after the cut.
    machine.input.keys = {' '};
    auto_cut_warning(1);
    EXPECT_EQ(left(1), "0:1:0 cut");
    settings.a_cut_1 = 3;
    auto_cut_settings_changed();
    EXPECT_EQ(left(1), "0:1:0 cut");
    machine.input.keys = {' '};
    auto_cut_cut(1);
    EXPECT_EQ(left(1), "0:2:0 warn");

    // The settings menu's apply operations switch the fixed-time cut.
    EXPECT_EQ(left(2), "none");
    MenuItem item;
    item.value = 30;
    apply_a_cut_2(item);
    EXPECT_EQ(left(2), "0:30:0 warn");
    item.value = 0;
    apply_a_cut_2(item);
    EXPECT_EQ(left(2), "none");
    EXPECT_EQ(left(1), "0:2:0 warn");
}

TEST_F(AutoCutTest, SwitchedOffWhileItsHandlerRuns) {
    settings.a_cut_1 = 10;
    start_auto_cut();
    // While the warning waits, the cut is switched off (and the slot is left
    // to its handler, which then releases it rather than count the last minute).
    machine.clock.on_idle = [] {
        if (settings.a_cut_1 == 0) return;
        settings.a_cut_1 = 0;
        auto_cut_settings_changed();
        EXPECT_NE(timer_state.timer_slots[1], nullptr);
    };
    timer_state.timer_slots[1]->state = TIMER_RUN_OUT;
    dispatch_expiries();
    EXPECT_EQ(left(1), "none");
}

TEST_F(AutoCutTest, ASlotTakenByOthersIsLeftAlone) {
    ASSERT_EQ(take_timer(1), 1);
    settings.a_cut_1 = 10;
    auto_cut_settings_changed();
    EXPECT_EQ(left(1), "0:0:0 other");
    settings.a_cut_1 = 0;
    auto_cut_settings_changed();
    stop_auto_cut();
    EXPECT_EQ(left(1), "0:0:0 other");
    release_timer(1);
}

}  // namespace
