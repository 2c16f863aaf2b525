// End-to-end harness: the built lbn in a pseudo-terminal whose output is read
// back through libvterm, typed at with the key sequences of xterm, and, when
// wanted, connected over TCP to a scripted peer that plays the host.
//
// LbnSession owns a private working directory (removed at the end) in which
// the program runs; the log goes there (option /e), the user's
// configuration directory ($XDG_CONFIG_HOME) holds the lbn.cfg the test
// writes, and the user's state directory ($XDG_STATE_HOME) is its "state"
// folder. The built program is started from a folder of its own in that
// directory (a hard link to it), so the example configuration that the build
// puts beside the built program is never read: every session runs on exactly
// the test's settings. Every wait has a deadline; nothing sleeps for time to
// pass. ScriptedPeer accepts one connection on its own
// thread and records every byte the program sends. HostPeer serves the
// simulated OLT host to that one connection instead, driven by the test.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/olt_host.h"
#include "tests/pty_process.h"
#include "tests/vterm_screen.h"
#include "text/sjis_literal.h"

// The key sequences an xterm sends.
namespace xterm {
inline constexpr std::string_view LEFT = "\x1b[D";
inline constexpr std::string_view RIGHT = "\x1b[C";
inline constexpr std::string_view UP = "\x1b[A";
inline constexpr std::string_view DOWN = "\x1b[B";
inline constexpr std::string_view DEL = "\x1b[3~";
inline constexpr std::string_view F10 = "\x1b[21~";
inline constexpr std::string_view SHIFT_TAB = "\x1b[Z";
inline constexpr std::string_view BACKSPACE = "\x7f";
inline constexpr std::string_view ENTER = "\r";
}  // namespace xterm

using std::chrono::milliseconds;

struct SessionOptions {
    std::string machine = "dosv";       // LBN_MACHINE
    std::string ambiguous_width = "1";  // LBN_AMBIGUOUS_WIDTH
    int columns = 80;
    int rows = 25;
    // Options and the line; "/e" with the working directory is put first
    // while log_in_work_dir holds.
    std::vector<std::string> args = {"/r"};
    bool log_in_work_dir = true;
    // The lbn.cfg written into the user's configuration directory.
    std::string config = "RS_SPEED=9600\n";
#ifdef LBN_BINARY
    std::string binary = LBN_BINARY;
#else
    std::string binary;
#endif
};

class LbnSession {
public:
    explicit LbnSession(SessionOptions options);
    ~LbnSession();
    LbnSession(const LbnSession&) = delete;
    LbnSession& operator=(const LbnSession&) = delete;

    // The lbn.cfg the program reads: the test's own.
    std::filesystem::path config_in_use() const;
    const std::filesystem::path& work_dir() const { return work_dir_; }

    // Types bytes at the program as the terminal would send them.
    void type(std::string_view bytes);
    // Pastes text at the program as the terminal would send it (in one write).
    void paste(std::string_view text) { type(screen_.paste(text)); }
    // Resizes the terminal (the emulator's screen, then the pseudo-terminal,
    // which signals the program). last_row() stays the played screen's.
    void resize(int columns, int rows);

    // Reads the program's output into the screen (answering its queries)
    // until done holds; false when it did not within the timeout.
    bool wait_for(const std::function<bool(const VtermScreen&)>& done,
                  milliseconds timeout = milliseconds(10000));
    // Reads whatever output comes within timeout_ms (at least one poll).
    void pump(int timeout_ms);

    // Waits until the row contains the text (UTF-8).
    bool wait_for_row(int row, std::string_view text, milliseconds timeout = milliseconds(10000));
    // Passes the title with a key and waits for the main loop's input-mode mark
    // at column 0 of the title bar.
    bool reach_main_loop(milliseconds timeout = milliseconds(15000));

    std::string row_text(int row) const { return screen_.row_text(row); }
    // L: the last row of the played screen (the label line lies below it).
    int last_row() const { return options_.rows - 2; }
    // The conversation area, rows 1 .. L - 4, one text per row.
    std::vector<std::string> conversation() const;

    // Waits for the program to end while still reading its output; its exit
    // code, or -1 after the timeout or when a signal ended it.
    int finish(milliseconds timeout = milliseconds(20000));

    VtermScreen& screen() { return screen_; }
    const VtermScreen& screen() const { return screen_; }
    PtyProcess& process() { return *process_; }
    // Everything the program wrote to the terminal.
    const std::string& output() const { return output_; }

private:
    SessionOptions options_;
    std::filesystem::path work_dir_;
    VtermScreen screen_;
    std::unique_ptr<PtyProcess> process_;
    std::string output_;
};

class ScriptedPeer {
public:
    // Listens on 127.0.0.1 with an ephemeral port; accepts one connection.
    ScriptedPeer();
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    int port() const { return port_; }
    // The line argument that connects lbn to this peer.
    std::string line_argument() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

