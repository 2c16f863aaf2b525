// The main loop driven by scripted keys: the input modes and their lines, the
// marks they draw, Enter with the full-width conversion and the user-list
// request, the history walk and its bells, the repaint of the bars, the keys
// that do nothing, the end question, the keys of the log menu and the child
// processes, and the keys thrown away between passes.
//
// Each step's keys are handed over only once the editor waits for them (a
// second empty poll in a row: the drain of the pass counts as the first), and
// what the loop showed at that moment is recorded, so seen[k] is the state
// after steps 0..k-1.
#include "core/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "automation/member_window.h"
#include "automation/user_list.h"
#include "charset/encoding.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "core/commands.h"
#include "machine/host_machine.h"
#include "receive/key_input.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/received_log.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"
#include "views/back_scroll.h"
#include "views/bars.h"
#include "views/pager.h"

namespace {

using platform::MachineKind;

constexpr uint8_t SHIFT = 0x01;
constexpr int YELLOW = 3, RED = 1;  // display colours

// The keys of one pass, the shift state they are pressed with, and what the
// test does to the machine before they are pressed.
struct Step {
    Step(std::vector<int> k, uint8_t s = 0, std::function<void()> b = {})
        : keys(std::move(k)), shift(s), before(std::move(b)) {}
    std::vector<int> keys;
    uint8_t shift;
    std::function<void()> before;
};

// The keys of a text, byte by byte.
std::vector<int> typed(const std::string& text, std::vector<int> end = {}) {
    std::vector<int> keys(text.begin(), text.end());
    for (int& k : keys) k = static_cast<uint8_t>(k);
    keys.insert(keys.end(), end.begin(), end.end());
    return keys;
}

// What the loop showed while the editor waited for a step's keys.
struct Seen {
    std::string line;  // core_state.input_line
    int mode = 0;
    std::string sent;  // bytes on the line so far
    long bells = 0;    // BEL written to the console so far
    platform::DisplayFrame frame;
    int pane = -1;  // view_state.back_rows
};

class MainLoopTest : public ::testing::Test {
protected:
    explicit MainLoopTest(MachineKind kind = MachineKind::dosv, int columns = 80) : host(kind, columns, 25) {
        machine.screen.bios = &host;
        build_world(host, 8);
        serial_attach(&line, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
        fkey_setup();
        redraw_bars();
        machine.clock.idle_advances = false;
        machine.input.on_poll = [this] { poll(); };
        lead = kind == MachineKind::dosv ? 0x00 : 0xFF;
    }
    ~MainLoopTest() override {
        machine.input.on_poll = nullptr;
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
    }

    // The two console bytes of an extended key on this machine.
    std::vector<int> ext(int code) const { return {lead, code}; }
    std::vector<int> f10() const { return ext(0x44); }

    // Runs the loop on the steps followed by F10 and y; main_loop's result,
    // or -1 when it asked for keys after the script ended.
    int run(std::vector<Step> script) {
        steps = std::move(script);
        steps.push_back({f10()});
        steps.push_back({{'y'}});
        try {
            int result = main_loop();
            line.pump();
            return result;
        } catch (const ScriptEnded&) {
            ADD_FAILURE() << "the loop waited for a key after the script ended";
            return -1;
        }
    }

    std::string sent() const { return line.sent_text(); }

    // A row's characters as UTF-8, the right halves of wide ones skipped.
    static std::string row_text(const platform::DisplayFrame& f, int row) {
        std::string out;
        for (int x = 0; x < f.columns; ++x)
            if (char32_t c = f.at(x, row).ch) platform::append_utf8(out, c);
        return out;
    }
    // The background a cell shows (reverse swaps it in).
    static int background(const platform::DisplayFrame& f, int column, int row) {
        const platform::DisplayCell& c = f.at(column, row);
        return (c.flags & platform::DISPLAY_REVERSE ? c.fg : c.bg) & 7;
    }
    int last() const { return screen_ops.screen_last_row(); }
    // The printable ASCII of a row, trimmed.
    static std::string words(const platform::DisplayFrame& f, int row) {
        std::string out;
        for (char c : row_text(f, row))
            if (c >= 0x20 && c < 0x7F) out += c;
        out.erase(out.find_last_not_of(' ') + 1);
        return out;
    }

    // The bytes arrive and the pump takes them all at once.
    void receive_now(const std::string& bytes) {
        line.receive(bytes);
        for (int i = 0; i < 4 * static_cast<int>(bytes.size()) + 4; ++i) {
            line.pump();
            if (serial_rx_count() == 0 && line.incoming.empty()) break;
            receive_pump();
        }
    }
    // Lines "line 01" .. "line nn" arrive.
    void receive_lines(int n) {
        for (int i = 1; i <= n; ++i)
            receive_now("line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n");
    }

    FakeMachine machine;
    platform::HostMachine host;
    FakeSerialHardware line;
    std::vector<Seen> seen;

private:
    struct ScriptEnded {};

    // Hands the next step over once the editor (or a dialog) waits.
    void poll() {
        line.pump();
        if (!machine.input.keys.empty()) {
            empty_polls = 0;
            return;
        }
        if (++empty_polls < 2) return;
        empty_polls = 0;
        if (next == steps.size()) throw ScriptEnded{};
        Step& step = steps[next++];
        Seen s{core_state.input_line,
               core_state.input_mode,
               sent(),
               static_cast<long>(std::ranges::count(machine.console.out, '\a')),
               {}};
        host.frame(s.frame);
        s.pane = view_state.back_rows;
        seen.push_back(std::move(s));
        if (step.before) step.before();
        host.set_shift_state(step.shift);
        machine.input.keys.assign(step.keys.begin(), step.keys.end());
    }

    int lead = 0;
    std::vector<Step> steps;
    std::size_t next = 0;
    int empty_polls = 0;
};

// TAB swaps the lines of modes 0 and 1; SHIFT+TAB without a target does the same.
class MainLoopTabTest : public MainLoopTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(MainLoopTabTest, ModesZeroAndOneKeepTheirOwnLines) {
    uint8_t shift = GetParam();
    ASSERT_EQ(run({{typed("abc", {KEY_TAB}), shift},
                   {typed("wxyz", {KEY_TAB}), shift},
                   {{KEY_TAB}, shift},
                   {{KEY_ENTER}},
                   {{KEY_TAB}, shift},
                   {{KEY_ENTER}}}),
              0);
    int l = last();
    struct Expect {
        std::string line;
        int mode;
    };
    const Expect expect[] = {{"", 0}, {"", 1}, {"abc", 0}, {"wxyz", 1}, {"", 1}, {"abc", 0}};
    for (std::size_t i = 0; i < std::size(expect); ++i) {
        EXPECT_EQ(seen[i].line, expect[i].line) << i;
        EXPECT_EQ(seen[i].mode, expect[i].mode) << i;
    }
    // The input area was blanked before the line came back: no trace of wxyz.
    EXPECT_EQ(row_text(seen[2].frame, l - 2), "abc" + std::string(77, ' '));
    EXPECT_EQ(seen[4].sent, "wxyz\r");
    EXPECT_EQ(sent(), "wxyz\rabc\r");
}

INSTANTIATE_TEST_SUITE_P(Shift, MainLoopTabTest, ::testing::Values(uint8_t{0}, SHIFT));

TEST_F(MainLoopTest, ModeMarksOnTheBarsAndTheSecondLabel) {
    ASSERT_EQ(run({{{KEY_TAB}}, {{KEY_TAB}}}), 0);
    int l = last();
    const std::string product = "   Lantern ☆ Birds Net companion Ver 0.60β1";
    // Mode 0: a star on the title bar, the product line on the bottom bar.
    EXPECT_TRUE(row_text(seen[0].frame, 0).starts_with("☆"));
    EXPECT_EQ(background(seen[0].frame, 0, 0), YELLOW);
    EXPECT_TRUE(row_text(seen[0].frame, l - 3).starts_with(product));
    EXPECT_EQ(background(seen[0].frame, 79, l - 3), RED);
    EXPECT_NE(row_text(seen[0].frame, l + 1).find(" ☆☆ "), std::string::npos);
    // Mode 1: the title star blanked, a black star over the product line's start.
    EXPECT_TRUE(row_text(seen[1].frame, 0).starts_with("   "));
    EXPECT_EQ(background(seen[1].frame, 0, 0), YELLOW);
    EXPECT_TRUE(row_text(seen[1].frame, l - 3).starts_with("★ Lantern ☆"));
    EXPECT_EQ(background(seen[1].frame, 0, l - 3), RED);
    EXPECT_NE(row_text(seen[1].frame, l + 1).find(" ★★ "), std::string::npos);
    // Back in mode 0 the whole bottom bar is the product line again.
    EXPECT_TRUE(row_text(seen[2].frame, 0).starts_with("☆"));
    EXPECT_TRUE(row_text(seen[2].frame, l - 3).starts_with(product));
    EXPECT_NE(row_text(seen[2].frame, l + 1).find(" ☆☆ "), std::string::npos);
}

TEST_F(MainLoopTest, AutoCaModeShowsItsBarAndTabKeepsIt) {
    core_state.input_mode = 2;
    ASSERT_EQ(run({{typed("q", {KEY_TAB})}, {{KEY_TAB}, SHIFT}, {{KEY_ENTER}}}), 0);
    int l = last();
    EXPECT_TRUE(row_text(seen[0].frame, 0).starts_with("☆"));
    EXPECT_EQ(row_text(seen[0].frame, l - 3), "★  AUTO-/CA Mode to [        ]" + std::string(49, ' '));
    EXPECT_EQ(background(seen[0].frame, 60, l - 3), RED);
    EXPECT_NE(row_text(seen[0].frame, l + 1).find(" ☆★ "), std::string::npos);
    for (int i : {1, 2}) {
        EXPECT_EQ(seen[i].mode, 2) << i;
        EXPECT_EQ(seen[i].line, "q") << i;
    }
    EXPECT_EQ(sent(), "q\r");
}

// With Auto-/CA on, "/ca" and a target (typed in either width) is a local
// command: nothing is sent, mode 2 shows the target on its bar, and its lines
// go out as personal messages (here to a host that never prompts: after the
// wait's time-out). SHIFT+TAB then goes to mode 0 and back, each mode keeping
// its line; "/ca" alone leaves mode 2 for mode 0 with mode 0's own line, after
// which SHIFT+TAB is TAB; a "/ca" line of more than 14 bytes is an ordinary line.
TEST_F(MainLoopTest, TheCaCommandSwitchesAutoCaMode) {
    settings.aca_mode = 1;
    machine.clock.idle_advances = true;
    const std::string long_line = "/ca" + std::string(12, 'x');
    ASSERT_EQ(run({{typed("abc", {KEY_TAB})},
                   {typed("／ｃａ１２"_sj, {KEY_ENTER})},
                   {typed("yo", {KEY_ENTER})},
                   {typed("zz", {KEY_TAB}), SHIFT},
                   {{KEY_TAB}, SHIFT},
                   {{KEY_BS, KEY_BS}},
                   {typed("/CA", {KEY_ENTER})},
                   {{KEY_TAB}, SHIFT},
                   {typed(long_line, {KEY_ENTER})}}),
              0);
    int l = last();
    EXPECT_EQ(seen[2].mode, 2);
    EXPECT_EQ(seen[2].line, "");
    EXPECT_EQ(seen[2].sent, "");
    EXPECT_EQ(row_text(seen[2].frame, l - 3), "★  AUTO-/CA Mode to [12      ]" + std::string(49, ' '));
    EXPECT_EQ(background(seen[2].frame, 23, l - 3), RED);
    EXPECT_EQ(seen[3].sent, "/CA12\ryo\r");
    EXPECT_EQ(seen[3].mode, 2);
    EXPECT_EQ(seen[4].mode, 0);
    EXPECT_EQ(seen[4].line, "abc");
    EXPECT_EQ(seen[5].mode, 2);
    EXPECT_EQ(seen[5].line, "zz");
    EXPECT_EQ(seen[7].mode, 0);
    EXPECT_EQ(seen[7].line, "abc");
    EXPECT_TRUE(row_text(seen[7].frame, l - 3).starts_with("   Lantern ☆ Birds Net companion"));
    EXPECT_EQ(seen[8].mode, 1) << "no target: SHIFT+TAB is TAB";
    EXPECT_EQ(sent(), "/CA12\ryo\r" + long_line + "\r");
}

TEST_F(MainLoopTest, F3OpensAndClosesTheMemberWindow) {
    auto* user = new UserEntry{};
    std::strcpy(user->id, "ID000001");
    std::strcpy(user->handle, "user        ");
    user->channel = 3;
    user->number = 42;
    automation_state.user_list = user;
    ASSERT_EQ(run({{ext(0x3D)}, {ext(0x3D)}, {{KEY_ENTER}}}), 0);
    EXPECT_EQ(row_text(seen[1].frame, 1), "ID000001 [ 3: 42:user        ] (IDS)" + std::string(44, ' '));
    EXPECT_EQ(row_text(seen[2].frame, 1), std::string(80, ' '));
    EXPECT_EQ(automation_state.member_rows, -1);
}

TEST_F(MainLoopTest, EnterSendsTheLineAndKeepsItInTheHistory) {
    ASSERT_EQ(run({{{KEY_ENTER}},
                   {typed("a", {KEY_ENTER})},
                   {ext(0x48)},
                   {ext(0x48)},
                   {ext(0x48)},
                   {typed("b", {KEY_ENTER})}}),
              0);
    EXPECT_EQ(seen[1].sent, "\r");
    EXPECT_EQ(seen[1].line, "");
    EXPECT_EQ(seen[3].line, "a");
    EXPECT_EQ(seen[4].line, "") << "the empty line is an entry of its own";
    EXPECT_EQ(seen[5].bells, seen[4].bells + 1);
    EXPECT_EQ(seen[5].line, "");
    EXPECT_EQ(sent(), "\ra\rb\r");
}

// The lines seen[i].line and the bells rung by the step before it.
struct Walk {
    std::string line;
    long bells;
};

void expect_walk(const std::vector<Seen>& seen, const std::vector<Walk>& expect) {
    ASSERT_GE(seen.size(), expect.size());
    for (std::size_t i = 0; i < expect.size(); ++i) {
        EXPECT_EQ(seen[i].line, expect[i].line) << i;
        if (i > 0) {
            EXPECT_EQ(seen[i].bells - seen[i - 1].bells, expect[i].bells) << i;
        }
    }
}

TEST_F(MainLoopTest, UpAndDownWalkTheHistory) {
    std::vector<int> up = ext(0x48), down = ext(0x50);
    ASSERT_EQ(run({{typed("x", up)},  // empty history: nothing
                   {{KEY_BS}},
                   {typed("a", {KEY_ENTER})},
                   {up},
                   {up},  // the only entry: no bell
                   {{KEY_BS, 'b', KEY_ENTER}},
                   {up},
                   {up},
                   {up},  // at the oldest
                   {down},
                   {down},            // past the newest
                   {typed("z", up)},  // the edit becomes the newest entry
                   {down},
                   {down},
                   {{KEY_ENTER}}}),
              0);
    expect_walk(seen, {{"", 0},
                       {"x", 0},
                       {"", 0},
                       {"", 0},
                       {"a", 0},
                       {"a", 0},
                       {"", 0},
                       {"b", 0},
                       {"a", 0},
                       {"a", 1},
                       {"b", 0},
                       {"b", 1},
                       {"b", 0},
                       {"bz", 0},
                       {"bz", 1}});
    EXPECT_EQ(sent(), "a\rb\rbz\r");
}

TEST_F(MainLoopTest, UpKeepsTheUnsentLine) {
    std::vector<int> up = ext(0x48), down = ext(0x50);
    ASSERT_EQ(run({{typed("a", {KEY_ENTER})},
                   {typed("b", {KEY_ENTER})},
                   {typed("c", up)},
                   {down},
                   {down},
                   {{KEY_ENTER}}}),
              0);
    expect_walk(seen, {{"", 0}, {"", 0}, {"", 0}, {"b", 0}, {"c", 0}, {"c", 1}});
    EXPECT_EQ(sent(), "a\rb\rc\r");
}

TEST_F(MainLoopTest, LinesStartingWithASlashGoOnInHalfWidth) {
    struct Case {
        std::string typed;
        std::string sent;
    };
    const Case cases[] = {
        {"／ＣＡ"_sj, "/CA\r"},
        {"/ＡＢ　ｃ"_sj, "/AB c\r"},
        {"ＡＢ／"_sj, "ＡＢ／\r"_sj},
        {"／ｕ"_sj, "/u\r"},  // greetings off: sent like any line
        {"/ca " + std::string(11, 'x'), "/ca " + std::string(11, 'x') + "\r"},
    };
    std::vector<Step> script;
    std::string all;
    for (const Case& c : cases) {
        script.push_back({typed(c.typed, {KEY_ENTER})});
        all += c.sent;
    }
    script.push_back({ext(0x48)});
    ASSERT_EQ(run(script), 0);
    EXPECT_EQ(sent(), all);
    EXPECT_EQ(seen[std::size(cases) + 1].line, "/ca " + std::string(11, 'x'))
        << "the history holds the line as sent";
}

// The request goes to the host as typed (half width, CR), so that it answers
// with the list; the line stays in the input area and out of the history.
TEST_F(MainLoopTest, UserListRequestIsSentAsTypedAndKept) {
    settings.aeg_mode = 2;
    const std::string long_request = "/u" + std::string(13, '2');  // 15 bytes
    ASSERT_EQ(run({{typed(long_request, {KEY_ENTER})},
                   {typed("／Ｕ"_sj, {KEY_ENTER})},
                   {{KEY_BS, KEY_BS}},
                   {typed("x", {KEY_ENTER})},
                   {ext(0x48)},
                   {ext(0x48)}}),
              0);
    EXPECT_EQ(seen[1].sent, long_request + "\r");
    EXPECT_EQ(automation_state.user_list_state, 1);
    EXPECT_EQ(seen[2].line, "/U");
    EXPECT_EQ(seen[2].sent, long_request + "\r/U\r");
    EXPECT_EQ(row_text(seen[2].frame, last() - 2), "/U" + std::string(78, ' '));
    EXPECT_EQ(sent(), long_request + "\r/U\rx\r");
    EXPECT_EQ(seen[5].line, "x");
    EXPECT_EQ(seen[6].line, long_request) << "the request is not in the history";
}

TEST_F(MainLoopTest, HomeRepaintsTheBars) {
    auto scribble = [] { screen_ops.put_text(0, 40, 0, "#"); };
    ASSERT_EQ(run({{ext(0x3C), 0, scribble}, {ext(0x47)}, {{KEY_ENTER}}}), 0);
    const std::string title = "☆" + std::string(15, ' ') + "Lantern ☆ Birds Net companion Ver 0.60β1";
    EXPECT_TRUE(row_text(seen[0].frame, 0).starts_with(title));
    EXPECT_EQ(seen[1].frame.at(40, 0).ch, U'#') << "a key without an action repaints only the marks";
    EXPECT_TRUE(row_text(seen[2].frame, 0).starts_with(title));
    EXPECT_EQ(background(seen[2].frame, 40, 0), YELLOW);
}

TEST_F(MainLoopTest, EndOnlyWhenConfirmed) {
    ASSERT_EQ(run({{f10()}, {{'n'}}, {typed("a", {KEY_ENTER})}}), 0);
    std::string question = "Ｌ☆ＢＮを終了しますか？ : (Y/N)";
    bool shown = false;
    for (int row = 0; row <= last(); ++row)
        shown = shown || row_text(seen[1].frame, row).find(question) != std::string::npos;
    EXPECT_TRUE(shown);
    EXPECT_EQ(seen[3].sent, "a\r") << "the loop went on after n";
    EXPECT_EQ(sent(), "a\r");
}

// Keys in reads of their own after the Enter were typed while the line was sent.
TEST_F(MainLoopTest, KeysTypedBetweenPassesAreThrownAway) {
    machine.input.keys = {'s', 't'};
    ASSERT_EQ(run({{typed("a", {KEY_ENTER, 'q', 'r'})}, {typed("b", {KEY_ENTER})}}), 0);
    EXPECT_EQ(seen[0].line, "");
    EXPECT_EQ(sent(), "a\rb\r");
}

// The keys of a text, each marked as the read it came in and, when pasted, as pasted.
std::vector<int> came(int how, const std::string& text) {
    std::vector<int> keys = typed(text);
    for (int& k : keys) k |= how;
    return keys;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(MainLoopTest, EachLineOfAPasteIsSent) {
    ASSERT_EQ(run({{came(KEY_PASTED, "one\rtwo\r\rthree")}, {{KEY_ENTER}}}), 0);
    EXPECT_EQ(seen[1].sent, "one\rtwo\r\r");
    EXPECT_EQ(seen[1].line, "three");
    EXPECT_EQ(sent(), "one\rtwo\r\rthree\r");
}

// What came in the read of the Enter stays, so does pasted text from any
// read; a key of another read was typed while the line was sent.
TEST_F(MainLoopTest, KeysTypedWithTheEnterAndPastesStay) {
    ASSERT_EQ(
        run({{came(in_read(1), "a\rb\rc") + came(in_read(2), "x") + came(in_read(3) | KEY_PASTED, "p\rq")},
             {{KEY_ENTER}}}),
        0);
    EXPECT_EQ(seen[1].line, "q");
    EXPECT_EQ(sent(), "a\rb\rcp\rq\r");
}

TEST_F(MainLoopTest, APastedLineTooLongIsCutWithOneBell) {
    ASSERT_EQ(run({{came(KEY_PASTED, std::string(300, 'x') + "\rend")}, {{KEY_ENTER}}}), 0);
    EXPECT_EQ(seen[1].sent, std::string(238, 'x') + "\r");
    EXPECT_EQ(seen[1].line, "end");
    EXPECT_EQ(seen[1].bells, 1);
}

TEST_F(MainLoopTest, KeysWithoutAnActionChangeNothing) {
    ASSERT_EQ(run({{typed("ab", ext(0x3C))},     // F2
                   {ext(0x4B), SHIFT},           // SHIFT+Left ends the editing
                   {ext(0x4D), 0x10},            // CTRL+Right
                   {ext(0x50), SHIFT},           // SHIFT+Down: no pane to scroll
                   {typed("c", {KEY_ENTER})}}),  // 4
              0);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(seen[i].line, "ab") << i;
        EXPECT_EQ(seen[i].mode, 0) << i;
        EXPECT_EQ(seen[i].sent, "") << i;
        EXPECT_EQ(seen[i].bells, 0) << i;
    }
    EXPECT_EQ(sent(), "abc\r");
}

// On a PC-98 the shift byte can be 0, and the keys 0x201..0x205 exist.
class MainLoopPc98Test : public MainLoopTest {
protected:
    MainLoopPc98Test() : MainLoopTest(MachineKind::pc98) {}
};

TEST_F(MainLoopPc98Test, KeysWithoutAnActionChangeNothing) {
    ASSERT_EQ(run({{typed("ab", ext(0x3C))},
                   {ext(0x05)},                  // SHIFT+HOME/CLR
                   {ext(0x01)},                  // ROLL UP, no shift
                   {ext(0x02)},                  // ROLL DOWN, no shift
                   {typed("c", {KEY_ENTER})}}),  // 4
              0);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(seen[i].line, "ab") << i;
        EXPECT_EQ(seen[i].sent, "") << i;
    }
    EXPECT_EQ(sent(), "abc\r");
    // The label of F2 shows the mode in the installed key table.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(function_keys.fkey_table) + 17, 5), "☆☆ "_sj);
}

// The keys of the views, on both machines: each machine's own codes for
// PgUp/PgDn (ROLL UP/ROLL DOWN) and End (HELP).
struct ViewKeys {
    MachineKind kind;
    int page_up, page_down, end;  // code bytes
    const char* name;
};

class MainLoopViewTest : public MainLoopTest, public ::testing::WithParamInterface<ViewKeys> {
protected:
    MainLoopViewTest() : MainLoopTest(GetParam().kind) { build_line_ring(64); }
};

constexpr uint8_t CTRL = 0x10;

TEST_P(MainLoopViewTest, ShiftedArrowsAndPagesDriveTheBackScroll) {
    const ViewKeys& k = GetParam();
    std::vector<int> up = ext(0x48), down = ext(0x50), right = ext(0x4D), left = ext(0x4B);
    ASSERT_EQ(run({{up, SHIFT, [this] { receive_lines(30); }},  // opens with the newest L - 10 lines
                   {up, SHIFT},                                 // a line back
                   {up, SHIFT | CTRL},                          // a row shorter
                   {down, SHIFT | CTRL},                        // a row taller
                   {down, SHIFT},                               // a line on
                   {ext(k.page_up), SHIFT},                     // half the pane back
                   {ext(k.page_down), SHIFT},                   // and on again
                   {right, SHIFT},                              // paste mode on
                   {up, SHIFT},                                 // the cursor a line up
                   {typed("ab", left)},                         // the editor's cursor between a and b
                   {right, SHIFT},                              // the cursor's line into the input line
                   {{KEY_ESC}},
                   {{KEY_ENTER}}}),
              0);
    int l = last();
    struct Expect {
        int pane;
        int first;  // the line on the pane's first row
    };
    const Expect expect[] = {{14, 18}, {14, 17}, {13, 17}, {14, 17}, {14, 18}, {14, 11},
                             {14, 18}, {14, 18}, {14, 17}, {14, 17}, {14, 17}, {-1, 0}};
    ASSERT_EQ(l, 23);
    for (std::size_t i = 0; i < std::size(expect); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i + 1].pane, expect[i].pane);
        if (expect[i].pane > 1) {
            EXPECT_EQ(words(seen[i + 1].frame, 1), "line " + std::to_string(expect[i].first));
        }
    }
    EXPECT_EQ(words(seen[4].frame, 13), "line 29") << "grown by the line after the last one shown";
    EXPECT_EQ(background(seen[9].frame, 0, 1), 7) << "the paste cursor";
    // The line went in at the cursor without its line end; Enter sent it as typed.
    EXPECT_EQ(seen[10].line, "ab");
    EXPECT_EQ(seen[11].line, "aline 17b");
    EXPECT_EQ(seen[12].line, "aline 17b");
    for (int row = 1; row < l - 4; ++row)
        EXPECT_EQ(words(seen[12].frame, row), "line " + std::to_string(row + 30 - (l - 5))) << row;
    EXPECT_EQ(sent(), "aline 17b\r");
}

