// A mebibyte of chat lines sent to the real program as fast as its line
// takes them, over TCP and over a pseudo-terminal opened as a serial device,
// with each flow control the options choose (/f0 none, /f1 XON/XOFF, /f2
// RS/CS): the log written with /l holds exactly the bytes sent. The peer
// never waits for the program, and the program shows every line while it
// receives, so its receive ring runs full again and again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/e2e_harness.h"
#include "text/sjis_literal.h"

namespace {

constexpr const char* LOG_NAME = "burst.log";
const std::string LAST_LINE = "[01:023:ﾗﾝﾀﾝ        ] おしまい END\r\n"_sj;

// Numbered chat lines up to a mebibyte, then the last line; no XON or XOFF byte.
std::string burst() {
    std::string text;
    for (int i = 0; text.size() + LAST_LINE.size() < (1u << 20); ++i)
        text += "[01:023:ﾗﾝﾀﾝ        ] こんばんは～☆ "_sj + std::to_string(i) +
                " 今日はいい天気でしたね。\r\n"_sj;
    text.resize((1u << 20) - LAST_LINE.size());
    return text + LAST_LINE;
}

// The master side of a pseudo-terminal: the program opens the slave as its
// serial device. A thread sends the burst into it while reading (and
// dropping) whatever the program sends.
class PtyPeer {
public:
    PtyPeer() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) ADD_FAILURE() << "no pty";
        slave_ = ::ptsname(master_);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPeer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(master_);
    }
    std::string line_argument() const { return "serial:" + slave_; }
    void start(const std::string& bytes) {
        thread_ = std::thread([this, bytes] { run(bytes); });
    }

private:
    void run(const std::string& bytes) {
        std::size_t at = 0;
        while (!stop_) {
            pollfd p{master_, static_cast<short>(POLLIN | (at < bytes.size() ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char sink[4096];
            if (p.revents & POLLIN) (void)::read(master_, sink, sizeof sink);
            if (p.revents & POLLOUT) {
                ssize_t n =
                    ::write(master_, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 65536));
                if (n > 0) at += static_cast<std::size_t>(n);
            }
        }
    }
    int master_ = -1;
    std::string slave_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct BurstCase {
    const char* line;  // tcp or pty
    const char* flow;  // the option
};

class LineBurstEndToEnd : public ::testing::TestWithParam<BurstCase> {};

TEST_P(LineBurstEndToEnd, TheLogHoldsEveryByteOfAMebibyte) {
    const BurstCase c = GetParam();
    const std::string stream = burst();
    ScriptedPeer tcp;
    PtyPeer pty;
    bool over_tcp = std::string(c.line) == "tcp";
    SessionOptions options;
    options.args = {c.flow, std::string("/l") + LOG_NAME,
                    over_tcp ? tcp.line_argument() : pty.line_argument()};
    LbnSession session(options);
    ASSERT_TRUE(session.reach_main_loop());
    if (over_tcp) {
        ASSERT_TRUE(tcp.wait_connected());
        tcp.start_flood(
            1, [&](int) { return stream; }, 0);
    } else {
        pty.start(stream);
    }
    bool shown = session.wait_for(
        [&](const VtermScreen&) {
            std::vector<std::string> rows = session.conversation();
            return std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
                return row.find("おしまい END") != std::string::npos;
            });
        },
        milliseconds(120000));
    EXPECT_TRUE(shown) << "the last line never came";
    if (over_tcp) tcp.finish_flood(true);
    session.type(xterm::F10);
    ASSERT_TRUE(session.wait_for_row(session.last_row() - 4, "(Y/N)"));
    session.type("y");
    ASSERT_EQ(session.finish(), 0);

    std::ifstream in(session.work_dir() / LOG_NAME, std::ios::binary);
    ASSERT_TRUE(in) << "no log";
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log.size(), stream.size()) << "bytes kept of the mebibyte";
    EXPECT_TRUE(log == stream)
        << "first difference at byte "
        << std::distance(log.begin(),
                         std::mismatch(log.begin(), log.end(), stream.begin(), stream.end()).first);
}

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Line, LineBurstEndToEnd,
                         ::testing::Values(BurstCase{"tcp", "/f0"}, BurstCase{"tcp", "/f1"},
                                           BurstCase{"tcp", "/f2"}, BurstCase{"pty", "/f0"},
                                           BurstCase{"pty", "/f1"}, BurstCase{"pty", "/f2"}),
                         [](const ::testing::TestParamInfo<BurstCase>& p) {
                             return std::string(p.param.line) + "F" + std::string(p.param.flow + 2);
                         });
#pragma GCC diagnostic pop

}  // namespace
