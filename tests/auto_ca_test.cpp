// Auto-/CA on the played DOS/V machine with a hand-moved clock: the "/ca"
// target, typed lines sent as personal messages (to a number, to an ID the
// host knows, to a number or an ID it refuses, to a host that never answers)
// and addressed to the chosen members, the capture of personal messages with
// the lines it keeps from the member watchers, the answer prompt (oldest
// first, TAB, ESC, a sender who has gone, no prompt while a box is open or a
// wait runs), the apply operation that switches the two watchers, the member
// window and the bell.
//
// A small script plays the host: when what lbn sent ends with a text, the
// host's answer to it arrives. Keys are handed over once a reader waits for
// them (a second empty poll in a row), and what the screen showed then is
// kept, so seen[k] is the screen before the k-th group of keys.
#include "automation/auto_ca.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "automation/ca_answer.h"
#include "automation/member_window.h"
#include "automation/message_bell.h"
#include "automation/user_list.h"
#include "charset/encoding.h"
#include "config/menu_items.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "core/main_loop.h"
#include "core/typed_line.h"
#include "machine/host_machine.h"
#include "receive/key_input.h"
#include "receive/line_ring.h"
#include "receive/member_table.h"
#include "receive/olt_watchers.h"
#include "receive/receive_pump.h"
#include "receive/string_wait.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"
#include "views/dialogs.h"

