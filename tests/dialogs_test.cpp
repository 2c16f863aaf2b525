// The message box and its prompts on a DOS/V 80 x 25 screen (last row 23):
// the box rows and colours, its height, the refusal of a second box, the
// waits (a key consumed, a time-out in slot 10 or another free slot), the
// received lines that keep arriving above a waiting box, the repaint from the
// line ring on closing, the yes/no keys and the prompt's line editor.
#include "views/dialogs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "charset/encoding.h"
#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/timers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "tests/pump_feed.h"
#include "text/sjis_literal.h"

namespace {

constexpr int L = 23;  // screen_last_row of 80 x 25
constexpr int W = 80;
const std::string ANY_KEY = std::string(21, ' ') + "- ☆ Ｐｕｓｈ　ａｎｙ　ｋｅｙ ★ -";

class DialogsTest : public ::testing::Test {
protected:
    DialogsTest() {
        build_world(machine.screen_machine, 64);
        serial_attach(&line, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
    }
    ~DialogsTest() override {
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
    }

    // The bytes arrive on the line and the pump takes them all.
    void receive(const std::string& bytes) { receive_all(line, bytes); }

    // Lines "line 01" .. "line n", one per received line.
    void receive_lines(int n) {
        for (int i = 1; i <= n; ++i) {
            char text[24];
            std::snprintf(text, sizeof text, "line %02d\n", i);
            receive(text);
        }
    }

    platform::DisplayFrame frame() {
        platform::DisplayFrame f;
        machine.screen_machine.frame(f);
        return f;
    }

    // The row's text as UTF-8, without trailing blanks.
    std::string row_text(int row) {
        platform::DisplayFrame f = frame();
        std::string out;
        for (int x = 0; x < f.columns; ++x)
            if (f.at(x, row).ch) platform::append_utf8(out, f.at(x, row).ch);
        out.erase(out.find_last_not_of(' ') + 1);
        return out;
    }

    // The printable ASCII of the row: a received line's end, drawn by the
    // pump or repainted, shows as the mark the pump leaves.
    std::string row_words(int row) {
        std::string out;
        for (char c : row_text(row))
            if (c >= 0x20 && c < 0x7F) out += c;
        out.erase(out.find_last_not_of(' ') + 1);
        return out;
    }

    std::vector<std::string> rows(int first, int last) {
        std::vector<std::string> out;
        for (int r = first; r <= last; ++r) out.push_back(row_text(r));
        return out;
    }

    // The cells of rows first..last.
    std::vector<platform::DisplayCell> cells(int first, int last) {
        platform::DisplayFrame f = frame();
        return {f.cells.begin() + first * f.columns, f.cells.begin() + (last + 1) * f.columns};
    }

    // Seconds the fake clock has moved on since `start`.
    int seconds_since(const platform::DateTime& start) {
        const platform::DateTime& now = machine.clock.time;
        return (now.hour - start.hour) * 3600 + (now.minute - start.minute) * 60 + now.second - start.second;
    }

    // Queues the keys the console will give, in order.
    void press(std::vector<int> keys) { machine.input.keys.assign(keys.begin(), keys.end()); }

    FakeMachine machine;
    FakeSerialHardware line;
};

struct KindCase {
    int kind;
    const char* shown;  // UTF-8
    uint8_t fg;         // as the frame gives the colour
};

TEST_F(DialogsTest, KindsShowPrefixAndColourUnderAGreenBar) {
    const KindCase cases[] = {{BOX_PLAIN, "disk full", 15},
                              {BOX_WARNING, "Warning : disk full", 11},
                              {BOX_ERROR, "ERROR : disk full", 9}};
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(message_box(c.kind, 0, "disk %s", "full"), 1);
        EXPECT_EQ(view_state.box_lines, 1);
        EXPECT_EQ(conversation_window.bottom, 6);
        EXPECT_EQ(row_text(L - 4), c.shown);
        platform::DisplayFrame f = frame();
        EXPECT_EQ(f.at(0, L - 4).fg, c.fg);
        EXPECT_EQ(f.at(static_cast<int>(std::strlen(c.shown)) - 1, L - 4).fg, c.fg);
        for (int x = 0; x < W; ++x) ASSERT_EQ(f.at(x, L - 5).bg, 2) << x;
        EXPECT_NE(f.at(0, L - 6).bg, 2);
        close_message_box();
        EXPECT_EQ(view_state.box_lines, 0);
        EXPECT_EQ(conversation_window.bottom, 4);
        EXPECT_EQ(row_text(L - 4), "");
        EXPECT_EQ(frame().at(0, L - 5).bg, 0);
    }
}

// Three double-byte characters that would start in the last column, each
// moved on by a blank: 239 bytes need 242 cells.
std::string text_with_three_wraps() {
    std::string t = "a";
    for (int i = 0; i < 40; ++i) t += "あ"_sj;
    t += "b";
    for (int i = 0; i < 39; ++i) t += "あ"_sj;
    t += "c";
    for (int i = 0; i < 39; ++i) t += "あ"_sj;
    return t;
}

// "x" and 79 small kana (ぁ: 0x82 0x9F): one first half wraps behind a blank,
// and the second half that falls in the last column of the next row stays
// there, so the 159 bytes fill exactly two rows.
std::string text_with_second_halves_in_the_last_column() {
    std::string t = "x";
    for (int i = 0; i < 79; ++i) t += "ぁ"_sj;
    return t;
}

TEST_F(DialogsTest, HeightFollowsTheLengthWithPrefix) {
    struct Case {
        int kind;
        std::string text;
        int h;
    };
    const Case cases[] = {
        {BOX_PLAIN, std::string(79, 'x'), 1},
        {BOX_ERROR, std::string(72, 'x'), 2},  // 80 bytes with "ERROR : "
        {BOX_PLAIN, std::string(159, 'x'), 2},
        {BOX_WARNING, std::string(150, 'x'), 3},
        {BOX_PLAIN, std::string(256, 'x'), 4},
        {BOX_PLAIN, text_with_three_wraps(), 4},
        {BOX_PLAIN, text_with_second_halves_in_the_last_column(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        ASSERT_EQ(message_box(c.kind, 0, "%s", c.text.c_str()), 1);
        EXPECT_EQ(view_state.box_lines, c.h);
        EXPECT_EQ(conversation_window.bottom, c.h + 5);
        EXPECT_EQ(frame().at(0, L - c.h - 4).bg, 2);  // the bar
        EXPECT_NE(frame().at(0, L - c.h - 3).bg, 2);
        EXPECT_NE(row_text(L - c.h - 3), "");
        EXPECT_EQ(row_text(L - 3), "");  // the bottom bar row is left alone
        close_message_box();
    }
}

TEST_F(DialogsTest, LongTextsAreCutOnACharacterBoundary) {
    std::string long_text(300, 'a');
    message_box(BOX_WARNING, 0, "%s", long_text.c_str());
    EXPECT_EQ(std::strlen(view_state.box_text), 256u);
    EXPECT_EQ(std::string(view_state.box_text, 10), "Warning : ");
    close_message_box();

    // "ERROR : " + "a" + 124 double-byte characters would be 257 bytes.
    std::string kana = "a";
    for (int i = 0; i < 124; ++i) kana += "あ"_sj;
    message_box(BOX_ERROR, 0, "%s", kana.c_str());
    EXPECT_EQ(std::strlen(view_state.box_text), 255u);
    EXPECT_EQ(std::string(view_state.box_text + 253), "あ"_sj);
    close_message_box();

    // A first half that the format buffer cut off is dropped.
    std::string odd(256, 'b');
    odd += "あ"_sj;
    message_box(BOX_PLAIN, 0, "%s", odd.c_str());
    EXPECT_EQ(std::string(view_state.box_text), std::string(256, 'b'));
}

TEST_F(DialogsTest, ASecondBoxIsRefusedAndChangesNothing) {
    receive_lines(5);
    ASSERT_EQ(message_box(BOX_PLAIN, 0, "first"), 1);
    platform::DisplayFrame before = frame();
    TermWindow window = conversation_window;
    machine.input.keys = {'x'};
    EXPECT_EQ(message_box(BOX_ERROR, -1, "second"), 0);
    EXPECT_EQ(std::string(view_state.box_text), "first");
    EXPECT_EQ(frame().cells, before.cells);
    EXPECT_EQ(conversation_window.row, window.row);
    EXPECT_EQ(conversation_window.bottom, window.bottom);
    EXPECT_EQ(machine.input.keys.size(), 1u);  // no wait ran
    close_message_box();
    // A close without a box leaves the area as it is.
    before = frame();
    window = conversation_window;
    EXPECT_EQ(close_message_box(), 1);
    EXPECT_EQ(frame().cells, before.cells);
    EXPECT_EQ(conversation_window.row, window.row);
}

TEST_F(DialogsTest, OneRowBoxOpenAndCloseRestoreTheArea) {
    receive_lines(25);  // the area has scrolled; the cursor is on its last row
    std::vector<platform::DisplayCell> kept = cells(3, L - 4);
    int cursor_row = conversation_window.row;
    ASSERT_EQ(cursor_row, L - 4);
    ASSERT_EQ(row_words(1), "line 08");
    ASSERT_EQ(row_words(2), "line 09");
    message_box(BOX_PLAIN, 0, "notice");
    EXPECT_EQ(row_words(1), "line 10");  // the text moved up two rows
    EXPECT_EQ(row_words(L - 7), "line 25");
    EXPECT_EQ(row_text(L - 6), "");  // the cursor row, on the area's last row
    EXPECT_EQ(conversation_window.row, cursor_row - 2);
    close_message_box();
    EXPECT_EQ(cells(3, L - 4), kept);
    EXPECT_EQ(row_words(1), "line 08");  // repainted from the ring
    EXPECT_EQ(row_words(2), "line 09");
    EXPECT_EQ(conversation_window.row, cursor_row);
    // The next received line goes on where it would have.
    receive("line 26\n");
    EXPECT_EQ(row_words(L - 5), "line 26");
    EXPECT_EQ(row_words(1), "line 09");
}

TEST_F(DialogsTest, RowsTheRingNoLongerHoldsStayBlank) {
    build_line_ring(4);
    receive_lines(25);
    ASSERT_EQ(row_words(1), "line 08");
    message_box(BOX_PLAIN, 0, "notice");
    close_message_box();
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(row_text(2), "");
    EXPECT_EQ(row_words(3), "line 10");
}

TEST_F(DialogsTest, BoxUnderAViewAtTheTopKeepsTheBottomBar) {
    set_term_margins(conversation_window, 12, 4);
    screen_ops.put_text(0, 0, L - 3, "bottom bar");
    screen_ops.put_text(0, 0, L - 2, "input");
    message_box(BOX_PLAIN, 0, "notice");
    EXPECT_EQ(row_text(L - 3), "bottom bar");
    EXPECT_EQ(row_text(L - 2), "input");
    EXPECT_EQ(row_text(L - 4), "notice");
}

TEST_F(DialogsTest, TimedBoxEndsAfterItsSecondsAndFreesTheSlot) {
    screen_ops.cursor_on();
    bool in_slot_ten = false;
    platform::DateTime start = machine.clock.time;
    machine.clock.on_idle = [&] {
        if (timer_state.timer_slots[10]) in_slot_ten = true;
        EXPECT_EQ(view_state.box_timed_out, 0);  // the step that runs it out does not sleep
        EXPECT_EQ(row_text(L - 1), ANY_KEY);
        EXPECT_FALSE(cursor_is_on());
    };
    EXPECT_EQ(message_box(BOX_PLAIN, 20, "AUTO-CUT %2d : soon", 1), 1);
    // The countdown runs out on the 21st second tick, which comes 20 to 21
    // seconds after the start; the fake clock starts on a whole second.
    EXPECT_EQ(seconds_since(start), 21);
    EXPECT_TRUE(in_slot_ten);
    EXPECT_EQ(timer_state.timer_slots[10], nullptr);
    EXPECT_EQ(view_state.box_lines, 0);
    EXPECT_EQ(conversation_window.bottom, 4);
    EXPECT_EQ(rows(L - 2, L), (std::vector<std::string>{"", "", ""}));
    EXPECT_TRUE(cursor_is_on());
}

// Started just before a tick (the clock has moved on already), a box of N
// seconds sleeps N times to the tick that ends it, and N + 1 times when
// started just after one.
TEST_F(DialogsTest, TimedBoxEndsOnTheTickAfterItsLastSecond) {
    for (int seconds : {1, 20}) {
        for (bool just_before_a_tick : {false, true}) {
            SCOPED_TRACE(testing::Message() << seconds << (just_before_a_tick ? " before" : " after"));
            clock_second_changed();
            if (just_before_a_tick) machine.clock.advance(1);
            int idles = machine.clock.idles;
            EXPECT_EQ(message_box(BOX_PLAIN, seconds, "wait"), 1);
            EXPECT_EQ(machine.clock.idles - idles, just_before_a_tick ? seconds : seconds + 1);
        }
    }
}

TEST_F(DialogsTest, TimedBoxTakesAnotherSlotWhenTenIsHeld) {
    ASSERT_EQ(take_timer(10), 10);
    platform::DateTime start = machine.clock.time;
    EXPECT_EQ(message_box(BOX_PLAIN, 5, "wait"), 1);
    EXPECT_EQ(seconds_since(start), 6);
    EXPECT_NE(timer_state.timer_slots[10], nullptr);  // the holder's slot is left alone
    for (int slot = 0; slot < 10; ++slot) EXPECT_EQ(timer_state.timer_slots[slot], nullptr) << slot;
}

TEST_F(DialogsTest, KeyDuringAWaitIsConsumed) {
    function_keys.key_kind = 0;
    struct Case {
        int wait;
        std::deque<int> key;
    };
    const Case cases[] = {{-1, {'q'}}, {30, {'q'}}, {-1, {0x00, 0x44}}};  // F10 is two bytes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        int polls = 0;
        machine.input.on_poll = [&] {
            if (++polls == 3) machine.input.keys = c.key;
        };
        platform::DateTime start = machine.clock.time;
        EXPECT_EQ(message_box(BOX_PLAIN, c.wait, "press"), 1);
        EXPECT_TRUE(machine.input.keys.empty());
        EXPECT_EQ(polls, 2 + static_cast<int>(c.key.size()));
        EXPECT_LT(seconds_since(start), 5);
        EXPECT_EQ(view_state.box_lines, 0);
        EXPECT_EQ(timer_state.timer_slots[10], nullptr);
        machine.input.on_poll = nullptr;
    }
    EXPECT_EQ(line.sent_text(), "");
}

TEST_F(DialogsTest, ReceivedLinesAppearAboveAWaitingBox) {
    receive_lines(25);
    std::vector<std::string> during;
    int idles = 0;
    machine.clock.on_idle = [&] {
        if (++idles == 1) {
            line.receive("arrived\n");
            line.pump();
        } else if (idles == 2) {
            during = rows(1, L);
            machine.input.keys = {' '};
        }
    };
    message_box(BOX_ERROR, -1, "waiting");
    // during[r - 1] is row r; the shortened area ends on row L - 6, where the
    // cursor waits for the next line.
    ASSERT_EQ(during.size(), static_cast<std::size_t>(L));
    EXPECT_EQ(during[L - 7 - 1], "arrived←");
    EXPECT_EQ(during[L - 8 - 1], "line 25←");
    EXPECT_EQ(during[L - 6 - 1], "");
    EXPECT_EQ(during[L - 5 - 1], "");  // the bar
    EXPECT_EQ(during[L - 4 - 1], "ERROR : waiting");
    EXPECT_EQ(during[L - 1 - 1], ANY_KEY);
    // Closed: the area has its rows back, and the line is there.
    EXPECT_EQ(row_words(L - 5), "arrived");
}

struct YesNoCase {
    std::vector<int> keys;
    int result;
};

TEST_F(DialogsTest, AskYesNoKeys) {
    const YesNoCase cases[] = {
        {{'Y'}, 1},
        {{'y'}, 1},
        {{13}, 1},
        {{'N'}, 0},
        {{'n'}, 0},
        {{' '}, 0},
        {{27, 'x', 'y'}, 1},
        {{27, 'n'}, 0},
        {{0x00, 0x59, 'n'}, 0},  // SHIFT+F6: its code byte is a 'Y'
        {{0x00, 0x31, 'y'}, 1},  // ALT+N
    };
    function_keys.key_kind = 0;
    for (const YesNoCase& c : cases) {
        SCOPED_TRACE(c.keys.front());
        std::string asked;
        machine.input.on_poll = [&] {
            if (asked.empty()) asked = row_text(L - 4);
        };
        press(c.keys);
        machine.console.out.clear();
        EXPECT_EQ(ask_yes_no("Quit?"), c.result);
        EXPECT_TRUE(machine.input.keys.empty());
        EXPECT_EQ(asked, std::string(33, ' ') + "Quit? : (Y/N)");
        EXPECT_EQ(machine.console.out, "\a");
        EXPECT_EQ(view_state.box_lines, 0);
        EXPECT_TRUE(cursor_is_on());
    }
    machine.input.on_poll = nullptr;
}

TEST_F(DialogsTest, AfterNoThePromptAreaKeepsWhatWasDrawn) {
    for (int key : {'n', 'y'}) {
        SCOPED_TRACE(key);
        machine.input.on_poll = [&] {
            if (machine.input.keys.empty()) {
                screen_ops.put_text(0, 0, L - 1, "drawn meanwhile");
                machine.input.keys = {key};
            }
        };
        ask_yes_no("Go on?");
        EXPECT_EQ(row_text(L - 1), key == 'n' ? "drawn meanwhile" : "");
    }
    machine.input.on_poll = nullptr;
}

TEST_F(DialogsTest, PromptLineStartsEmptyAndEndsOnEnterOrEsc) {
    for (int end : {27, 13}) {
        SCOPED_TRACE(end);
        char buffer[3 * W + 1] = "old text";
        std::string shown, prompt;
        machine.input.on_poll = [&] {
            if (machine.input.keys.size() == 1) {
                shown = row_text(L - 2);
                prompt = row_text(L - 4);
            }
        };
        press({'a', 'b', end});
        EXPECT_EQ(prompt_line("Name?", buffer), buffer);
        EXPECT_STREQ(buffer, "ab");
        EXPECT_EQ(shown, "ab");
        EXPECT_EQ(prompt, "Name?");
        EXPECT_EQ(view_state.box_lines, 0);
        EXPECT_EQ(rows(L - 2, L), (std::vector<std::string>{"", "", ""}));
        EXPECT_TRUE(cursor_is_on());
    }
    machine.input.on_poll = nullptr;
}

TEST_F(DialogsTest, PromptLineOwnBufferOtherEndKeysGoOnEditing) {
    function_keys.key_kind = 0;         // an AT keyboard: 0 and a scan code are one key
    press({'x', 9, 0, 0x48, 'y', 13});  // TAB and an extended key do not end it
    char* text = prompt_line("Reply", nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "xy");
    delete[] text;
}

TEST_F(DialogsTest, PromptLineBufferFitsAWideScreen) {
    platform::HostMachine wide(platform::MachineKind::dosv, 100, 25);
    detect_machine(wide);
    std::vector<int> keys(3 * 100, 'k');  // more than the editor takes
    keys.push_back(13);
    press(keys);
    char* text = prompt_line("Long", nullptr);
    EXPECT_EQ(std::strlen(text), static_cast<std::size_t>(3 * 100 - 2));
    delete[] text;
}

}  // namespace
