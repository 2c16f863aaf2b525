// End to end against a peer that answers at once: the waits for the host's
// answer to what was just sent see it however fast it comes. F7 sends a file
// of 50 lines to a peer that echoes each byte the moment it comes; a line
// typed in Auto-/CA mode goes to a number and to an ID through a /CA
// dialogue the peer answers within a millisecond; a phrase macro's [OK]
// follows a text the peer answers at once. A wait that missed its answer
// would run to its time-out (10 seconds, 30 in a macro) and only then go on,
// so each test waits for the last bytes with a deadline shorter than one
// time-out: the bytes themselves are checked exactly.
//
// The measurements of these waits by hand are DISABLED_ tests, run with
// --gtest_also_run_disabled_tests: F7's time per line over 20 runs, and how
// long a macro's pauses and the time-outs of a wait and a box last.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "charset/encoding.h"
#include "tests/e2e_harness.h"
#include "text/sjis_literal.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view F7 = "\x1b[18~";
constexpr std::string_view F9 = "\x1b[20~";

// Shorter than one time-out of a string wait (10 seconds).
constexpr milliseconds SOONER_THAN_A_TIME_OUT{8000};

// The line's other end on a loopback socket, answering on its own thread the
// moment bytes come: with echo on, each byte goes back at once (CR as CR LF);
// each scripted reply goes out once what was heard since the last reply
// holds its trigger. Every byte heard is kept with the time it came.
class AnsweringPeer {
public:
    struct Reply {
        std::string after;  // sent once the bytes heard hold this
        std::string text;
    };

    explicit AnsweringPeer(bool echo, std::vector<Reply> replies = {})
        : echo_(echo), replies_(replies.begin(), replies.end()) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listen_fd_, 1) != 0 ||
            ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~AnsweringPeer() {
        stopping_ = true;
        thread_.join();
        ::close(listen_fd_);
    }
    AnsweringPeer(const AnsweringPeer&) = delete;
    AnsweringPeer& operator=(const AnsweringPeer&) = delete;

    std::string line_argument() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

    std::string heard() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }
    // The times each CR came, in order.
    std::vector<SteadyClock::time_point> line_ends() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return line_ends_;
    }
    // The time the first byte heard equal to b came after `from` bytes, or none.
    bool time_of(char b, std::size_t from, SteadyClock::time_point* at) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t i = heard_.find(b, from);
        if (i == std::string::npos) return false;
        *at = times_[i];
        return true;
    }
    bool wait_heard(std::string_view text, milliseconds timeout) const {
        auto deadline = SteadyClock::now() + timeout;
        while (SteadyClock::now() < deadline) {
            if (heard().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(milliseconds(2));
        }
        return heard().find(text) != std::string::npos;
    }

private:
    void serve() {
        int fd = -1;
        while (!stopping_ && fd < 0) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) fd = ::accept(listen_fd_, nullptr, nullptr);
        }
        char buffer[4096];
        while (!stopping_ && fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            std::string answer = take(std::string_view(buffer, static_cast<std::size_t>(n)));
            if (!answer.empty() && ::write(fd, answer.data(), answer.size()) < 0) break;
        }
        if (fd >= 0) ::close(fd);
    }
    // Notes the bytes heard; what goes back at once.
    std::string take(std::string_view bytes) {
        auto now = SteadyClock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        std::string answer;
        for (char c : bytes) {
            heard_ += c;
            times_.push_back(now);
            if (c == '\r') line_ends_.push_back(now);
            if (echo_) answer += c == '\r' ? std::string("\r\n") : std::string(1, c);
        }
        while (!replies_.empty()) {
            std::size_t at = heard_.find(replies_.front().after, answered_);
            if (at == std::string::npos) break;
            answered_ = at + replies_.front().after.size();
            answer += replies_.front().text;
            replies_.pop_front();
        }
        return answer;
    }

    const bool echo_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::deque<Reply> replies_;
    std::size_t answered_ = 0;
    std::string heard_;
    std::vector<SteadyClock::time_point> times_;
    std::vector<SteadyClock::time_point> line_ends_;
    std::thread thread_;
};