TEST_P(MainLoopViewTest, PagesNeedAShiftStateBitAndEscClosesThePane) {
    const ViewKeys& k = GetParam();
    std::vector<int> up = ext(0x48);
    ASSERT_EQ(run({{up, SHIFT, [this] { receive_lines(30); }},
                   {ext(k.page_up)},  // no modifier: on DOS/V Num Lock is a shift-state bit
                   {{KEY_ESC}},
                   {{KEY_ESC}},  // nothing to close
                   {up, SHIFT},
                   {{KEY_ESC}},
                   {{KEY_ENTER}}}),
              0);
    bool lock_bit = k.kind == MachineKind::dosv;
    EXPECT_EQ(words(seen[2].frame, 1), lock_bit ? "line 11" : "line 18");
    EXPECT_EQ(seen[3].pane, -1);
    EXPECT_EQ(seen[4].pane, -1);
    EXPECT_EQ(seen[5].pane, 14);
    EXPECT_EQ(seen[6].pane, -1);
    EXPECT_EQ(seen[6].line, "");
    EXPECT_EQ(sent(), "\r");
}

std::string view_keys_name(const ::testing::TestParamInfo<ViewKeys>& info) { return info.param.name; }

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, MainLoopViewTest,
                         ::testing::Values(ViewKeys{MachineKind::dosv, 0x49, 0x51, 0x4F, "dosv"},
                                           ViewKeys{MachineKind::pc98, 0x01, 0x02, 0x04, "pc98"}),
                         view_keys_name);
