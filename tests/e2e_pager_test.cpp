// End to end: the help pager of lbn in a pseudo-terminal, read back through
// libvterm. Against the simulated host, with a help file in the working
// directory: End opens it over the conversation while members go on
// speaking below it, SHIFT+Up/Down and SHIFT+PgUp/PgDn page through it (on
// DOS/V plain PgDn too: its shift state reports Num Lock), CTRL+SHIFT+Down
// and Up resize it, and ESC closes it, every row of the conversation showing
// its received line again. And from a fresh build,
// with no help file where lbn is started, End shows the help file the build
// put beside the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "charset/encoding.h"
#include "tests/e2e_harness.h"
#include "text/sjis_literal.h"

namespace {

namespace keys {
constexpr std::string_view END = "\x1b[F";
constexpr std::string_view ESC = "\x1b";
constexpr std::string_view PGDN = "\x1b[6~";
constexpr std::string_view SHIFT_UP = "\x1b[1;2A";
constexpr std::string_view SHIFT_DOWN = "\x1b[1;2B";
constexpr std::string_view SHIFT_PGUP = "\x1b[5;2~";
constexpr std::string_view SHIFT_PGDN = "\x1b[6;2~";
constexpr std::string_view CTRL_SHIFT_UP = "\x1b[1;6A";
constexpr std::string_view CTRL_SHIFT_DOWN = "\x1b[1;6B";
}  // namespace keys

struct Machine {
    const char* machine;
    int columns;
    const char* name;
};

// The separator line of the pager showing LBN.HLP.
std::string separator(int columns) {
    std::string s = std::string(7, '-') + " Pager Window : [     LBN.HLP] ";
    return s + std::string(static_cast<std::size_t>(columns) - s.size(), '-');
}

// The help file's line n (UTF-8).
std::string help_line(int n) { return "ヘルプの " + std::to_string(n) + " 行目"; }

// A received line on a row, as the pump left it or as a repaint drew it
// from the line ring alike (DOS/V marks the CR with an arrow).
bool shows_line(const std::string& row, const std::string& line) { return row == line || row == line + "←"; }

// The row shows the text (UTF-8) as the machine lays it out: each character
// in the column its Shift-JIS bytes put it in (one of ambiguous width is
// drawn in the first of its two cells), nothing after it.
bool row_shows(const VtermScreen& t, int row, std::string_view utf8) {
    int column = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? b : b & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (t.cell(column, row).ch != cp) return false;
        column += static_cast<int>(platform::utf8_to_sjis(utf8.substr(i, length)).size());
        i += length;
    }
    for (; column < t.columns(); ++column)
        if (t.cell(column, row).ch != U' ') return false;
    return true;
}

class PagerEndToEnd : public ::testing::TestWithParam<Machine> {
protected:
    void start() {
        ASSERT_TRUE(host_.enter(MEMBER));
        SessionOptions options;
        options.machine = GetParam().machine;
        options.columns = GetParam().columns;
        options.args = {host_.line_argument()};
        // A ring of received lines for the rows the pager gives back.
        options.config = "RS_SPEED=9600\nBACK_LINES=200\n";
        session_ = std::make_unique<LbnSession>(options);
        LbnSession& s = *session_;
        ASSERT_TRUE(s.reach_main_loop()) << dump();
        ASSERT_TRUE(host_.wait_connected());
        ASSERT_TRUE(wait_somewhere("よろしいですか (Y/N) ?")) << dump();
        s.type("Y");
        ASSERT_TRUE(s.wait_for_row(input_row(), "Y")) << dump();
        s.type(xterm::ENTER);
        ASSERT_TRUE(host_.wait_in_channel()) << host_.received();
        ASSERT_TRUE(wait_somewhere("現在のご利用者一覧")) << dump();
    }

    int last_row() const { return session_->last_row(); }
    int input_row() const { return last_row() - 2; }
    int columns() const { return GetParam().columns; }

    std::string dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }

    bool wait_somewhere(std::string_view text) {
        return session_->wait_for([&](const VtermScreen& t) {
            for (int row = 0; row < t.rows(); ++row)
                if (t.row_text(row).find(text) != std::string::npos) return true;
            return false;
        });
    }

    // The member's n-th line, as the host sends it and as the screen shows it.
    static std::string said(int n) { return "お茶いれてきました その"_sj + std::to_string(n); }
    static std::string shown(int n) { return "[01:090:ﾏﾘﾝ         ] " + platform::sjis_to_utf8(said(n)); }

    // The member says lines first..last; waits until the last one is shown.
    void speak(int first, int last) {
        for (int n = first; n <= last; ++n) ASSERT_TRUE(host_.speak(MEMBER, said(n)));
        ASSERT_TRUE(session_->wait_for_row(last_row() - 5, shown(last))) << dump();
    }

    // The pager shows the help file's lines from `top` on in rows 1 .. rows,
    // its separator below them; once it is drawn (false otherwise).
    bool wait_pager(int top, int rows) {
        return session_->wait_for([&](const VtermScreen& t) {
            if (t.row_text(rows + 1) != separator(columns())) return false;
            for (int r = 1; r <= rows; ++r)
                if (t.row_text(r) != help_line(top + r - 1)) return false;
            return true;
        });
    }

    // Rows first .. L - 5 show the member's lines up to `newest`, in order.
    void expect_conversation(int first, int newest) {
        for (int r = first; r <= last_row() - 5; ++r)
            EXPECT_TRUE(shows_line(session_->row_text(r), shown(newest - (last_row() - 5) + r)))
                << "row " << r << "\n"
                << dump();
        EXPECT_EQ(session_->row_text(last_row() - 4), "") << dump();
    }

    static constexpr const char* MEMBER = "ﾏﾘﾝ"_sj;
    HostPeer host_;
    std::unique_ptr<LbnSession> session_;
};