    bool wait_connected(milliseconds timeout = milliseconds(10000));
    // Sends bytes to the program (waits for the connection); false when the
    // connection is not there or failed.
    bool send(std::string_view bytes);
    // Sends count lines built by make_line(i) on a thread of their own, at
    // bytes_per_second (10 bits a byte on a serial line), or as fast as the
    // socket takes them when 0. Returns at once; stop_flood ends it early.
    void start_flood(int count, std::function<std::string(int)> make_line, long bytes_per_second);
    // Waits for the flood to end (stopping it first when stop is set); the
    // bytes it sent.
    long finish_flood(bool stop = false);

    // Every byte received so far.
    std::string received() const;
    // Waits until the received bytes contain text.
    bool wait_received(std::string_view text, milliseconds timeout = milliseconds(10000));
    // Closes the connection (the program sees the carrier drop).
    void hang_up();
    // Waits until the program has closed the connection.
    bool wait_closed(milliseconds timeout = milliseconds(10000));

private:
    void serve();

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<int> conn_fd_{-1};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> flood_stop_{false};
    std::atomic<long> flood_sent_{0};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
    bool connected_ = false;
    bool closed_ = false;
    std::mutex send_mutex_;
    std::thread reader_;
    std::thread flood_;
};

// The simulated OLT host on the line's other end: one olt::Host served on a
// loopback listener by a thread of its own to one connection, the program's,
// which becomes one user of the host as soon as it is accepted.
//
// The host's clock is the test's: it stands at 0 and moves only by
// advance_ms, so with a fixed seed what the host says depends only on what
// the test scripts and what the program sends, never on how fast either
// runs. By default the host is quiet (members act only when scripted). Every
// call takes the host's lock; the thread sends what the host says and
// records it byte for byte as it goes onto the socket.
class HostPeer {
public:
    // The program's user: its ID and handle (Shift-JIS) at the host.
    static constexpr std::string_view USER_ID = "LBNUSER1";
    static constexpr std::string_view USER_HANDLE = "ゆうき"_sjv;

    // Seed 1, quiet, 21:00 on the host's clock at time 0.
    static olt::HostOptions quiet();

    explicit HostPeer(const olt::HostOptions& options = quiet());
    ~HostPeer();
    HostPeer(const HostPeer&) = delete;
    HostPeer& operator=(const HostPeer&) = delete;

    int port() const { return port_; }
    std::string line_argument() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

    bool wait_connected(milliseconds timeout = milliseconds(10000));
    // The program's user number (its member number in the chat); -1 before it connects.
    int user() const;
    // The channel the program's user is in; 0 while it is in none.
    int channel() const;

    // The script: the scripted member (its handle in Shift-JIS) enters the
    // program's channel (channel 1 before it is in one), leaves, speaks in
    // its channel, sends the program's user a personal message. False when
    // the host refuses (no such member, not present, already present).
    bool enter(std::string_view handle);
    bool leave(std::string_view handle);
    bool speak(std::string_view handle, std::string_view text);
    bool message(std::string_view handle, std::string_view text);
    // The scripted member moves to a channel (numbered as for channel()).
    bool move(std::string_view handle, int channel);
    // Another user connects and enters the program's channel; its number, or
    // -1. What the host says to it is dropped.
    int join(std::string_view id, std::string_view handle);
    // That user sends a line (CR added).
    bool say_as(int other, std::string_view text);
    // Moves the host's clock on: what the members do meanwhile is said.
    void advance_ms(olt::Millis n);

    // Every byte the program sent.
    std::string received() const;
    // Every byte the host sent the program.
    std::string sent() const;
    // Waits until the received bytes contain text.
    bool wait_received(std::string_view text, milliseconds timeout = milliseconds(10000));
    // Waits until the user is in a channel.
    bool wait_in_channel(milliseconds timeout = milliseconds(10000));
    // Waits until the connection has ended (the program hung up).
    bool wait_ended(milliseconds timeout = milliseconds(10000));
    // Waits until everything the host has said so far is on the socket;
    // false when it is not within the timeout or the connection ended first.
    bool wait_all_sent(milliseconds timeout = milliseconds(10000));

private:
    void serve();
    // After a script call: the thread sends what the host said.
    void wake();
    // The host's pending output, taken under the lock; sends it.
    bool flush_output();

    olt::Host host_;
    olt::Millis now_ = 0;
    int user_ = -1;
    int listen_fd_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<int> conn_fd_{-1};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;  // the host, the clock, the records
    std::condition_variable changed_;
    std::string received_;
    std::string sent_;
    bool connected_ = false;
    bool ended_ = false;  // the connection is over: nothing more is sent
    // Wake-ups asked for, and the last one whose output is on the socket.
    uint64_t wakes_ = 0;
    uint64_t flushed_ = 0;
    std::thread server_;
};