#pragma GCC diagnostic pop

// The paste is cut where the editor's line is full (238 bytes on 80
// columns, 256 from 86 columns on), never inside a double-byte character;
// the rest of the typed line stays behind it.
struct PasteCut {
    int columns;
    int typed;             // bytes typed before the paste, the cursor put one byte short of the end
    const char* received;  // the line pasted (Shift-JIS)
    const char* inserted;  // what went in (Shift-JIS)
};

class MainLoopPasteCutTest : public MainLoopTest, public ::testing::WithParamInterface<PasteCut> {
protected:
    MainLoopPasteCutTest() : MainLoopTest(MachineKind::dosv, GetParam().columns) { build_line_ring(64); }
};

TEST_P(MainLoopPasteCutTest, FillsTheLineAndNoMore) {
    const PasteCut& c = GetParam();
    std::string before(static_cast<std::size_t>(c.typed - 1), 'x');
    std::vector<int> right = ext(0x4D), left = ext(0x4B);
    ASSERT_EQ(run({{right, SHIFT,
                    [this, &c] {
                        receive_now(std::string(c.received) + "\n");
                        open_back_scroll(last() - 10);
                    }},
                   {typed(before + "y", left)},
                   {right, SHIFT},
                   {{KEY_ENTER}}}),
              0);
    EXPECT_EQ(seen[3].line, before + c.inserted + "y");
    EXPECT_EQ(sent(), before + c.inserted + "y\r");
}

