// The pager on the played machines (DOS/V at 80 and 100 columns, PC-98):
// its size for long and short files, the separator, scrolling by lines and
// by half windows up to either end, shrinking and growing with the rows
// given back to the conversation, closing with the rows repainted from the
// line ring while lines go on arriving, where the file is looked for and the
// ERROR box when it is not there or cannot be read, the refusals, the debug
// count, and lines that would not fit in a row.
#include "views/pager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "charset/encoding.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "core/program.h"
#include "machine/host_machine.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "tests/pump_feed.h"
#include "text/sjis_literal.h"
#include "views/dialogs.h"

namespace {

using platform::MachineKind;

struct Machine {
    MachineKind kind;
    int columns;
    const char* name;
};

// "line 001" .. the n-th line, each with its line feed.
std::string numbered(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
        char line[24];
        std::snprintf(line, sizeof line, "line %03d\n", i);
        text += line;
    }
    return text;
}

std::string line_name(int i) {
    char name[24];
    std::snprintf(name, sizeof name, "line %03d", i);
    return name;
}

class PagerTest : public ::testing::TestWithParam<Machine> {
protected:
    PagerTest() : host(GetParam().kind, GetParam().columns, 25) {
        machine.screen.bios = &host;
        build_world(host, 64);
        serial_attach(&line, nullptr);
        serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
        fkey_setup();
        program_state.program_dir = "/opt/lbn/bin/";
        W = screen_ops.screen_columns();
        L = screen_ops.screen_last_row();
    }
    ~PagerTest() override {
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
    }

    // The bytes arrive on the line and the pump takes them all.
    void receive(const std::string& bytes) { receive_all(line, bytes); }

    // Received lines "rx 01" .. from first to last.
    void receive_lines(int first, int last) {
        for (int i = first; i <= last; ++i) receive(line_of(i) + "\n");
    }
    static std::string line_of(int i) {
        char text[24];
        std::snprintf(text, sizeof text, "rx %02d", i);
        return text;
    }

    // The row's text as UTF-8, without trailing blanks.
    std::string row_text(int row) {
        platform::DisplayFrame f;
        host.frame(f);
        std::string out;
        for (int x = 0; x < f.columns; ++x)
            if (f.at(x, row).ch) platform::append_utf8(out, f.at(x, row).ch);
        out.erase(out.find_last_not_of(' ') + 1);
        return out;
    }

    // The printable ASCII of the row: a repainted received line's CR and LF
    // show as glyphs on DOS/V and are left out.
    std::string row_words(int row) {
        std::string out;
        for (char c : row_text(row))
            if (c >= 0x20 && c < 0x7F) out += c;
        out.erase(out.find_last_not_of(' ') + 1);
        return out;
    }

    std::string separator() {
        std::string s = std::string(7, '-') + " Pager Window : [     LBN.HLP] ";
        return s + std::string(static_cast<std::size_t>(W) - s.size(), '-');
    }

    // Rows 1 .. rows show the file's lines from `first` on, the separator
    // stands below them and the conversation starts under it.
    void expect_window(int first, int rows) {
        EXPECT_EQ(view_state.pager_rows, rows + 1);
        for (int r = 1; r <= rows; ++r) EXPECT_EQ(row_text(r), line_name(first + r - 1)) << "row " << r;
        EXPECT_EQ(row_text(rows + 1), separator());
        EXPECT_EQ(conversation_window.top, rows + 2);
        EXPECT_EQ(conversation_window.bottom, 4);
    }

    // Opens LBN.HLP from the current directory holding n numbered lines.
    int open_numbered(int n, int rows = 14) {
        machine.files.files["LBN.HLP"] = numbered(n);
        return pager_open("LBN.HLP", rows);
    }

    FakeMachine machine;
    platform::HostMachine host;
    FakeSerialHardware line;
    int W = 0, L = 0;
};

TEST_P(PagerTest, OpensWithTheWantedRowsAboveTheConversation) {
    receive_lines(1, 30);
    ASSERT_EQ(open_numbered(100), 1);
    EXPECT_EQ(pager_is_open(), 1);
    expect_window(1, 14);
    EXPECT_STREQ(view_state.pager_name, "LBN.HLP");
    EXPECT_EQ(view_state.pager_lines_read, 100);
    // The loading message was shown and is gone again; the conversation
    // below the window is as it was.
    EXPECT_STREQ(view_state.box_text, "Pager mode : ファイル読み込み中です。暫くお待ち下さい"_sj);
    EXPECT_EQ(view_state.box_lines, 0);
    for (int r = 16; r <= L - 5; ++r) EXPECT_EQ(row_words(r), line_of(r + 12)) << r;
    EXPECT_EQ(row_text(L - 4), "");
}

