// End to end: when the terminal's input ends (here a FIFO as standard input
// whose writer closes it), lbn ends as on SIGHUP: the log holds everything
// received, the terminal is put back, and the program dies of SIGHUP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/e2e_harness.h"

namespace fs = std::filesystem;

namespace {

// A FIFO in a directory of its own, removed at the end.
class Fifo {
public:
    Fifo() {
        std::string pattern = "/tmp/lbn-fifo-XXXXXX";
        if (::mkdtemp(pattern.data())) dir_ = pattern;
        if (!dir_.empty() && ::mkfifo(path().c_str(), 0600) != 0) dir_.clear();
    }
    ~Fifo() {
        if (fd_ >= 0) ::close(fd_);
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    bool ok() const { return !dir_.empty(); }
    fs::path path() const { return dir_ / "keys"; }
    // Opens the writing end once the reader has opened the other; false when
    // none did within the timeout.
    bool open_writer(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while ((fd_ = ::open(path().c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
            if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    bool write(std::string_view bytes) {
        return ::write(fd_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }
    void close() {
        ::close(fd_);
        fd_ = -1;
    }

private:
    fs::path dir_;
    int fd_ = -1;
};

TEST(InputEndEndToEnd, EndOfTheInputEndsAsAHangUp) {
    Fifo keys;
    ASSERT_TRUE(keys.ok());
    ScriptedPeer peer;
    SessionOptions options;
    options.args = {"/linput-end.log", peer.line_argument()};
    options.redirect = "< " + keys.path().string();
    LbnSession s(options);
    ASSERT_TRUE(keys.open_writer(std::chrono::milliseconds(10000)));

    ASSERT_TRUE(s.wait_for_row(s.last_row() / 2 - 1, "Hit Any Key")) << s.output();
    ASSERT_TRUE(keys.write("x"));
    ASSERT_TRUE(s.wait_for([](const VtermScreen& t) { return t.cell(0, 0).ch == U'☆'; })) << s.output();
    ASSERT_TRUE(peer.wait_connected());
    ASSERT_TRUE(peer.send("a whole line\r\nand a partial one"));
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) {
        for (const std::string& row : s.conversation())
            if (row.find("and a partial one") != std::string::npos) return true;
        return false;
    })) << s.output();

    keys.close();
    EXPECT_EQ(s.finish(std::chrono::milliseconds(10000)), -1);
    EXPECT_EQ(s.process().end_signal(), SIGHUP);
    EXPECT_FALSE(s.screen().alternate_screen());
    EXPECT_TRUE(s.screen().cursor_visible());
    std::ifstream in(s.work_dir() / "input-end.log", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log, "a whole line\r\nand a partial one");
}

}  // namespace
