// Typed lines addressed to the chosen members, from the main loop to the
// simulated host and back: the program's logic on the played DOS/V machine,
// its line joined to an olt::Host in the same process, so that the test can
// choose the members itself (marking them `selected` in the member table,
// as the handle selection window does) while the host's members enter, and
// then see what the host makes of the lines: the utterance it takes and the
// speaker line it sends back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "automation/chat_watchers.h"
#include "charset/encoding.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "core/main_loop.h"
#include "host/olt_host.h"
#include "machine/host_machine.h"
#include "receive/key_input.h"
#include "receive/line_ring.h"
#include "receive/member_table.h"
#include "receive/olt_watchers.h"
#include "receive/receive_pump.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

namespace {

class AddressingWithTheHostTest : public ::testing::Test {
protected:
    AddressingWithTheHostTest() : screen(platform::MachineKind::dosv, 80, 25), chat(quiet()) {
        machine.screen.bios = &screen;
        build_world(screen, 64);
        serial_attach(&line, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
        fkey_setup();
        register_olt_watchers();
        machine.clock.idle_advances = false;
        machine.clock.on_idle = [this] { carry(); };
        machine.input.on_poll = [this] { poll(); };
        user = chat.connect("LBNUSER1", "ゆうき"_sj, 0);
        chat.receive(user, "Y\r", 0);
    }
    ~AddressingWithTheHostTest() override {
        machine.input.on_poll = nullptr;
        machine.clock.on_idle = nullptr;
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
    }
    static olt::HostOptions quiet() {
        olt::HostOptions o;
        o.lively = false;
        return o;
    }

    // What each side sent reaches the other.
    void carry() {
        line.pump();
        if (line.sent.size() > carried_) {
            chat.receive(user, std::string(line.sent.begin() + static_cast<long>(carried_), line.sent.end()),
                         0);
            carried_ = line.sent.size();
        }
        std::string out = chat.take_output(user);
        if (!out.empty()) line.receive(out);
        line.pump();
    }

    // The keys of a text, then Enter.
    static std::vector<int> typed(const std::string& text) {
        std::vector<int> keys;
        for (char c : text) keys.push_back(static_cast<uint8_t>(c));
        keys.push_back(KEY_ENTER);
        return keys;
    }

    // A step: what the test does once the editor waits, then the keys it types.
    struct Step {
        std::function<void()> before;
        std::vector<int> keys;
    };
    // Runs the main loop on the steps, then F10 and y.
    void run(std::vector<Step> script) {
        steps_ = std::move(script);
        steps_.push_back({{}, {0x00, 0x44}});
        steps_.push_back({{}, {'y'}});
        EXPECT_EQ(main_loop(), 0);
        carry();
    }

    // Whether a conversation row shows the text (UTF-8).
    bool shown(const std::string& utf8) {
        platform::DisplayFrame f;
        screen.frame(f);
        for (int row = 1; row <= screen_ops.screen_last_row() - 4; ++row) {
            std::string text;
            for (int x = 0; x < f.columns; ++x)
                if (char32_t c = f.at(x, row).ch) platform::append_utf8(text, c);
            if (text.find(utf8) != std::string::npos) return true;
        }
        return false;
    }

    FakeMachine machine;
    platform::HostMachine screen;
    FakeSerialHardware line;
    olt::Host chat;
    int user = -1;
    std::vector<std::string> input_lines;  // core_state.input_line when each step began

private:
    void poll() {
        carry();
        if (!machine.input.keys.empty()) {
            empty_polls_ = 0;
            return;
        }
        // The host's output is all read before the next keys.
        if (serial_rx_count() > 0 || !line.incoming.empty() || ++empty_polls_ < 2) return;
        empty_polls_ = 0;
        if (next_ == steps_.size()) return;
        Step& step = steps_[next_++];
        input_lines.push_back(core_state.input_line);
        if (step.before) step.before();
        carry();
        machine.input.keys.assign(step.keys.begin(), step.keys.end());
    }
    std::size_t carried_ = 0;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int empty_polls_ = 0;
};

// Both members are chosen once the enter watcher has added them; the line
// goes out with their names, the newest member first, the one without an
// honorific given ATH_E's, and the host speaks it to the room as it came.
TEST_F(AddressingWithTheHostTest, ALineAddressedToTwoChosenMembers) {
    settings.ath_e = "さん"_sj;
    auto enter = [this] {
        ASSERT_TRUE(chat.member_enter("たろうくん"_sjv, 0));
        ASSERT_TRUE(chat.member_enter("はなこ"_sjv, 0));
    };
    auto choose = [] {
        ASSERT_EQ(member_count(), 2);
        for (int i = 0; i < 2; ++i) chat_state.member_table[i]->selected = 1;
    };
    auto only_taro = [] { chat_state.member_table[find_member("はなこ"_sj)]->selected = 0; };
    run({{enter, {}},
         {choose, typed("こんにちは"_sj)},
         {only_taro, typed("またね"_sj)},
         {{}, {0x00, 0x48}},  // Up: the history holds the line as sent
         {{}, {}}});
    const std::string sent =
        "Y\r"
        "こんにちは＞はなこさん＆たろうくん\r"
        "またね＞たろうくん\r"_sj;
    EXPECT_EQ(chat.sent_by(user), sent);
    EXPECT_EQ(std::string(line.sent.begin(), line.sent.end()), sent.substr(2));
    EXPECT_TRUE(shown("[01:201:ゆうき      ] こんにちは＞はなこさん＆たろうくん"))
        << "the host's speaker line";
    EXPECT_TRUE(shown("[01:201:ゆうき      ] またね＞たろうくん"));
    ASSERT_EQ(input_lines.size(), 7u);
    EXPECT_EQ(input_lines[4], "またね＞たろうくん"_sj);
}

}  // namespace
