// The rows a view covered, given back, on DOS/V and PC-98: after the
// back-scroll pane, a selection window, the settings menu, the pager or a
// message box closes, every cell of the conversation area is as the receive
// pump drew it (each line end marked as the pump marks it, double-byte text
// and a line that reaches the last column included), and a line half
// received meanwhile goes on where it stopped. A line drawn from the ring
// leaves a pending half character of the live writer alone.
#include "views/conversation_rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/conversation_window.h"
#include "console/machine.h"
#include "machine/host_machine.h"
#include "receive/line_ring.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "tests/pump_feed.h"
#include "text/sjis_literal.h"
#include "views/back_scroll.h"
#include "views/dialogs.h"
#include "views/pager.h"
#include "views/selection_window.h"
#include "views/settings_menu.h"

namespace {

using platform::MachineKind;

class ConversationRowsTest : public ::testing::TestWithParam<MachineKind> {
protected:
    ConversationRowsTest() : host(GetParam(), 80, 25) {
        machine.screen.bios = &host;
        build_world(host, 64);
        set_color(7, 0);
        serial_attach(&line, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
        L = screen_ops.screen_last_row();
    }
    ~ConversationRowsTest() override {
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
    }

    void receive(const std::string& bytes) { receive_all(line, bytes); }

    // What a cell shows: its character, and the colours it is seen in (a
    // blank shows only its background).
    struct Look {
        char32_t ch;
        int fg, bg;
        bool operator==(const Look&) const = default;
    };
    static Look look(const platform::DisplayCell& c) {
        bool reverse = c.flags & platform::DISPLAY_REVERSE;
        bool blank = c.ch == U' ' || (c.flags & platform::DISPLAY_HIDDEN);
        int fg = reverse ? c.bg : c.fg, bg = reverse ? c.fg : c.bg;
        return {blank ? U' ' : c.ch, blank ? -1 : fg, bg};
    }

    // How rows 1 .. L - 4, the conversation area, look.
    std::vector<Look> area() {
        platform::DisplayFrame f;
        host.frame(f);
        std::vector<Look> out;
        for (int i = f.columns; i < (L - 3) * f.columns; ++i)
            out.push_back(look(f.cells[static_cast<std::size_t>(i)]));
        return out;
    }

    // Where two looks of the area differ: the first few cells, for the message.
    static std::string differences(const std::vector<Look>& a, const std::vector<Look>& b) {
        std::string out;
        for (std::size_t i = 0, shown = 0; i < a.size() && i < b.size() && shown < 8; ++i) {
            if (a[i] == b[i]) continue;
            out += "(" + std::to_string(i % 80) + "," + std::to_string(i / 80 + 1) + ") " +
                   std::to_string(a[i].ch) + "/" + std::to_string(a[i].fg) + " vs " +
                   std::to_string(b[i].ch) + "/" + std::to_string(b[i].fg) + "\n";
            ++shown;
        }
        return out;
    }

    FakeMachine machine;
    platform::HostMachine host;
    FakeSerialHardware line;
    int L = 0;
};

TEST_P(ConversationRowsTest, EveryViewGivesItsRowsBackCellForCell) {
    for (int n = 1; n <= 12; ++n) receive("line " + std::to_string(n) + "\n");
    receive("[01:023:ﾗﾝﾀﾝ        ] こんばんは～☆\n"_sj);
    receive(std::string(79, 'x') + "\n");  // its line end falls in the last column
    for (int n = 13; n <= 30; ++n) receive("かな " + std::to_string(n) + "\n"_sj);
    ASSERT_EQ(conversation_window.row, L - 4);

    const char* const entries[] = {"one", "two", nullptr};
    machine.files.files["LBN.HLP"] = "help one\nhelp two\nhelp three\n";
    struct Case {
        const char* name;
        std::function<void()> open_and_close;
    };
    const Case cases[] = {
        {"back scroll",
         [&] {
             ASSERT_EQ(open_back_scroll(L - 10), 1);
             close_back_scroll();
         }},
        {"selection window",
         [&] {
             machine.input.keys = {27};
             selection_window(entries, "---- list ----");
         }},
        {"settings menu",
         [&] {
             machine.input.keys = {27};
             settings_menu();
         }},
        {"pager",
         [&] {
             ASSERT_EQ(pager_open("LBN.HLP", 14), 1);
             pager_close();
         }},
        {"message box",
         [&] {
             ASSERT_EQ(message_box(BOX_PLAIN, 0, "notice"), 1);
             close_message_box();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_color(7, 0);
        const std::vector<Look> before = area();
        c.open_and_close();
        EXPECT_TRUE(area() == before) << differences(area(), before);
    }
}

TEST_P(ConversationRowsTest, AHalfLineGoesOnWhereItStoppedUnderABoxAndThePane) {
    for (int n = 1; n <= 30; ++n) receive("line " + std::to_string(n) + "\n");
    receive("PA");
    ASSERT_EQ(open_back_scroll(L - 10), 1);
    EXPECT_EQ(conversation_window.col, 2);
    receive("RT");
    const std::vector<Look> before = area();
    ASSERT_EQ(message_box(BOX_PLAIN, 0, "notice"), 1);
    EXPECT_EQ(conversation_window.col, 4);
    ASSERT_EQ(close_message_box(), 1);
    // The area keeps the pane's top reserve, and the pane its rows.
    EXPECT_EQ(conversation_window.top, view_state.back_rows + 1);
    EXPECT_EQ(conversation_window.col, 4);
    EXPECT_TRUE(area() == before);
    close_back_scroll();
    receive("ial\n");
    EXPECT_EQ(std::string(line_store.back_top->prev->text), "PARTial\r\n");
    const std::vector<Look> live = area();
    open_back_scroll(L - 10);
    close_back_scroll();
    EXPECT_TRUE(area() == live) << "the joined line drawn again as the pump drew it";
}

TEST_P(ConversationRowsTest, DrawingALineLeavesAPendingHalfCharacter) {
    receive("line 1\n");
    const std::string kana = "ぁ"_sj;  // its second half is a first half by itself
    receive(kana.substr(0, 1));        // the first half; the second is still to come
    const uint16_t pending = screen_state.pending_lead;
    const uint8_t after_first_half = screen_state.after_first_half;
    ASSERT_NE(pending + after_first_half, 0);
    draw_ring_line(1, line_store.back_top->prev);
    EXPECT_EQ(screen_state.pending_lead, pending);
    EXPECT_EQ(screen_state.after_first_half, after_first_half);
    receive(kana.substr(1));
    platform::DisplayFrame f;
    host.frame(f);
    EXPECT_EQ(f.at(0, conversation_window.row).ch, U'ぁ');
}

std::string machine_name(const ::testing::TestParamInfo<MachineKind>& info) {
    return info.param == MachineKind::dosv ? "dosv" : "pc98";
}

INSTANTIATE_TEST_SUITE_P(Machines, ConversationRowsTest,
                         ::testing::Values(MachineKind::dosv, MachineKind::pc98), machine_name);

}  // namespace