TEST_P(PagerTest, ShortFilesGiveASmallerWindow) {
    struct Case {
        int lines;
        int pager_rows;  // the separator's row
    };
    // Up to the wanted rows the window shows one line fewer than the file
    // holds; a one-line file still shows its line, an empty one only the
    // separator.
    const Case cases[] = {{100, 15}, {15, 15}, {14, 14}, {5, 5}, {2, 2}, {1, 2}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        ASSERT_EQ(open_numbered(c.lines), 1);
        expect_window(1, c.pager_rows - 1);
        pager_close();
    }
}

TEST_P(PagerTest, FiveLinesScrollOnceToTheLast) {
    ASSERT_EQ(open_numbered(5), 1);
    expect_window(1, 4);
    EXPECT_EQ(pager_forward(1), 1);
    expect_window(2, 4);
    EXPECT_EQ(pager_forward(1), 0) << "the last line is shown";
    EXPECT_EQ(pager_grow(), 0) << "no line is left to grow into";
    expect_window(2, 4);
}

TEST_P(PagerTest, ScrollsByLinesAndHalfWindowsUpToEitherEnd) {
    ASSERT_EQ(open_numbered(30), 1);
    EXPECT_EQ(pager_back(1), 0) << "at the start";
    EXPECT_EQ(pager_forward(2), 1);
    expect_window(3, 14);
    // Half the window back from two lines below the start moves two lines.
    EXPECT_EQ(pager_back(view_state.pager_rows / 2), 1);
    expect_window(1, 14);
    EXPECT_EQ(pager_forward(view_state.pager_rows / 2), 1);
    expect_window(8, 14);
    // Forward stops at the last line: 30 - 14 + 1 = 17 is the last top line.
    EXPECT_EQ(pager_forward(view_state.pager_rows / 2), 1);
    expect_window(15, 14);
    EXPECT_EQ(pager_forward(view_state.pager_rows / 2), 1);
    expect_window(17, 14);
    EXPECT_EQ(pager_forward(1), 0);
    EXPECT_EQ(pager_back(1), 1);
    expect_window(16, 14);
    // Steps outside 1 .. pager_rows are refused.
    EXPECT_EQ(pager_forward(0), 0);
    EXPECT_EQ(pager_forward(view_state.pager_rows + 1), 0);
    EXPECT_EQ(pager_back(0), 0);
    // A step larger than the window redraws it whole.
    EXPECT_EQ(pager_back(100), 1);
    expect_window(1, 14);
    EXPECT_EQ(pager_forward(view_state.pager_rows), 1);
    expect_window(16, 14);
}

TEST_P(PagerTest, GrowShowsTheNextLineAndStopsAboveTheLastSevenRows) {
    receive_lines(1, 30);
    ASSERT_EQ(open_numbered(100), 1);
    EXPECT_EQ(pager_grow(), 1);
    expect_window(1, 15);
    while (view_state.pager_rows < L - 7) ASSERT_EQ(pager_grow(), 1);
    EXPECT_EQ(pager_grow(), 0);
    expect_window(1, L - 8);
    // Received text goes on below the window.
    receive_lines(31, 31);
    EXPECT_EQ(row_words(L - 5), "rx 31");
    expect_window(1, L - 8);
}

TEST_P(PagerTest, ShrinkGivesTheRowBackToTheConversation) {
    receive_lines(1, 30);
    ASSERT_EQ(open_numbered(100), 1);
    ASSERT_EQ(pager_forward(3), 1);
    EXPECT_EQ(pager_shrink(), 1);
    expect_window(4, 13);
    // Row 15 (the separator's) shows the received line that belongs there.
    EXPECT_EQ(row_words(15), "rx 27");
    while (view_state.pager_rows > 2) ASSERT_EQ(pager_shrink(), 1);
    EXPECT_EQ(pager_shrink(), 0) << "one line of text is the least";
    expect_window(4, 1);
    for (int r = 3; r <= L - 5; ++r) EXPECT_EQ(row_words(r), line_of(r + 12)) << r;
    EXPECT_EQ(pager_grow(), 1);
    expect_window(4, 2);
}

TEST_P(PagerTest, CloseRepaintsTheRowsWithTheLinesReceivedMeanwhile) {
    receive_lines(1, 30);
    ASSERT_EQ(open_numbered(100), 1);
    receive_lines(31, 35);
    expect_window(1, 14);  // the window stays while the area below scrolls
    EXPECT_EQ(row_words(L - 5), "rx 35");
    EXPECT_EQ(pager_close(), 1);
    EXPECT_EQ(pager_is_open(), 0);
    EXPECT_EQ(view_state.pager_rows, -1);
    EXPECT_EQ(view_state.pager_head, nullptr);
    EXPECT_EQ(conversation_window.top, 1);
    EXPECT_EQ(conversation_window.bottom, 4);
    // Every row shows the line that belongs to it, the newest just above the
    // cursor row.
    for (int r = 1; r <= L - 5; ++r) EXPECT_EQ(row_words(r), line_of(r + 35 - (L - 5))) << r;
    EXPECT_EQ(row_text(L - 4), "");
    receive_lines(36, 36);
    EXPECT_EQ(row_words(L - 5), "rx 36");
    EXPECT_EQ(row_words(1), line_of(37 - (L - 5)));
    EXPECT_EQ(pager_close(), 0);
}

