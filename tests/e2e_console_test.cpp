// End to end: lbn in a pseudo-terminal, its output read back through a real
// terminal emulator. Start-up shows the title and, after a key, the bars;
// shutdown shows the goodbye line and gives the terminal back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/pty_process.h"
#include "tests/vterm_screen.h"

namespace {

namespace fs = std::filesystem;

struct Setting {
    const char* machine;
    const char* ambiguous_width;
};

// A running lbn with the emulator that shows its output.
class Session {
public:
    Session(const Setting& s, const fs::path& config_home)
        : screen_(80, 25),
          process_(LBN_BINARY, {"/r"},
                   {"TERM=xterm-256color", std::string("LBN_MACHINE=") + s.machine,
                    std::string("LBN_AMBIGUOUS_WIDTH=") + s.ambiguous_width,
                    "XDG_CONFIG_HOME=" + config_home.string()},
                   80, 25) {}

    // Feeds the program's output to the emulator (answering its queries)
    // until done() holds; false when it did not within the time.
    bool run_until(const std::function<bool(const VtermScreen&)>& done, int timeout_ms = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            std::string bytes = process_.read(50);
            if (!bytes.empty()) {
                output_ += bytes;
                screen_.feed(bytes);
                std::string answers = screen_.take_answers();
                if (!answers.empty()) process_.write(answers);
            }
            if (done(screen_)) return true;
        }
        return false;
    }

    // Waits for the exit, still reading the output.
    int finish() {
        for (int i = 0; i < 200; ++i) {
            run_until([](const VtermScreen&) { return true; }, 10);
            int code = process_.wait(20);
            if (code != -1) {
                run_until([](const VtermScreen&) { return false; }, 100);
                return code;
            }
        }
        return -1;
    }

    VtermScreen& screen() { return screen_; }
    PtyProcess& process() { return process_; }
    const std::string& output() const { return output_; }

private:
    VtermScreen screen_;
    PtyProcess process_;
    std::string output_;
};

// The character the emulator shows at (column, row).
char32_t at(const VtermScreen& s, int column, int row) { return s.cell(column, row).ch; }

class ConsoleEndToEnd : public ::testing::TestWithParam<Setting> {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() /
                ("lbn-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(home_ / "lbn");
        std::ofstream(home_ / "lbn" / "lbn.cfg") << "RS_SPEED=9600\n";
    }
    void TearDown() override { fs::remove_all(home_); }
    fs::path home_;
    static inline int counter_ = 0;
};

TEST_P(ConsoleEndToEnd, TitleBarsAndGoodbye) {
    Session session(GetParam(), home_);
    // L = 23 on an 80 x 25 terminal: the title around row m = 9.
    ASSERT_TRUE(session.run_until([](const VtermScreen& s) {
        return s.row_text(10).find("Hit Any Key") != std::string::npos;
    })) << session.output();
    VtermScreen& s = session.screen();
    EXPECT_EQ(s.row_text(10), std::string(30, ' ') + "%%  Hit Any Key  %%");
    // The banner: column 7, and the characters after ☆ and β where they belong.
    EXPECT_EQ(at(s, 7, 8), U'＼');
    EXPECT_EQ(at(s, 26, 8), U'☆');
    EXPECT_EQ(at(s, 29, 8), U'B');
    EXPECT_EQ(at(s, 57, 8), U'β');
    EXPECT_EQ(at(s, 59, 8), U'1');
    EXPECT_EQ(at(s, 63, 8), U'(');
    EXPECT_EQ(at(s, 68, 8), U'／');
    // The grown bars: yellow above the banner, red below, the whole width.
    for (int x : {0, 40, 79}) {
        EXPECT_TRUE(s.cell(x, 7).reverse || s.cell(x, 7).bg != -1) << x;
        EXPECT_TRUE(s.cell(x, 11).reverse || s.cell(x, 11).bg != -1) << x;
    }
    EXPECT_NE(s.cell(0, 7).bg == -1 ? s.cell(0, 7).fg : s.cell(0, 7).bg,
              s.cell(0, 11).bg == -1 ? s.cell(0, 11).fg : s.cell(0, 11).bg);

    session.process().write("x");
    ASSERT_TRUE(session.run_until([](const VtermScreen& t) {
        return at(t, 17, 0) == U'L' && at(t, 3, 20) == U'L';
    })) << session.output();
    EXPECT_EQ(at(s, 25, 0), U'☆');
    EXPECT_EQ(at(s, 28, 0), U'B');
    EXPECT_EQ(at(s, 56, 0), U'β');
    EXPECT_EQ(at(s, 58, 0), U'1');
    EXPECT_EQ(at(s, 44, 20), U'1');  // the bottom bar: 3 + 41
    for (int row = 1; row < 20; ++row) EXPECT_EQ(s.row_text(row), "") << row;

    ASSERT_TRUE(session.run_until([](const VtermScreen& t) { return at(t, 54, 10) == U'~'; }))
        << session.output();
    EXPECT_EQ(at(s, 14, 10), U'~');
    EXPECT_EQ(at(s, 20, 10), U'＼');
    EXPECT_EQ(at(s, 31, 10), U'ば');
    EXPECT_EQ(at(s, 41, 10), U'☆');
    EXPECT_EQ(at(s, 47, 10), U'(');
    EXPECT_EQ(at(s, 52, 10), U'／');
    EXPECT_EQ(at(s, 59, 10), U'~');

    EXPECT_EQ(session.finish(), 0);
    EXPECT_FALSE(s.alternate_screen());
    termios now = session.process().settings();
    const termios& before = session.process().initial_settings();
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(now.c_oflag & OPOST, before.c_oflag & OPOST);
    EXPECT_TRUE(s.cursor_visible());
}

std::string setting_name(const ::testing::TestParamInfo<Setting>& param) {
    return std::string(param.param.machine) + "_ambiguous" + param.param.ambiguous_width;
}

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, ConsoleEndToEnd,
                         ::testing::Values(Setting{"dosv", "1"}, Setting{"dosv", "2"}, Setting{"pc98", "1"},
                                           Setting{"pc98", "2"}),
                         setting_name);
#pragma GCC diagnostic pop

}  // namespace