TEST_P(PagerEndToEnd, PagesThroughTheHelpFileResizesAndClosesIt) {
    start();
    if (HasFatalFailure()) return;
    LbnSession& s = *session_;
    speak(1, 30);
    if (HasFatalFailure()) return;
    {
        std::ofstream help(s.work_dir() / "LBN.HLP");
        for (int n = 1; n <= 60; ++n) help << help_line(n) << "\n";
    }

    // End opens the window of L - 10 rows of text; the chat goes on below it.
    const int rows = last_row() - 10;
    s.type(keys::END);
    ASSERT_TRUE(wait_pager(1, rows)) << dump();
    speak(31, 31);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(wait_pager(1, rows)) << dump();
    expect_conversation(rows + 2, 31);

    // A line on; half a window ((rows + 1) / 2 lines) on, on DOS/V also
    // without a held key; a line back, half a window back. Each key is typed
    // once the last one has shown its effect.
    const int half = (rows + 1) / 2;
    int top = 2;
    s.type(keys::SHIFT_DOWN);
    ASSERT_TRUE(wait_pager(top, rows)) << dump();
    if (std::string(GetParam().machine) == "dosv") {
        s.type(keys::PGDN);
        top += half;
        ASSERT_TRUE(wait_pager(top, rows)) << dump();
    }
    s.type(keys::SHIFT_PGDN);
    top += half;
    ASSERT_TRUE(wait_pager(top, rows)) << dump();
    s.type(keys::SHIFT_UP);
    top -= 1;
    ASSERT_TRUE(wait_pager(top, rows)) << dump();
    s.type(keys::SHIFT_PGUP);
    top -= half;
    ASSERT_TRUE(wait_pager(top, rows)) << dump();

    // One row larger, then two smaller: the rows given back show the
    // conversation's lines again.
    s.type(keys::CTRL_SHIFT_DOWN);
    ASSERT_TRUE(wait_pager(top, rows + 1)) << dump();
    s.type(keys::CTRL_SHIFT_UP);
    ASSERT_TRUE(wait_pager(top, rows)) << dump();
    s.type(keys::CTRL_SHIFT_UP);
    ASSERT_TRUE(wait_pager(top, rows - 1)) << dump();
    expect_conversation(rows + 1, 31);

    // ESC closes it; every row shows its received line, also the next one.
    s.type(keys::ESC);
    ASSERT_TRUE(s.wait_for([&](const VtermScreen& t) { return t.row_text(rows) != separator(columns()); }))
        << dump();
    speak(32, 32);
    if (HasFatalFailure()) return;
    expect_conversation(1, 32);
    EXPECT_EQ(host_.received(), "Y\r") << "no key went to the line";
}

std::string machine_name(const ::testing::TestParamInfo<Machine>& param) { return param.param.name; }

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, PagerEndToEnd,
                         ::testing::Values(Machine{"dosv", 80, "dosv80"}, Machine{"dosv", 100, "dosv100"},
                                           Machine{"pc98", 80, "pc98"}),
                         machine_name);
#pragma GCC diagnostic pop

// The help file a fresh build puts beside the program, shown by End in
// `lbn demo` started where there is none.
TEST(PagerHelpFileEndToEnd, EndShowsTheHelpFileBesideTheProgram) {
    SessionOptions options;
    std::filesystem::path beside = std::filesystem::path(options.binary).parent_path() / "LBN.HLP";
    ASSERT_TRUE(std::filesystem::exists(beside)) << "the build puts LBN.HLP at " << beside;
    std::ifstream source(std::string(LBN_SOURCE_DIR) + "/help/LBN.HLP.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(source, line);) lines.push_back(line);
    ASSERT_GT(lines.size(), 30u);

    options.args = {"demo"};
    LbnSession s(options);
    ASSERT_FALSE(std::filesystem::exists(s.work_dir() / "LBN.HLP"));
    ASSERT_TRUE(s.reach_main_loop());
    s.type(keys::END);
    const int rows = s.last_row() - 10;
    ASSERT_TRUE(s.wait_for_row(rows + 1, "Pager Window : [     LBN.HLP]"));
    for (int r = 1; r <= rows; ++r)
        EXPECT_TRUE(row_shows(s.screen(), r, lines[static_cast<std::size_t>(r - 1)])) << s.row_text(r);
    // Half a window on, and End closes it again.
    s.type(keys::PGDN);
    const int half = (rows + 1) / 2;
    ASSERT_TRUE(s.wait_for(
        [&](const VtermScreen& t) { return row_shows(t, 1, lines[static_cast<std::size_t>(half)]); }));
    for (int r = 1; r <= rows; ++r)
        EXPECT_TRUE(row_shows(s.screen(), r, lines[static_cast<std::size_t>(half + r - 1)])) << s.row_text(r);
    s.type(keys::END);
    ASSERT_TRUE(s.wait_for([&](const VtermScreen& t) {
        return t.row_text(rows + 1).find("Pager Window") == std::string::npos;
    }));
}

}  // namespace