// SHIFT+F8, F8 and SHIFT+F1 reach their commands on both machines (the key
// after a child comes with its keys); the input line is kept, and the bars
// the child's clear took away are drawn again.
class MainLoopCommandKeysTest : public MainLoopTest, public ::testing::WithParamInterface<MachineKind> {
protected:
    MainLoopCommandKeysTest() : MainLoopTest(GetParam()) {}
};

TEST_P(MainLoopCommandKeysTest, LogMenuAndChildProcesses) {
    received_log.log_file = machine.files.open_append("olt.log");
    received_log.recording = 1;
    machine.process.on_run = [this](std::string_view) {
        screen_ops.fill_cells(0, 0, ' ', static_cast<int16_t>(screen_ops.screen_columns() * (last() + 1)));
    };
    ASSERT_EQ(run({{typed("kept", ext(0x5B)) + std::vector<int>{'x'}},
                   {ext(0x42) + typed("cmd", {KEY_ENTER, 'x'})},
                   {ext(0x54) + std::vector<int>{'1', ' '}},
                   {{KEY_ENTER}}}),
              0);
    EXPECT_EQ(machine.process.runs, (std::vector<std::string>{"", "cmd"}));
    EXPECT_EQ(received_log.recording, 0) << "the log menu stopped the log";
    const std::string title = "☆" + std::string(15, ' ') + "Lantern ☆ Birds Net companion Ver 0.60β1";
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(seen[i].line, "kept") << i;
        EXPECT_TRUE(row_text(seen[i].frame, 0).starts_with(title)) << i;
    }
    EXPECT_EQ(sent(), "kept\r");
}