TEST_P(PagerTest, CloseLeavesRowsBlankThatTheRingHoldsNoLineFor) {
    // A ring of 8 nodes that has wrapped: it keeps rx 04 .. rx 10 and the
    // line being received, which must not show up again above the oldest.
    build_line_ring(8);
    receive_lines(1, 10);
    receive("part");
    ASSERT_EQ(open_numbered(100), 1);
    // The window pushed the cursor row down to the first row below it.
    EXPECT_EQ(conversation_window.row, 16);
    ASSERT_EQ(pager_close(), 1);
    for (int r = 1; r <= 8; ++r) EXPECT_EQ(row_text(r), "") << r;
    for (int r = 9; r <= 15; ++r) EXPECT_EQ(row_words(r), line_of(r - 5)) << r;
    EXPECT_EQ(row_text(16), "");
}

TEST_P(PagerTest, TheFileIsLookedForHereThenBesideTheProgramThenInTheDataFolder) {
    struct Case {
        const char* path;
    };
    // The program is in /opt/lbn/bin/: its installation's data folder comes
    // before the one the build was configured with.
    const Case cases[] = {
        {"LBN.HLP"}, {"/opt/lbn/bin/LBN.HLP"}, {"/opt/lbn/share/lbn/LBN.HLP"}, {"/usr/share/lbn/LBN.HLP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        machine.files.files.clear();
        // Kept as UTF-8, shown in Shift-JIS.
        machine.files.files[c.path] = "ヘルプ\n" + std::string(c.path) + "\n";
        machine.input.keys = {'x'};  // closes the ERROR box of a file not found
        ASSERT_EQ(pager_open("LBN.HLP", 14), 1);
        EXPECT_STREQ(view_state.pager_name, "LBN.HLP") << "the name, not the path found";
        EXPECT_EQ(row_text(1), "ヘルプ");
        ASSERT_EQ(pager_forward(1), 1);
        EXPECT_EQ(row_text(1), c.path);
        pager_close();
    }
    // The first place that holds it wins.
    machine.files.files["/usr/share/lbn/LBN.HLP"] = "configured\n";
    machine.files.files["/opt/lbn/share/lbn/LBN.HLP"] = "installation\n";
    ASSERT_EQ(pager_open("LBN.HLP", 14), 1);
    EXPECT_EQ(row_text(1), "installation");
    pager_close();
    machine.files.files["LBN.HLP"] = "here\n";
    ASSERT_EQ(pager_open("LBN.HLP", 14), 1);
    EXPECT_EQ(row_text(1), "here");
    pager_close();

    // A folder both ways is looked in once; a program whose folder is not
    // known has no installation's folder.
    struct Searched {
        std::string program_dir, data_folder, places;
    };
    const Searched searched[] = {
        {"/opt/lbn/bin/", "/opt/lbn/share/lbn/", "./ /opt/lbn/bin/ /opt/lbn/share/lbn/"},
        {"/", "", "./ / /share/lbn/"},
        {"", "/usr/share/lbn/", "./ /usr/share/lbn/"},
    };
    for (const Searched& c : searched) {
        SCOPED_TRACE(c.places);
        machine.files.files.clear();
        program_state.program_dir = c.program_dir;
        machine.files.data_folder = c.data_folder;
        machine.input.keys = {'x'};
        EXPECT_EQ(pager_open("LBN.HLP", 14), 0);
        EXPECT_EQ(std::string(view_state.box_text),
                  "ERROR :  LBN.HLP が見つかりません(;_;) 探した場所 : "_sj + c.places);
    }
}

TEST_P(PagerTest, AMissingOrUnreadableFileIsReportedAndThePagerStaysClosed) {
    struct Case {
        bool installed;                                 // a readable copy in the data folder
        std::map<std::string, std::string> unreadable;  // paths that cannot be read, and why
        std::string error;
    };
    const Case cases[] = {
        {false,
         {},
         "ERROR :  LBN.HLP が見つかりません(;_;) 探した場所 : ./ /opt/lbn/bin/ /opt/lbn/share/lbn/ /usr/share/lbn/"_sj},
        // The first place that holds it decides, even when a later one could be read.
        {true,
         {{"LBN.HLP", "Permission denied"}},
         "ERROR :  ./LBN.HLP を読めません(;_;) Permission denied"_sj},
        {true,
         {{"/opt/lbn/bin/LBN.HLP", "Is a directory"}},
         "ERROR :  /opt/lbn/bin/LBN.HLP を読めません(;_;) Is a directory"_sj},
    };
    receive_lines(1, 30);
    std::vector<std::string> before;
    for (int r = 1; r <= L - 4; ++r) before.push_back(row_words(r));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        machine.files.files.clear();
        if (c.installed) machine.files.files["/usr/share/lbn/LBN.HLP"] = "installed\n";
        machine.files.unreadable = c.unreadable;
        machine.input.keys = {'x'};
        EXPECT_EQ(pager_open("LBN.HLP", 14), 0);
        EXPECT_EQ(std::string(view_state.box_text), c.error);
        EXPECT_TRUE(machine.input.keys.empty()) << "the box waited for the key";
        EXPECT_EQ(view_state.box_lines, 0);
        EXPECT_EQ(pager_is_open(), 0);
        EXPECT_EQ(view_state.pager_rows, -1);
        EXPECT_EQ(conversation_window.top, 1);
        EXPECT_EQ(conversation_window.bottom, 4);
        std::vector<std::string> after;
        for (int r = 1; r <= L - 4; ++r) after.push_back(row_words(r));
        EXPECT_EQ(after, before);
    }
}