class WaitsEndToEnd : public ::testing::Test {
protected:
    void start(const AnsweringPeer& peer, const std::string& config) {
        SessionOptions options;
        options.config = "RS_SPEED=9600\n" + config;
        options.args = {peer.line_argument()};
        session_ = std::make_unique<LbnSession>(options);
        ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
    }

    std::string screen_dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }
    int box_row() const { return session_->last_row() - 4; }
    int input_row() const { return session_->last_row() - 2; }

    // Types the line and Enter once the input line shows it.
    void enter_line(const std::string& text) {
        session_->type(text);
        ASSERT_TRUE(session_->wait_for_row(input_row(), text)) << screen_dump();
        session_->type(xterm::ENTER);
    }

    // F7 with a file of `lines` lines: the bytes the peer is to hear.
    std::string send_file(int lines) {
        std::ofstream file(session_->work_dir() / "lines.txt");
        std::string sent;
        for (int i = 1; i <= lines; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "line %02d of the file", i);
            file << line << "\n";
            sent += std::string(line) + "\r";
        }
        file.close();
        session_->type(F7);
        EXPECT_TRUE(session_->wait_for_row(box_row(), "送信するファイル名")) << screen_dump();
        session_->type("lines.txt");
        session_->type(xterm::ENTER);
        return sent;
    }

    std::unique_ptr<LbnSession> session_;
};

TEST_F(WaitsEndToEnd, F7SendsFiftyLinesToAPeerThatEchoesAtOnceWithoutATimeOut) {
    AnsweringPeer peer(true);
    start(peer, "");
    if (HasFatalFailure()) return;
    std::string sent = send_file(50);
    EXPECT_TRUE(peer.wait_heard(sent, SOONER_THAN_A_TIME_OUT)) << peer.line_ends().size() << " lines";
    EXPECT_EQ(peer.heard(), sent);
}

TEST_F(WaitsEndToEnd, AutoCaToANumberAndToAnIdAnsweredAtOnce) {
    AnsweringPeer peer(false, {
                                  {"/CA12\r", "\r\n>"},
                                  {"hello\r", "\r\n"},
                                  {"/CA\r", std::string("\r\n") + "送信先ＩＤ="_sj},
                                  {"FRIEND01\r", "\r\n>"},
                                  {"again\r", "\r\n"},
                              });
    start(peer, "ACA_MODE=ON\n");
    if (HasFatalFailure()) return;
    enter_line("/ca12");
    enter_line("hello");
    ASSERT_TRUE(peer.wait_heard("/CA12\rhello\r", SOONER_THAN_A_TIME_OUT)) << peer.heard();
    enter_line("/caFRIEND01");
    enter_line("again");
    const std::string sent = "/CA12\rhello\r/CA\rFRIEND01\ragain\r";
    EXPECT_TRUE(peer.wait_heard(sent, SOONER_THAN_A_TIME_OUT)) << peer.heard();
    EXPECT_EQ(peer.heard(), sent);
}

TEST_F(WaitsEndToEnd, AMacroWaitSeesTheAnswerToTheTextBeforeIt) {
    AnsweringPeer peer(false, {{"ATZ\r", "\r\nOK\r\n"}});
    // "\\Ef" (the echo stays off) makes the phrase a macro.
    start(peer, "TEIKEI_MACRO=ON\nTEIKEI=\\EfATZ\\r[OK]ATDT\\r\n");
    if (HasFatalFailure()) return;
    session_->type(F9);
    ASSERT_TRUE(session_->wait_for_row(1, " 0 : \\EfATZ")) << screen_dump();
    session_->type("0");
    // The macro's wait gives up after 30 seconds; the answer came at once.
    EXPECT_TRUE(peer.wait_heard("ATZ\rATDT\r", SOONER_THAN_A_TIME_OUT)) << peer.heard();
    EXPECT_EQ(peer.heard(), "ATZ\rATDT\r");
}