namespace {

using platform::MachineKind;

// The host's answer to what lbn sent.
struct Reply {
    std::string after;  // arrives once the bytes sent end with this
    std::string text;
};

// What the screen showed while a reader waited for keys.
struct Seen {
    platform::DisplayFrame frame;
    std::string sent;
    int16_t busy;
};

// The announcement of a personal message from the number, ID and 12-byte handle field.
std::string announcement(const std::string& number, const std::string& id, const std::string& handle) {
    return "**CA**    [01:" + number + ":" + id + ":" + handle + "]" + " からのメッセージです。"_sj + "\r\n";
}

class AutoCaTest : public ::testing::Test {
protected:
    AutoCaTest() : host(MachineKind::dosv, 80, 25) {
        machine.screen.bios = &host;
        build_world(host, 32);
        set_color(7, 0);
        serial_attach(&line, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
        fkey_setup();
        reset_string_wait();
        screen_ops.cursor_on();
        machine.clock.on_idle = [this] { serve(); };
        machine.input.on_poll = [this] { poll(); };
        L = screen_ops.screen_last_row();
    }
    ~AutoCaTest() override {
        machine.input.on_poll = nullptr;
        machine.clock.on_idle = nullptr;
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
        reset_string_wait();
    }

    std::string sent() {
        line.pump();
        return line.sent_text();
    }

    // The bytes arrive and the pump takes them all.
    void receive_now(const std::string& bytes) {
        line.receive(bytes);
        for (int i = 0; i < 4 * static_cast<int>(bytes.size()) + 4; ++i) {
            line.pump();
            if (serial_rx_count() == 0 && line.incoming.empty()) break;
            receive_pump();
        }
    }

    // A row's characters as UTF-8, the right halves of wide ones skipped.
    static std::string row_text(const platform::DisplayFrame& f, int row) {
        std::string out;
        for (int x = 0; x < f.columns; ++x)
            if (char32_t c = f.at(x, row).ch) platform::append_utf8(out, c);
        return out;
    }
    std::string row_now(int row) {
        platform::DisplayFrame f;
        host.frame(f);
        return row_text(f, row);
    }
    // The message line of a box of one row.
    std::string message_line(const Seen& s) const { return row_text(s.frame, L - 4); }
    std::string input_area(const Seen& s) const { return row_text(s.frame, L - 2); }

    void select(const char* name, int16_t number) {
        add_member(name, number, 1, "<>");
        chat_state.member_table[0]->selected = 1;
    }

    FakeMachine machine;
    platform::HostMachine host;
    FakeSerialHardware line;
    int L = 0;
    std::deque<Reply> replies;
    std::deque<std::vector<int>> keys;
    std::vector<Seen> seen;

private:
    // The host answers what lbn has sent since its last answer.
    void serve() {
        line.pump();
        if (!replies.empty()) {
            std::string s = line.sent_text();
            std::size_t at = s.find(replies.front().after, answered_);
            if (at != std::string::npos) {
                answered_ = at + replies.front().after.size();
                line.receive(replies.front().text);
                replies.pop_front();
            }
        }
        line.pump();
    }
    // Hands the next keys over once a reader waits for them.
    void poll() {
        serve();
        if (!machine.input.keys.empty()) {
            empty_polls_ = 0;
            return;
        }
        if (++empty_polls_ < 2) return;
        empty_polls_ = 0;
        if (keys.empty()) return;
        Seen s{{}, line.sent_text(), automation_state.answer_busy};
        host.frame(s.frame);
        seen.push_back(std::move(s));
        machine.input.keys.assign(keys.front().begin(), keys.front().end());
        keys.pop_front();
    }
    std::size_t answered_ = 0;
    int empty_polls_ = 0;
};

TEST_F(AutoCaTest, TheCaCommandNamesATarget) {
    struct Case {
        std::string line;
        int reported;
        int16_t kind;
        std::string target;
    };
    const Case cases[] = {
        {"/ca123", 1, 1, "123"},
        {"/caABC01234", 1, 2, "ABC01234"},
        {"/ca", 0, 0, "ABC01234"},  // the text of the last target stays
        {"/CA 12", 1, 2, " 12"},    // only a digit right after "/ca" makes a number
        {"/ca" + std::string(20, '9'), 1, 1, std::string(11, '9')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_ca_target(c.line.c_str()), c.reported);
        EXPECT_EQ(automation_state.ca_target_kind, c.kind);
        EXPECT_EQ(std::string(automation_state.ca_target), c.target);
    }
}

// Outside Auto-/CA mode the chosen members' names are appended in table order.
TEST_F(AutoCaTest, TypedLinesAreAddressedToTheChosenMembers) {
    struct Case {
        const char* name;
        std::vector<std::string> chosen;  // oldest first; index 0 ends up newest
        std::optional<std::string> ath_e;
        std::string typed;
        std::string sent;
    };
    const Case cases[] = {
        {"two, one without an honorific",
         {"はなこ"_sj, "たろうくん"_sj},
         "さん"_sj,
         "こんにちは"_sj,
         "こんにちは＞たろうくん＆はなこさん\r"_sj},
        {"no ATH_E", {"はなこ"_sj}, std::nullopt, "やあ"_sj, "やあ＞はなこ\r"_sj},
        {"none chosen", {}, "さん"_sj, "hello", "hello\r"},
        {"an empty line", {"Taka"}, std::nullopt, "", "＞Taka\r"_sj},
        // 238 bytes typed: "＞abc" (5 bytes) still fits in 256, "＆defghijklmno" does not,
        // and no name after it is appended either.
        {"full",
         {"xy", "defghijklmno", "abc"},
         std::nullopt,
         std::string(238, 'a'),
         std::string(238, 'a') + "＞abc\r"_sj},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_member_table();
        line.sent.clear();
        settings.ath_e = c.ath_e;
        for (const std::string& n : c.chosen) select(n.c_str(), 1);
        if (!c.chosen.empty()) add_member("もぶ"_sj, 2, 1, "<>");  // not chosen
        char typed[257] = {};
        c.typed.copy(typed, c.typed.size());
        EXPECT_EQ(send_typed_line(typed), 1);
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(std::string(typed) + "\r", c.sent) << "the names stay in the line, the CR does not";
    }
}

TEST_F(AutoCaTest, APersonalMessageToANumber) {
    parse_ca_target("/ca123");
    core_state.input_mode = 2;
    replies = {{"/CA123\r", "/CA123\r\n\r\n>"}};
    char typed[257] = "hello";
    // What the screen shows while the host's prompt is awaited.
    std::string note, cover;
    machine.clock.on_idle = [&, serve = machine.clock.on_idle] {
        if (note.empty()) {
            note = row_now(L - 4);
            cover = row_now(L - 2);
        }
        serve();
    };
    EXPECT_EQ(send_typed_line(typed), 1);
    EXPECT_EQ(sent(), "/CA123\rhello\r");
    EXPECT_TRUE(note.starts_with("  Auto-/CA mode : ／ＣＡを自動送信中です")) << note;
    EXPECT_EQ(cover, std::string(80, '@'));
    EXPECT_EQ(std::string(typed), "hello");
    EXPECT_EQ(view_state.box_lines, 0);
    EXPECT_EQ(cursor_is_on(), 1);
    // The local echo reached the conversation area.
    receive_now("\n");
    bool echoed = false;
    for (int row = 1; row <= L - 4; ++row)
        echoed = echoed || row_now(row).find("/CA123") != std::string::npos;
    EXPECT_TRUE(echoed);
}

TEST_F(AutoCaTest, AHostThatNeverPromptsStillGetsTheLineAfterTheTimeOut) {
    parse_ca_target("/ca7");
    core_state.input_mode = 2;
    char typed[257] = "late";
    platform::DateTime before = machine.clock.time;
    EXPECT_EQ(send_typed_line(typed), 1);
    EXPECT_EQ(sent(), "/CA7\rlate\r");
    int seconds =
        (machine.clock.time.minute - before.minute) * 60 + machine.clock.time.second - before.second;
    EXPECT_NEAR(seconds, 11, 1);
}

TEST_F(AutoCaTest, APersonalMessageToAnIdTheHostKnows) {
    parse_ca_target("/caABC01234");
    core_state.input_mode = 2;
    replies = {{"/CA\r", "/CA\r\n送信先ＩＤ="_sj}, {"ABC01234\r", "ABC01234\r\n\r\n>"}};
    std::string cover;
    machine.clock.on_idle = [&, serve = machine.clock.on_idle] {
        serve();
        if (cover.empty() && line.sent_text().ends_with("ABC01234\r")) cover = row_now(L - 2);
    };
    char typed[257] = "hi";
    EXPECT_EQ(send_typed_line(typed), 1);
    EXPECT_EQ(sent(), "/CA\rABC01234\rhi\r");
    EXPECT_EQ(cover, std::string(80, '#'));
}

// The host's refusal comes right after the line feed of the ID's echo.
TEST_F(AutoCaTest, AnUnknownIdDropsTheLineWithAWarning) {
    parse_ca_target("/caNOBODY99");
    core_state.input_mode = 2;
    replies = {{"/CA\r", "/CA\r\n送信先ＩＤ="_sj},
               {"NOBODY99\r", "NOBODY99\r\n-------- 送信先は現在ご利用中ではありません。\r\n"_sj}};
    keys = {{'k'}};
    char typed[257] = "hi";
    EXPECT_EQ(send_typed_line(typed), 0);
    EXPECT_EQ(sent(), "/CA\rNOBODY99\r");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(message_line(seen[0]).starts_with(
        "Warning :   Auto-/CA mode : ／ＩＤ－ＣＡの送信先がいません(;_;)  "));
    EXPECT_EQ(view_state.box_lines, 0);
    EXPECT_EQ(cursor_is_on(), 1);
}

// A number the host refuses: the line never reaches the room, not even
// after the wait's time.
TEST_F(AutoCaTest, AnUnknownNumberDropsTheLineWithAWarning) {
    parse_ca_target("/ca999");
    core_state.input_mode = 2;
    replies = {{"/CA999\r", "/CA999\r\n-------- 送信先は現在ご利用中ではありません。\r\n"_sj}};
    keys = {{'k'}};
    char typed[257] = "secret";
    EXPECT_EQ(send_typed_line(typed), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(
        message_line(seen[0]).starts_with("Warning :   Auto-/CA mode : ／ＣＡの送信先がいません(;_;)  "));
    for (int i = 0; i < 20; ++i) receive_pump();
    EXPECT_EQ(sent(), "/CA999\r");
    EXPECT_EQ(view_state.box_lines, 0);
}

// Without a target, mode 2 addresses the line like any other.
TEST_F(AutoCaTest, ModeTwoWithoutATargetAddresses) {
    core_state.input_mode = 2;
    select("はなこ"_sj, 7);
    char typed[257] = "x";
    EXPECT_EQ(send_typed_line(typed), 1);
    EXPECT_EQ(sent(), "x＞はなこ\r"_sj);
}

// A tick watcher that does nothing, to stand in a list.
void other_tick(char*) {}

class CaAnswerTest : public AutoCaTest {
protected:
    CaAnswerTest() { switch_ca_answer(0, 1); }
    // Runs the pump until the queue has been answered (the prompt runs inside).
    void answer_all() {
        for (int i = 0; i < 100 && automation_state.ca_requests; ++i) receive_pump();
    }
};

TEST_F(CaAnswerTest, AnnouncementsAreQueuedWithTheirMessages) {
    settings.debug_mode = 1;
    remove_watcher(WATCH_TICK, watch_ca_answer);  // no prompt: the queue is only looked at
    receive_now(announcement("012", "TRK30512", "ひろ　くん  "_sj));
    EXPECT_EQ(row_now(0).find(" [ 12:TRK30512:ひろ  くん]"), 20u);
    receive_now("元気？\n"_sj);
    EXPECT_EQ(row_now(0).substr(17, 3), " * ");
    receive_now(announcement(" 07", "HNK10077", "はなこ      "_sj));
    // A message line that never comes: the next line that is not an announcement is taken.
    receive_now(announcement("  3", "X", "y"));  // too short: not an announcement
    ASSERT_NE(automation_state.ca_requests, nullptr);
    const CaRequest& first = *automation_state.ca_requests;
    EXPECT_EQ(first.number, 12);
    EXPECT_EQ(std::string(first.id), "TRK30512");
    EXPECT_EQ(std::string(first.handle), "ひろ  くん"_sj);
    EXPECT_EQ(std::string(first.message), "元気？\r\n"_sj);
    ASSERT_NE(first.next, nullptr);
    const CaRequest& second = *first.next;
    EXPECT_EQ(second.number, 7);
    EXPECT_EQ(std::string(second.handle), "はなこ"_sj);
    EXPECT_EQ(std::string(second.message), announcement("  3", "X", "y"));
    EXPECT_EQ(second.next, nullptr);
    EXPECT_EQ(automation_state.capture_pending, 0);

    const std::string near_misses[] = {
        announcement("012", "TRK30512", "ひろ　くん  "_sj).replace(40, 1, "x"),
        announcement("012", "TRK30512", "ひろ　くん  "_sj).replace(26, 1, "-"),
        announcement("012", "TRK30512", "ひろ　くん  "_sj) + "!",
    };
    for (const std::string& l : near_misses) {
        SCOPED_TRACE(l);
        EXPECT_FALSE(is_announcement(l.c_str()));
    }
}

// The message is not a line of the room: a speaker line or an enter event
// in it adds no member and sends no greeting.
TEST_F(CaAnswerTest, TheMessageLineIsSkippedByTheMemberWatchers) {
    remove_watcher(WATCH_TICK, watch_ca_answer);
    register_watcher(WATCH_LINE, watch_speaker);
    register_watcher(WATCH_LINE, watch_enter);
    remove_watcher(WATCH_LINE, watch_message_capture);
    register_watcher(WATCH_LINE, watch_message_capture);  // after the member watchers, as at start-up
    const std::string enter = "-------- [01:077:にせもの    ] がアクセスしました。\n"_sj;
    receive_now(announcement("012", "TRK30512", "たろうくん  "_sj));
    receive_now(enter);
    receive_now(announcement("012", "TRK30512", "たろうくん  "_sj));
    receive_now("[01:055:だれか      ] こんにちは\n"_sj);
    EXPECT_EQ(member_count(), 0);
    EXPECT_EQ(line_store.skip_lines, 0);
    // The next line is the room's again.
    receive_now("[01:055:だれか      ] こんにちは\n"_sj);
    EXPECT_EQ(member_count(), 1);
}

TEST_F(CaAnswerTest, TwoMessagesAreAnsweredOldestFirst) {
    // Each answer goes out after the host's prompt for it.
    replies = {{"/CA12\r", "/CA12\r\n\r\n>"}, {"/CA7\r", "/CA7\r\n\r\n>"}};
    keys = {{'o', 'k', KEY_ENTER}, {'y', 'o', KEY_ENTER}};
    receive_now(announcement("012", "TRK30512", "たろうくん  "_sj) + "元気？\n"_sj +
                announcement("  7", "HNK10077", "はなこ      "_sj) + "やっほー\n"_sj);
    answer_all();
    EXPECT_EQ(sent(), "/CA12\rok\r/CA7\ryo\r");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(message_line(seen[0]).starts_with(
        " Auto-/CA res mode : [たろうくん] さんへのレスを書いて下さい  取消は [ESC] "));
    EXPECT_TRUE(message_line(seen[1]).starts_with(" Auto-/CA res mode : [はなこ] さんへ"));
    EXPECT_EQ(input_area(seen[1]), std::string(80, ' ')) << "the input area is blank again";
    EXPECT_EQ(automation_state.ca_requests, nullptr);
    EXPECT_EQ(automation_state.answer_busy, 0);
    EXPECT_EQ(view_state.box_lines, 0);
    EXPECT_EQ(cursor_is_on(), 1);
}

TEST_F(CaAnswerTest, TabShowsTheMessageAndThePromptAgainEscDrops) {
    remove_watcher(WATCH_TICK, watch_ca_answer);
    receive_now(announcement("012", "TRK30512", "たろうくん  "_sj) + "元気？\n"_sj);
    register_watcher(WATCH_TICK, watch_ca_answer);
    keys = {{'a', 'b', KEY_TAB}, {KEY_TAB}, {'c', KEY_ESC}};
    answer_all();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].busy, 2);
    EXPECT_EQ(message_line(seen[1]), "[ 12:たろうくん    ] 元気？" + std::string(53, ' '));
    EXPECT_EQ(input_area(seen[1]), "ab" + std::string(78, ' '));
    EXPECT_EQ(seen[2].busy, 1);
    EXPECT_TRUE(message_line(seen[2]).starts_with(" Auto-/CA res mode : [たろうくん]"));
    EXPECT_EQ(input_area(seen[2]), "ab" + std::string(78, ' '));
    EXPECT_EQ(sent(), "") << "ESC sends nothing";
    EXPECT_EQ(automation_state.ca_requests, nullptr);
    EXPECT_EQ(view_state.box_lines, 0);
    EXPECT_EQ(row_now(L - 2), std::string(80, ' '));
}

// The prompt waits while a box is open or a wait for host text runs, and a
// message that arrives while an answer is edited waits for the next prompt.
TEST_F(CaAnswerTest, OnePromptAtATimeAndNoneInsideABoxOrAWait) {
    keys = {{KEY_ESC}};  // a prompt started too early would take it and drop the request
    message_box(BOX_PLAIN, 0, "busy");
    receive_now(announcement("012", "TRK30512", "たろうくん  "_sj) + "元気？\n"_sj);
    receive_pump();
    close_message_box();
    EXPECT_EQ(wait_string("never"), 0);
    EXPECT_TRUE(seen.empty()) << "no prompt asked for keys";
    ASSERT_NE(automation_state.ca_requests, nullptr);
    EXPECT_EQ(std::string(automation_state.ca_requests->message), "元気？\r\n"_sj);

    replies = {{"/CA12\r", "\r\n>"}, {"/CA7\r", "\r\n>"}};
    std::string second_message = announcement("  7", "HNK10077", "はなこ      "_sj) + "やっほー\n"_sj;
    keys = {{'1'}, {KEY_ENTER}, {'2', KEY_ENTER}};
    seen.clear();
    // While the first answer is edited the second message arrives.
    machine.input.on_poll = [&, poll = machine.input.on_poll] {
        if (seen.size() == 1 && !second_message.empty()) {
            line.receive(second_message);
            second_message.clear();
        }
        poll();
    };
    answer_all();
    EXPECT_EQ(sent(), "/CA12\r1\r/CA7\r2\r");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(message_line(seen[1]).find("たろうくん") != std::string::npos);
    EXPECT_TRUE(message_line(seen[2]).find("はなこ") != std::string::npos);
}

// The answer's own wait for the prompt runs out: the answer is sent anyway.
TEST_F(CaAnswerTest, AnAnswerIsSentWhenThePromptNeverComes) {
    keys = {{'x', KEY_ENTER}};
    receive_now(announcement("012", "TRK30512", "たろうくん  "_sj) + "元気？\n"_sj);
    answer_all();
    EXPECT_EQ(sent(), "/CA12\rx\r");
}

// A sender the host no longer knows gets no answer, and the answer does not
// go to the room either.
TEST_F(CaAnswerTest, AnAnswerToASenderWhoHasGoneIsDropped) {
    replies = {{"/CA12\r", "\r\n-------- 送信先は現在ご利用中ではありません。\r\n"_sj}};
    keys = {{'x', KEY_ENTER}, {'k'}};
    receive_now(announcement("012", "TRK30512", "たろうくん  "_sj) + "元気？\n"_sj);
    answer_all();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(
        message_line(seen[1]).starts_with("Warning :   Auto-/CA res mode : ／ＣＡの送信先がいません(;_;)"));
    EXPECT_EQ(sent(), "/CA12\r");
    EXPECT_EQ(automation_state.ca_requests, nullptr);
    EXPECT_EQ(view_state.box_lines, 0);
}

TEST_F(CaAnswerTest, TheApplyOperationSwitchesBothWatchers) {
    auto handlers = [](int kind) {
        std::vector<WatchHandler> out;
        for (LineWatcher* w = watcher_lists[kind]; w; w = w->next) out.push_back(w->handler);
        return out;
    };
    settings.aca_res_mode = 1;
    register_watcher(WATCH_LINE, watch_speaker);
    register_watcher(WATCH_TICK, other_tick);
    MenuItem item;
    item.value = 1;
    apply_aca_res_mode(item);  // 1 to 1: both move to the end
    EXPECT_EQ(handlers(WATCH_LINE), (std::vector<WatchHandler>{watch_speaker, watch_message_capture}));
    EXPECT_EQ(handlers(WATCH_TICK), (std::vector<WatchHandler>{other_tick, watch_ca_answer}));
    item.value = 0;
    apply_aca_res_mode(item);
    EXPECT_EQ(settings.aca_res_mode, 0);
    EXPECT_EQ(handlers(WATCH_LINE), (std::vector<WatchHandler>{watch_speaker}));
    EXPECT_EQ(handlers(WATCH_TICK), (std::vector<WatchHandler>{other_tick}));
    apply_aca_res_mode(item);  // 0 to 0: nothing
    EXPECT_EQ(handlers(WATCH_LINE), (std::vector<WatchHandler>{watch_speaker}));
    EXPECT_EQ(handlers(WATCH_TICK), (std::vector<WatchHandler>{other_tick}));
    item.value = 1;
    apply_aca_res_mode(item);
    EXPECT_EQ(settings.aca_res_mode, 1);
    EXPECT_EQ(handlers(WATCH_LINE), (std::vector<WatchHandler>{watch_speaker, watch_message_capture}));
    EXPECT_EQ(handlers(WATCH_TICK), (std::vector<WatchHandler>{other_tick, watch_ca_answer}));
}

TEST_F(CaAnswerTest, TheQueueIsBounded) {
    remove_watcher(WATCH_TICK, watch_ca_answer);
    std::string a = announcement("012", "TRK30512", "たろうくん  "_sj);
    for (int i = 0; i <= CA_REQUEST_MAX; ++i) receive_now(a + "m" + std::to_string(i) + "\n");
    int n = 0;
    const CaRequest* last = nullptr;
    for (const CaRequest* r = automation_state.ca_requests; r; r = r->next, ++n) last = r;
    EXPECT_EQ(n, CA_REQUEST_MAX);
    EXPECT_EQ(std::string(last->message), "m" + std::to_string(CA_REQUEST_MAX - 1) + "\r\n")
        << "the message after the announcement that found no room is kept by no request";
}

TEST_F(AutoCaTest, EachAnnouncementRingsTheBellOnce) {
    register_watcher(WATCH_LINE, watch_message_bell);
    auto bells = [this] { return std::ranges::count(machine.console.out, '\a'); };
    receive_now("[01:055:だれか      ] こんにちは\n"_sj);
    EXPECT_EQ(bells(), 0);
    receive_now(announcement("012", "TRK30512", "たろうくん  "_sj) + "元気？\n"_sj);
    EXPECT_EQ(bells(), 1);
    receive_now(announcement("  7", "HNK10077", "はなこ      "_sj) + "やっほー\n"_sj);
    EXPECT_EQ(bells(), 2);
}

class MemberWindowTest : public AutoCaTest {
protected:
    // n users in list order: ID "ID00000i", channel 1, number 10 + i, handle "user i".
    void users(int n) {
        UserEntry** link = &automation_state.user_list;
        while (*link) link = &(*link)->next;
        for (int i = 1; i <= n; ++i) {
            auto* e = new UserEntry{};
            std::string number = std::to_string(i);
            ("ID" + std::string(6 - number.size(), '0') + number).copy(e->id, 8);
            std::snprintf(e->handle, sizeof e->handle, "%-12s", ("user " + std::to_string(i)).c_str());
            e->channel = 1;
            e->number = static_cast<int16_t>(10 + i);
            *link = e;
            link = &e->next;
        }
    }
    std::string entry(int i) const {
        char text[80];
        std::snprintf(text, sizeof text, "ID%06d [ 1:%3d:user %-7d] (IDS)", i, 10 + i, i);
        return text;
    }
};

TEST_F(MemberWindowTest, FiveUsersTakeThreeRowsAndAreGivenBack) {
    for (int i = 1; i <= 30; ++i) receive_now("line " + std::to_string(i) + "\n");
    EXPECT_EQ(close_member_window(), 0);
    EXPECT_EQ(open_member_window(), 0) << "an empty list opens nothing";
    EXPECT_EQ(automation_state.member_rows, -1);
    users(5);
    ASSERT_EQ(open_member_window(), 1);
    EXPECT_EQ(automation_state.member_rows, 4);
    EXPECT_EQ(conversation_window.top, 5);
    EXPECT_EQ(open_member_window(), 0) << "already open";
    const std::string half(4, ' ');
    EXPECT_EQ(row_now(1), entry(1) + half + entry(2) + half);
    EXPECT_EQ(row_now(2), entry(3) + half + entry(4) + half);
    EXPECT_EQ(row_now(3), entry(5) + std::string(44, ' '));
    EXPECT_EQ(row_now(4), std::string(80, ' '));
    // The conversation goes on below the window.
    receive_now("line 31\n");
    EXPECT_EQ(row_now(1), entry(1) + half + entry(2) + half);

    ASSERT_EQ(close_member_window(), 1);
    EXPECT_EQ(automation_state.member_rows, -1);
    EXPECT_EQ(conversation_window.top, 1);
    // Rows 1..4 show the lines that belong to them again, as the pump drew
    // them (drawn from the ring, each line end marked as the pump marks it).
    int row = conversation_window.row;
    for (int r = 4; r >= 1; --r) {
        std::string text = "line " + std::to_string(31 - (row - 1 - r));
        EXPECT_EQ(row_now(r), text + "←" + std::string(79 - text.size(), ' ')) << r;
    }
}

// A list longer than the screen has room for draws nothing, and its close changes nothing.
TEST_F(MemberWindowTest, AListTooLongShowsNothing) {
    receive_now("kept\n");
    users(2 * (L - 5) - 1);  // L - 5 + 1 rows
    std::string before = row_now(1);
    EXPECT_EQ(open_member_window(), 0);
    EXPECT_EQ(automation_state.member_rows, L - 4);
    EXPECT_EQ(conversation_window.top, 1);
    EXPECT_EQ(row_now(1), before);
    EXPECT_EQ(close_member_window(), 1);
    EXPECT_EQ(automation_state.member_rows, -1);
    EXPECT_EQ(row_now(1), before);
}

}  // namespace