TEST_P(PagerTest, RequestsThatDoNotFitAreRefused) {
    machine.files.files["LBN.HLP"] = numbered(100);
    EXPECT_EQ(pager_open("LBN.HLP", 0), 0);
    EXPECT_EQ(pager_open("LBN.HLP", L - 4), 0);
    EXPECT_EQ(view_state.pager_rows, -1);
    EXPECT_EQ(pager_back(1), 0);
    EXPECT_EQ(pager_forward(1), 0);
    EXPECT_EQ(pager_shrink(), 0);
    EXPECT_EQ(pager_grow(), 0);
    EXPECT_EQ(pager_close(), 0);
    ASSERT_EQ(pager_open("LBN.HLP", L - 5), 1);
    EXPECT_EQ(view_state.pager_rows, L - 4);
    EXPECT_EQ(pager_open("LBN.HLP", 14), 0) << "already open";
    EXPECT_EQ(view_state.pager_rows, L - 4);
}

TEST_P(PagerTest, DebugModeCountsTheLinesOnTheSecondKey) {
    settings.debug_mode = 1;
    ASSERT_EQ(open_numbered(123), 1);
    EXPECT_EQ(view_state.pager_lines_read, 123);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&function_keys.fkey_table[16 + 1]), 5), "123  ");
    pager_close();
    settings.debug_mode = 0;
    ASSERT_EQ(open_numbered(7), 1);
    EXPECT_EQ(view_state.pager_lines_read, 7) << "counted again at each opening";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&function_keys.fkey_table[16 + 1]), 5), "123  ")
        << "shown only in debug mode";
}

TEST_P(PagerTest, LinesAreDrawnWithoutTheirLineEndAndCutAtTheWidth) {
    std::string wide = std::string(static_cast<std::size_t>(W) - 1, 'x') + "あ"_sj;
    std::string long_line(300, 'a');  // read in pieces of 255 bytes
    // 25 TABs take 100 cells on PC-98; they are cut where the row ends.
    std::string tabs = std::string(25, '\t') + "|";
    machine.files.files["LBN.HLP"] = wide + "\nline 2\r\n" + long_line + "\nline 4\n" + tabs + "\nend\x82\n";
    ASSERT_EQ(pager_open("LBN.HLP", 14), 1);
    EXPECT_EQ(view_state.pager_rows, 7);
    EXPECT_EQ(row_text(1), std::string(static_cast<std::size_t>(W) - 1, 'x'));
    EXPECT_EQ(row_text(2), "line 2");
    EXPECT_EQ(row_text(3), std::string(static_cast<std::size_t>(W), 'a'));
    EXPECT_EQ(row_text(4), std::string(45, 'a'));
    EXPECT_EQ(row_text(5), "line 4");
    EXPECT_EQ(row_text(6).find('|'), std::string::npos);
    ASSERT_EQ(pager_forward(1), 1);
    EXPECT_EQ(row_text(6), "end") << "a first half without its second is left out";
    EXPECT_EQ(row_text(7), separator());
}

std::string machine_name(const ::testing::TestParamInfo<Machine>& param) { return param.param.name; }

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, PagerTest,
                         ::testing::Values(Machine{MachineKind::dosv, 80, "dosv80"},
                                           Machine{MachineKind::dosv, 100, "dosv100"},
                                           Machine{MachineKind::pc98, 80, "pc98"}),
                         machine_name);
#pragma GCC diagnostic pop

}  // namespace