// By hand: F7 with 50 lines to a peer that echoes at once, 20 runs; each
// run's time per line and its slowest line.
TEST_F(WaitsEndToEnd, DISABLED_MeasureF7TimePerLine) {
    int clean_runs = 0;
    for (int run = 1; run <= 20; ++run) {
        AnsweringPeer peer(true);
        start(peer, "");
        if (HasFatalFailure()) return;
        std::string sent = send_file(50);
        bool all = peer.wait_heard(sent, milliseconds(600000));
        std::vector<SteadyClock::time_point> ends = peer.line_ends();
        double slowest = 0;
        for (std::size_t i = 1; i < ends.size(); ++i)
            slowest =
                std::max(slowest, std::chrono::duration<double, std::milli>(ends[i] - ends[i - 1]).count());
        double per_line =
            ends.size() > 1 ? std::chrono::duration<double, std::milli>(ends.back() - ends.front()).count() /
                                  static_cast<double>(ends.size() - 1)
                            : 0;
        if (all && slowest < 1000) ++clean_runs;
        std::printf("run %2d: %zu lines, %.2f ms per line, slowest %.2f ms\n", run, ends.size(), per_line,
                    slowest);
        session_.reset();
    }
    std::printf("%d of 20 runs with no line waiting for a time-out\n", clean_runs);
}

// By hand: how long a macro's pauses of 1 to 4 seconds, its wait for a text
// that never comes (30 seconds) and a waiting box (the auto-cut's warning,
// 20 seconds) last; a few runs each, started at different points of a second.
TEST_F(WaitsEndToEnd, DISABLED_MeasureTimedWaits) {
    AnsweringPeer peer(false);
    // "\\Ef" makes the phrase with a wait alone a macro.
    start(peer,
          "TEIKEI_MACRO=ON\nTEIKEI=A*B\nTEIKEI=A**B\nTEIKEI=A***B\nTEIKEI=A****B\nTEIKEI=\\EfA[NEVER]B\n"
          "A_CUT-1=1\n");
    if (HasFatalFailure()) return;
    auto seconds_between = [&](std::size_t from) {
        SteadyClock::time_point a, b;
        if (!peer.time_of('A', from, &a) || !peer.time_of('B', from, &b)) return -1.0;
        return std::chrono::duration<double>(b - a).count();
    };
    const char* names[] = {"*", "**", "***", "****", "[NEVER]"};
    for (int phrase = 0; phrase < 5; ++phrase) {
        int runs = phrase == 4 ? 2 : 4;
        for (int run = 0; run < runs; ++run) {
            std::this_thread::sleep_for(milliseconds(100 + 270 * run));
            std::size_t from = peer.heard().size();
            session_->type(F9);
            ASSERT_TRUE(session_->wait_for_row(1, "0 : A*B")) << screen_dump();
            session_->type(std::to_string(phrase));
            ASSERT_TRUE(session_->wait_for([&](const VtermScreen&) { return seconds_between(from) >= 0; },
                                           milliseconds(40000)));
            std::printf("%-8s %.3f s\n", names[phrase], seconds_between(from));
        }
    }
    // The idle cut's warning a minute after the last key, for 20 seconds.
    ASSERT_TRUE(session_->wait_for_row(box_row(), "AUTO-CUT", milliseconds(70000))) << screen_dump();
    auto shown = SteadyClock::now();
    ASSERT_TRUE(session_->wait_for(
        [&](const VtermScreen& s) { return s.row_text(box_row()).find("AUTO-CUT") == std::string::npos; },
        milliseconds(30000)));
    std::printf("box      %.3f s\n", std::chrono::duration<double>(SteadyClock::now() - shown).count());
}

}  // namespace
