// End to end: a line whose connection is gone. A TCP line that could not be
// opened, or whose connection was lost, is named in its ERROR box; while it
// is gone, Enter keeps the typed line and warns that there is no carrier.
// A connection that ends while another box is open is named as soon as that
// box has closed.
// A serial line is not changed: the line goes to the modem (or nowhere)
// as before.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/e2e_harness.h"

namespace {

// A loopback port that nothing listens on: connecting is refused.
int refused_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

const std::string NO_CARRIER = "Warning : " + std::string(24, ' ') + "回線が接続されてません。(^^;)";

class LineGoneEndToEnd : public ::testing::Test {
protected:
    void start(const std::string& line) {
        SessionOptions options;
        options.args = {line};
        session_ = std::make_unique<LbnSession>(options);
    }

    std::string dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }

    int box_row() const { return session_->last_row() - 4; }
    int input_row() const { return session_->last_row() - 2; }

    // Passes the title and waits for the ERROR box of the line; a key closes it.
    void expect_line_error(const std::string& text) {
        LbnSession& s = *session_;
        ASSERT_TRUE(s.wait_for_row(s.last_row() / 2 - 1, "Hit Any Key")) << dump();
        s.type("x");
        ASSERT_TRUE(s.wait_for_row(box_row(), "ERROR : ")) << dump();
        EXPECT_EQ(s.row_text(box_row()), "ERROR :  " + text) << dump();
        close_box();
    }

    void close_box() {
        session_->type("z");
        ASSERT_TRUE(session_->wait_for([&](const VtermScreen&) {
            return session_->row_text(box_row()).empty() && session_->screen().cell(0, 0).ch == U'☆';
        })) << dump();
    }

    // Types a line and Enter: with the connection gone the warning shows and,
    // once a key has closed it, the line stands as it was typed.
    void expect_line_kept(const std::string& line) {
        LbnSession& s = *session_;
        s.type(line);
        ASSERT_TRUE(s.wait_for_row(input_row(), line)) << dump();
        s.type(xterm::ENTER);
        ASSERT_TRUE(s.wait_for_row(box_row(), "Warning : ")) << dump();
        EXPECT_EQ(s.row_text(box_row()), NO_CARRIER) << dump();
        close_box();
        ASSERT_TRUE(s.wait_for([&](const VtermScreen& t) {
            return s.row_text(input_row()) == line && t.cursor_row() == input_row() &&
                   t.cursor_column() == static_cast<int>(line.size());
        })) << dump();
        s.type("!");  // still being edited
        ASSERT_TRUE(s.wait_for_row(input_row(), line + "!")) << dump();
    }

    std::unique_ptr<LbnSession> session_;
};

TEST_F(LineGoneEndToEnd, ALostConnectionIsNamedAndEnterKeepsTheLine) {
    ScriptedPeer peer;
    start(peer.line_argument());
    ASSERT_TRUE(session_->reach_main_loop()) << dump();
    ASSERT_TRUE(peer.wait_connected());
    session_->type("sent");
    session_->type(xterm::ENTER);
    ASSERT_TRUE(peer.wait_received("sent\r"));

    peer.hang_up();
    ASSERT_TRUE(session_->wait_for_row(box_row(), "ERROR : ")) << dump();
    EXPECT_EQ(session_->row_text(box_row()),
              "ERROR :  " + peer.line_argument() + ": 回線との接続が切れました(;_;)")
        << dump();
    close_box();
    expect_line_kept("after the loss");
    EXPECT_EQ(peer.received(), "sent\r");
}

TEST_F(LineGoneEndToEnd, ALossWhileABoxIsOpenIsNamedOnceItCloses) {
    ScriptedPeer peer;
    start(peer.line_argument());
    LbnSession& s = *session_;
    ASSERT_TRUE(s.reach_main_loop()) << dump();
    ASSERT_TRUE(peer.wait_connected());
    s.type("\x1bOS");  // F4 with no host prompt shown: a warning that waits for a key
    ASSERT_TRUE(s.wait_for_row(box_row(), "ＯＬＴ－ＳＴＡＲＴ出来る状態ではありません")) << dump();
    peer.hang_up();
    // The warning stays until its key, whatever the line does meanwhile.
    EXPECT_FALSE(s.wait_for_row(box_row(), "ERROR : ", milliseconds(500))) << dump();
    s.type("z");
    ASSERT_TRUE(s.wait_for_row(box_row(), "ERROR : ", milliseconds(3000))) << dump();
    EXPECT_EQ(s.row_text(box_row()), "ERROR :  " + peer.line_argument() + ": 回線との接続が切れました(;_;)")
        << dump();
    close_box();
}

TEST_F(LineGoneEndToEnd, ARefusedConnectionIsNamedAndEnterKeepsTheLine) {
    std::string line = "tcp:127.0.0.1:" + std::to_string(refused_port());
    start(line);
    expect_line_error(line + ": Connection refused");
    expect_line_kept("nobody hears this");
}

TEST_F(LineGoneEndToEnd, ASerialLineIsNotChanged) {
    start("serial:/dev/null");
    expect_line_error("serial:/dev/null: not a serial device");
    LbnSession& s = *session_;
    s.type("ATZ");
    ASSERT_TRUE(s.wait_for_row(input_row(), "ATZ")) << dump();
    s.type(xterm::ENTER);
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) { return s.row_text(input_row()).empty(); })) << dump();
    s.pump(200);
    EXPECT_EQ(s.row_text(box_row()), "") << dump();
}

}  // namespace
