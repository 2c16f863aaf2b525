// The start of the OLT chat against the simulated host, linked to the fake
// line in the test's own flow: the question answered with Y, the channel
// prompt asked again until the channel is one the host takes and sent as
// typed, the refusal when neither prompt shows, the wait for the user list
// ending once the reader has read it or after its minute with a warning, and
// the echo switched off and the room greeted in the host's "/r" form. F4
// starts it from the main loop on both machines.
#include "core/olt_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/user_list.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "core/commands.h"
#include "core/main_loop.h"
#include "host/olt_host.h"
#include "machine/host_machine.h"
#include "receive/key_input.h"
#include "receive/line_ring.h"
#include "receive/timers.h"
#include "receive/watchers.h"
#include "tests/chat_line.h"
#include "text/sjis_literal.h"
#include "views/dialogs.h"

namespace {

using platform::MachineKind;

const std::string ECHO_OFF_AND_GREETING = "/ECOF/rこんこんです(^^)/＞ＡＬＬ/r"_sj;
const std::string WAITING = "ユーザー情報取得中です。暫くお待ち下さいm(__)m"_sj;
const std::string NO_LIST = "Warning : ＯＬＴ－ＳＴＡＲＴ : ユーザー情報を取得出来ませんでした(;_;)"_sj;

// The keys of a text, byte by byte, then Enter.
std::vector<int> entered(const std::string& text) {
    std::vector<int> keys;
    for (char c : text) keys.push_back(static_cast<uint8_t>(c));
    keys.push_back(KEY_ENTER);
    return keys;
}

class OltStartTest : public ::testing::Test {
protected:
    explicit OltStartTest(MachineKind kind = MachineKind::dosv) : screen(kind, 80, 25) {
        machine.screen.bios = &screen;
        detect_machine(screen);
        set_term_margins(conversation_window, 1, 4);
        fkey_setup();
        // Every idle wait lets a second pass, so that each time-out comes.
        machine.clock.idle_advances = true;
        register_watcher(WATCH_LINE, read_user_list);
        user = host.connect("LBNUSER1", "ゆうき"_sj, 0);
        machine.clock.on_idle = [this] { link(); };
        machine.input.on_poll = [this] {
            link();
            hand_over_keys();
        };
        link();
        drain();
    }
    ~OltStartTest() override {
        machine.clock.on_idle = nullptr;
        machine.input.on_poll = nullptr;
    }

    static olt::HostOptions quiet() {
        olt::HostOptions options;
        options.lively = false;
        return options;
    }

    // What the program sent goes to the host, what the host says onto the
    // line; what the program had shown when each step of its own began is noted.
    void link() {
        chat.hw.pump();
        if (!chat.hw.sent.empty()) {
            std::string bytes = chat.hw.sent_text();
            chat.hw.sent.clear();
            if (bytes.find("/ECOF") != std::string::npos) {
                state_at_echo_off = automation_state.user_list_state;
                listed_at_echo_off = automation_state.user_list != nullptr;
            }
            to_host += bytes;
            host.receive(user, bytes, 0);
        }
        if (std::string out = host.take_output(user); !out.empty()) chat.hw.receive(out);
        chat.hw.pump();
        if (view_state.box_lines == 0) return;
        boxes.emplace_back(view_state.box_text);
        if (no_list_at < 0 && boxes.back() == NO_LIST) no_list_at = seconds_now();
    }

    // Hands the next step's keys over once the reader waits for keys (a
    // second empty poll in a row), as typing would.
    void hand_over_keys() {
        if (!machine.input.keys.empty() || steps.empty()) {
            empty_polls = 0;
            return;
        }
        if (++empty_polls < 2) return;
        empty_polls = 0;
        machine.input.keys.assign(steps.front().begin(), steps.front().end());
        steps.erase(steps.begin());
    }

    // Runs the pump until everything the host said has been taken.
    void drain() {
        for (int i = 0; i < 100000 && (serial_rx_count() > 0 || !chat.hw.incoming.empty()); ++i) {
            receive_pump();
            chat.hw.pump();
        }
    }

    // The program's answer to the host's question is N: the channel prompt comes.
    void to_channel_prompt() {
        serial_send_string("N\r", 0);
        link();
        drain();
        to_host.clear();
        ASSERT_TRUE(std::string(line_store.line_buf).starts_with("チャンネル番号またはコマンド"_sj))
            << line_store.line_buf;
    }

    long seconds_now() const {
        const platform::DateTime& t = machine.clock.time;
        return (t.hour * 60L + t.minute) * 60 + t.second;
    }

    bool box_shown(const std::string& text) const {
        for (const std::string& b : boxes)
            if (b == text) return true;
        return false;
    }