INSTANTIATE_TEST_SUITE_P(Machines, MainLoopCommandKeysTest,
                         ::testing::Values(MachineKind::dosv, MachineKind::pc98));

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(
    Widths, MainLoopPasteCutTest,
    ::testing::Values(PasteCut{80, 200, "line 17", "line 17"}, PasteCut{80, 235, "line 17", "lin"},
                      PasteCut{80, 235, "あいう"_sj, "あ"_sj}, PasteCut{80, 238, "line 17", ""},
                      PasteCut{100, 250, "line 17", "line 1"}, PasteCut{100, 251, "\aab\tcd\x1b", "abcd"}));
#pragma GCC diagnostic pop
// The pager's keys on both machines: End (HELP) opens and closes it,
// SHIFT+Up/Down scroll it by a line and with CTRL resize it, PgUp/PgDn
// (ROLL UP/DOWN) move half the window only with a shift or lock bit set
// (DOS/V reports Num Lock), ESC closes it; plain Up still walks the history.
class MainLoopPagerTest : public MainLoopTest, public ::testing::WithParamInterface<MachineKind> {
protected:
    MainLoopPagerTest() : MainLoopTest(GetParam()) {}
};

TEST_P(MainLoopPagerTest, KeysDriveThePager) {
    bool pc98 = GetParam() == MachineKind::pc98;
    std::vector<int> end = ext(pc98 ? 0x04 : 0x4F), pgup = ext(pc98 ? 0x01 : 0x49),
                     pgdn = ext(pc98 ? 0x02 : 0x51), up = ext(0x48), down = ext(0x50);
    std::string file;
    for (int i = 1; i <= 40; ++i) file += "help " + std::to_string(i) + "\n";
    machine.files.files["LBN.HLP"] = file;
    // The pager's state after each step: the separator's row and the top line.
    std::vector<std::pair<int, std::string>> state;
    auto note = [&] {
        state.emplace_back(view_state.pager_rows, view_state.pager_top ? view_state.pager_top->text : "");
    };
    ASSERT_EQ(run({{typed("a", {KEY_ENTER})},
                   {end, 0, note},
                   {pgdn, 0, note},             // a lock bit on DOS/V only
                   {down, SHIFT, note},         // 3
                   {down, SHIFT | CTRL, note},  // grow
                   {up, SHIFT | CTRL, note},    // shrink
                   {up, SHIFT, note},           // 6
                   {pgdn, SHIFT, note},
                   {pgup, SHIFT, note},
                   {up, 0, note},         // the history, not the pager
                   {{KEY_ESC}, 0, note},  // 10
                   {end, 0, note},
                   {end, 0, note},
                   {{KEY_ENTER}, 0, note}}),
              0);
    const int rows = last() - 10 + 1;  // the separator's row
    const int half = rows / 2;
    const int after_pgdn = pc98 ? 1 : 1 + half;
    auto help = [](int n) { return "help " + std::to_string(n) + "\n"; };
    const std::vector<std::pair<int, std::string>> expect = {
        {-1, ""},
        {rows, help(1)},
        {rows, help(after_pgdn)},
        {rows, help(after_pgdn + 1)},
        {rows + 1, help(after_pgdn + 1)},
        {rows, help(after_pgdn + 1)},
        {rows, help(after_pgdn)},
        {rows, help(after_pgdn + half)},
        {rows, help(after_pgdn)},
        {rows, help(after_pgdn)},
        {-1, ""},
        {rows, help(1)},
        {-1, ""},
    };
    EXPECT_EQ(state, expect);
    EXPECT_EQ(seen[10].line, "a") << "plain Up walked the history";
    EXPECT_EQ(sent(), "a\ra\r");
}

INSTANTIATE_TEST_SUITE_P(Machines, MainLoopPagerTest,
                         ::testing::Values(MachineKind::dosv, MachineKind::pc98));

}  // namespace