    FakeMachine machine;
    platform::HostMachine screen;
    ChatLine chat{machine};
    olt::Host host{quiet()};
    int user = -1;
    std::string to_host;
    std::vector<std::string> boxes;  // the box's text at every link while one was open
    int state_at_echo_off = -1;
    bool listed_at_echo_off = false;
    std::vector<std::vector<int>> steps;  // keys typed one step at a time
    int empty_polls = 0;
    long no_list_at = -1;  // seconds on the clock when the warning was first shown
};

TEST_F(OltStartTest, TheQuestionIsAnsweredWithYAndTheRoomGreetedAfterTheList) {
    ASSERT_TRUE(std::string(line_store.line_buf).starts_with("よろしいですか"_sj)) << line_store.line_buf;
    olt_start();
    link();
    EXPECT_EQ(to_host, "Y\r" + ECHO_OFF_AND_GREETING);
    EXPECT_EQ(host.channel_of(user), 1);
    // Echo off and the greeting came only once the reader had read the list.
    EXPECT_EQ(state_at_echo_off, 0);
    EXPECT_TRUE(listed_at_echo_off);
    ASSERT_NE(automation_state.user_list, nullptr);
    EXPECT_EQ(std::string(automation_state.user_list->id), "LBNUSER1");
    EXPECT_TRUE(box_shown(WAITING));
    EXPECT_FALSE(box_shown(NO_LIST));
    EXPECT_EQ(view_state.box_lines, 0);
    // No prompt was shown: nothing rang.
    EXPECT_EQ(machine.console.out.find('\a'), std::string::npos);
    // The host took both "/r" lines: the greeting came back as the user's own utterance.
    drain();
    EXPECT_NE(chat.log().find("[01:201:ゆうき      ] こんこんです(^^)/＞ＡＬＬ\r\n"_sj), std::string::npos);
}

// The channel prompt: answers asked again and the one sent.
struct ChannelCase {
    const char* name;
    std::vector<std::vector<int>> answers;  // the keys of each prompt
    std::string sent;                       // before echo off
    int channel;                            // the host's channel afterwards
};

class OltStartChannelTest : public OltStartTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(OltStartChannelTest, AsksUntilTheHostTakesTheAnswer) {
    const ChannelCase& c = GetParam();
    to_channel_prompt();
    if (HasFatalFailure()) return;
    for (const std::vector<int>& keys : c.answers)
        machine.input.keys.insert(machine.input.keys.end(), keys.begin(), keys.end());
    olt_start();
    link();
    EXPECT_EQ(to_host, c.sent + ECHO_OFF_AND_GREETING);
    EXPECT_EQ(host.channel_of(user), c.channel);
    EXPECT_TRUE(machine.input.keys.empty()) << "every prompt read its answer";
}

std::vector<int> with_esc(const std::string& text) {
    std::vector<int> keys = entered(text);
    keys.back() = KEY_ESC;
    return keys;
}

const ChannelCase CHANNEL_CASES[] = {
    {"Twelve", {entered("12")}, "12\r", 12},
    {"FiftyOneAskedAgain", {entered("51"), entered("-3"), entered("50")}, "50\r", 50},
    // The host reads channels its own way: it refuses this one.
    {"BlanksAndSign", {entered(" +7")}, " +7\r", 0},
    // 65537 is 1 as a 16-bit number: taken, and sent as typed (the host refuses it).
    {"WrapsToOne", {entered("65537")}, "65537\r", 0},
    {"EscSendsWhatWasTyped", {with_esc("9")}, "9\r", 9},
    {"ACommandWord", {entered("/U")}, "/U\r", 0},
};

std::string channel_case_name(const ::testing::TestParamInfo<ChannelCase>& info) { return info.param.name; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Answers, OltStartChannelTest, ::testing::ValuesIn(CHANNEL_CASES), channel_case_name);
#pragma GCC diagnostic pop

TEST_F(OltStartTest, AnEmptyAnswerSendsALoneCrAndTheWaitEndsAfterItsMinute) {
    to_channel_prompt();
    if (HasFatalFailure()) return;
    // The host answers a lone CR with its prompt again: no list comes.
    machine.input.keys = {KEY_ENTER};
    long start = seconds_now();
    int idles = machine.clock.idles;
    olt_start();
    link();
    EXPECT_EQ(to_host, "\r" + ECHO_OFF_AND_GREETING);
    EXPECT_EQ(host.channel_of(user), 0);
    EXPECT_TRUE(box_shown(NO_LIST));
    EXPECT_EQ(state_at_echo_off, 3) << "the reader stays armed for a list that comes late";
    EXPECT_EQ(automation_state.user_list, nullptr);
    // A minute for the list, and the second in which its countdown runs
    // out; every second of it slept through, one idle wait each.
    EXPECT_GE(no_list_at - start, 61);
    EXPECT_LE(no_list_at - start, 62);
    EXPECT_LE(machine.clock.idles - idles, seconds_now() - start + 1);
    EXPECT_EQ(view_state.box_lines, 0);
    EXPECT_EQ(timer_state.timer_slots[3], nullptr) << "the wait's countdown was given back";
}

TEST_F(OltStartTest, RefusedWithoutAPromptAndNothingSent) {
    host.receive(user, "Y\r", 0);  // entered: the line being received is empty
    link();
    drain();
    ASSERT_EQ(line_store.line_buf[0], '\0');
    to_host.clear();
    automation_state.user_list_state = 0;
    machine.input.keys = {'x'};
    olt_start();
    link();
    EXPECT_EQ(to_host, "");
    EXPECT_TRUE(box_shown("Warning : ＯＬＴ－ＳＴＡＲＴ出来る状態ではありません"_sj));
    EXPECT_TRUE(machine.input.keys.empty()) << "the warning waited for the key";
    EXPECT_EQ(automation_state.user_list_state, 0);
}

// F4 in the main loop, on both machines: the command runs; F10 and y end the loop.
class OltStartKeyTest : public OltStartTest, public ::testing::WithParamInterface<MachineKind> {
protected:
    OltStartKeyTest() : OltStartTest(GetParam()) {}
};

TEST_P(OltStartKeyTest, F4StartsTheChat) {
    int lead = GetParam() == MachineKind::dosv ? 0x00 : 0xFF;
    steps = {{lead, 0x3E}, {lead, 0x44}, {'y'}};
    EXPECT_EQ(main_loop(), 0);
    link();
    EXPECT_EQ(to_host, "Y\r" + ECHO_OFF_AND_GREETING);
    EXPECT_EQ(host.channel_of(user), 1);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, OltStartKeyTest, ::testing::Values(MachineKind::dosv, MachineKind::pc98));
#pragma GCC diagnostic pop

}  // namespace
