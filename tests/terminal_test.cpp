// The terminal session: the width probe's answer read among typed keys, the
// size rules, and, on a pseudo-terminal answered by a real terminal emulator,
// raw mode, the alternate screen and bracketed paste taken and put back on
// close, on exit and on the signals that end the program, and taken again
// after a close; reads kept apart.
#include "terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes.h"
#include "tests/vterm_screen.h"

namespace {

using platform::TerminalSession;
using platform::WidthProbeReader;

// The answer is a cursor position report, ESC [ row ; column R, for a character drawn from column
// 1 of row 2. Its width is the column less one: "\x1b[2;3R" gives 3 - 1 = 2. A report of column 1
// would give 0 and is read as width 1.
TEST(TerminalProbe, ReadsTheAnswerAndKeepsEveryOtherByte) {
    struct Case {
        std::vector<std::string> reads;
        bool answered;
        int width;
        std::string kept;
    };
    const Case cases[] = {
        {{"\x1b[2;2R"}, true, 1, ""},
        {{"\x1b[2;3R"}, true, 2, ""},
        {{"\x1b[2;1R"}, true, 1, ""},
        {{"ab\x1b[2;3Rcd"}, true, 2, "abcd"},
        {{"\x1b", "[2", ";", "3", "R", "x"}, true, 2, "x"},                // split across reads
        {{"\x1b\x1b[2;3R"}, true, 2, "\x1b"},                              // a lone ESC typed first
        {{"\x1b[1;2R\x1b[2;3R"}, true, 2, "\x1b[1;2R"},                    // Shift+F3, not the answer
        {{"\x1b[2;5~\x1b[2;2R\x1b[2;3R"}, true, 1, "\x1b[2;5~\x1b[2;3R"},  // Ctrl+Ins; only the first answer
        {{"\x1b[2;12345R"}, false, 1, "\x1b[2;12345R"},                    // too long to be the answer
        {{"q\x1b[2;"}, false, 1, "q\x1b[2;"},                              // no answer: the start is kept
        {{}, false, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reads));
        WidthProbeReader reader;
        for (const std::string& r : c.reads) reader.feed(r);
        // finish() has to come before the checks: a sequence begun but not completed, as in
        // "q\x1b[2;", must by then be among the kept bytes, since the user may have typed it.
        reader.finish();
        EXPECT_EQ(reader.answered(), c.answered);
        // The width is 1 without an answer too, so it cannot tell a narrow terminal from a silent
        // one; answered() is what separates them.
        EXPECT_EQ(reader.width(), c.width);
        EXPECT_EQ(reader.kept(), c.kept);
    }
}

// The probe has three parts: move to row 2, column 1; draw ☆ in the bytes of the codeset; ask for
// the cursor position with ESC [6n. Starting from column 1 is what lets the reader work out the
// width from the reported column.
TEST(TerminalProbe, WrittenInTheTerminalsCodeset) {
    EXPECT_EQ(platform::width_probe("UTF-8"), "\x1b[2;1H\xe2\x98\x86\x1b[6n");
    EXPECT_EQ(platform::width_probe("SHIFT_JIS"), "\x1b[2;1H\x81\x99\x1b[6n");
    EXPECT_EQ(platform::width_probe("EUC-JP"), "\x1b[2;1H\xa1\xf9\x1b[6n");
    EXPECT_EQ(platform::width_probe("ISO-8859-1"), "");  // nothing ambiguous to draw there
}

TEST(TerminalSettings, SizeAndWidthFromTheEnvironment) {
    // The rows come first in the arguments, the reverse of the columns-first order in which
    // TerminalSize is filled. Null, zero, negative, empty and non-numeric text fall back to 80
    // columns or 25 rows.
    EXPECT_EQ(platform::size_from_env("30", "100").columns, 100);
    EXPECT_EQ(platform::size_from_env("30", "100").rows, 30);
    EXPECT_EQ(platform::size_from_env(nullptr, nullptr).columns, 80);
    EXPECT_EQ(platform::size_from_env(nullptr, nullptr).rows, 25);
    EXPECT_EQ(platform::size_from_env("0", "x12").columns, 80);
    EXPECT_EQ(platform::size_from_env("-3", "").rows, 25);

    EXPECT_EQ(platform::ambiguous_width_from_env("1"), 1);
    EXPECT_EQ(platform::ambiguous_width_from_env("2"), 2);
    EXPECT_EQ(platform::ambiguous_width_from_env("3"), 0);
    // The whole string has to be "1" or "2"; a valid first digit is not enough, so "22" gives 0
    // just as an unset variable does.
    EXPECT_EQ(platform::ambiguous_width_from_env("22"), 0);
    EXPECT_EQ(platform::ambiguous_width_from_env(nullptr), 0);
}

// The minimum itself is accepted, and one short dimension is enough to refuse: 79 x 30 fails on
// its columns although it has rows to spare.
TEST(TerminalSettings, TooSmallATerminalEndsWithAMessage) {
    struct Case {
        platform::TerminalSize size, minimum;
        int exit_code;  // -1: the check returned
        const char* message;
    };
    const Case cases[] = {
        {{80, 24}, {80, 24}, -1, ""},
        {{200, 60}, {80, 25}, -1, ""},
        {{80, 25}, {80, 25}, -1, ""},
        {{80, 24},
         {80, 25},
         1,
         "lbn needs a terminal of at least 80 columns and 25 rows (this one is 80 x 24).\n"},
        {{79, 30},
         {80, 24},
         1,
         "lbn needs a terminal of at least 80 columns and 24 rows (this one is 79 x 30).\n"},
        {{80, 23},
         {80, 24},
         1,
         "lbn needs a terminal of at least 80 columns and 24 rows (this one is 80 x 23).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.columns << "x" << c.size.rows);
        // A new machine for each case keeps the error text of one case out of the comparison of
        // the next.
        FakeMachine machine;
        EXPECT_EQ(exit_code_of([&] { platform::require_minimum_size(c.size, c.minimum); }), c.exit_code);
        EXPECT_EQ(machine.console.err, c.message);
    }
}

// An unset and an empty TERM give the same message. Output that is not a terminal is refused even
// when TERM names a usable one.
TEST(TerminalSettings, OnlyAFullScreenTerminalIsTaken) {
    struct Case {
        const char* term;
        bool output_is_terminal;
        const char* message;  // empty: the check returned
    };
    const Case cases[] = {
        {"xterm-256color", true, ""},
        {"linux", true, ""},
        {"dumb", true, "lbn needs a full-screen terminal (TERM is dumb).\n"},
        {nullptr, true, "lbn needs a full-screen terminal (TERM is not set).\n"},
        {"", true, "lbn needs a full-screen terminal (TERM is not set).\n"},
        {"xterm", false, "lbn needs a full-screen terminal (standard output is not a terminal).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term ? c.term : "(unset)");
        FakeMachine machine;
        int code =
            exit_code_of([&] { platform::require_full_screen_terminal(c.term, c.output_is_terminal); });
        // The expected code follows from the message: a case with text must exit with 1, a case
        // without must return, which exit_code_of reports as -1.
        EXPECT_EQ(code, *c.message ? 1 : -1);
        EXPECT_EQ(machine.console.err, c.message);
    }
}

// A pseudo-terminal: the session uses its slave side, the test plays the
// user's terminal on the master side.
class Pty {
public:
    // grantpt and unlockpt must succeed before the slave side can be opened. On a failure slave_
    // stays -1, which ok() reports. The settings are saved here, before a session can touch them,
    // as the reference for later comparisons. O_NOCTTY keeps the pty from becoming the test's
    // controlling terminal.
    Pty(int columns, int rows) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        ioctl(master_, TIOCSWINSZ, &ws);
        tcgetattr(slave_, &initial_);
    }
    ~Pty() {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    // A copy would close the same two descriptors a second time.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return slave_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }
    const termios& initial() const { return initial_; }
    termios now() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    // What the session wrote, waiting up to timeout_ms for more.
    std::string read(int timeout_ms) {
        std::string out;
        char buf[4096];
        pollfd p{master_, POLLIN, 0};
        // The full timeout applies to the first piece; after that, 20 ms of silence ends the read.
        // The break on n <= 0 matters on a hang-up, where poll would report the descriptor ready
        // again and again.
        while (::poll(&p, 1, timeout_ms) > 0) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
            timeout_ms = 20;
        }
        return out;
    }
    // The "!" uses the result of write, because the cast to void alone does not quiet every
    // compiler's unused-result warning.
    void type(std::string_view bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }

private:
    int master_ = -1;
    int slave_ = -1;
    termios initial_{};
};

// True when the settings are the same in every field the session touches.
bool same_settings(const termios& a, const termios& b) {
    // Compared member by member because a memcmp would also take in padding and members left out
    // here, such as the line speeds.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// Sets an environment variable for one test.
class ScopedEnv {
public:
    // The old value is copied at once, since the setenv or unsetenv below may invalidate the
    // pointer from getenv. had_ tells a variable that was unset from one that was empty. A null
    // value removes the variable for the test.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Just the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(TerminalSession, TakesThePtyAndGivesItBackOnClose) {
    Pty pty(100, 30);
    ASSERT_TRUE(pty.ok());
    // The width must come from the probe here, so a value set in the surrounding environment is
    // taken away.
    ScopedEnv no_override("LBN_AMBIGUOUS_WIDTH", nullptr);
    VtermScreen term(100, 30);
    // The user's terminal: it answers the probe, the user types around it.
    std::atomic<bool> done{false};
    // open() waits for the probe's answer, so the user's side needs a thread of its own. The done
    // flag lets the loop end if open() returns without having probed; otherwise the join below
    // would hang.
    std::thread user([&] {
        std::string seen;
        while (!done && seen.find("\x1b[6n") == std::string::npos) seen += pty.read(20);
        // The emulator works out the answer from the probe itself: ☆ drawn in one column leaves
        // the cursor in column 2, so it reports "\x1b[2;2R".
        term.feed(seen);
        pty.type("k1" + term.take_answers() + "k2");
    });
    TerminalSession session(pty.slave(), pty.slave());
    session.open({80, 25});
    done = true;
    // From here on the main thread alone uses the emulator and reads the master side.
    user.join();

    EXPECT_TRUE(session.is_open());
    EXPECT_EQ(session.size().columns, 100);
    EXPECT_EQ(session.size().rows, 30);
    EXPECT_EQ(session.ambiguous_width(), 1);  // libvterm draws ☆ one column wide
    std::string typed;
    while (session.wait_input(200)) typed += static_cast<char>(session.read_byte());
    // The keys typed before and after the answer come out in order, with the answer itself
    // removed.
    EXPECT_EQ(typed, "k1k2");
    EXPECT_EQ(session.read_byte(), -1);
    // take_read gives the rest of the last read, never more.
    pty.type("xy");
    ASSERT_TRUE(session.wait_input(1000));
    EXPECT_EQ(session.read_byte(), 'x');
    pty.type("z");
    // The z is already waiting in the pty but does not appear, because x and y came in with the
    // earlier read. It takes another wait_input to fetch it.
    EXPECT_EQ(session.take_read(), "y");
    ASSERT_TRUE(session.wait_input(1000));
    EXPECT_EQ(session.take_read(), "z");
    EXPECT_EQ(session.take_read(), "");

    termios raw = pty.now();
    // With these flags off, Ctrl+C, Ctrl+S and Enter arrive as plain bytes instead of a signal, a
    // stopped output and a line feed. ISTRIP off and CS8 keep the eighth bit, which double-byte
    // text needs.
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // The emulator knows just what it is fed, so the session's output has to be passed on before
    // its state is checked.
    term.feed(pty.read(50));
    EXPECT_TRUE(term.alternate_screen());
    EXPECT_EQ(term.row_text(1), "");  // the probe character is cleared away
    const std::string bracketed = "\x1b[200~p\x1b[201~";
    // The emulator puts the brackets around pasted text while bracketed paste is on, so paste()
    // shows the state of that mode.
    EXPECT_EQ(term.paste("p"), bracketed);

    // raise returns after the handler has run, so the flag is already set. The first take_repaint
    // clears it, and the second finds nothing.
    raise(SIGWINCH);
    EXPECT_TRUE(session.take_repaint());
    EXPECT_FALSE(session.take_repaint());

    session.suspend();
    term.feed(pty.read(50));
    EXPECT_FALSE(term.alternate_screen());
    EXPECT_EQ(term.paste("p"), "p");
    EXPECT_TRUE(same_settings(pty.now(), pty.initial()));
    session.resume();
    term.feed(pty.read(50));
    EXPECT_TRUE(term.alternate_screen());
    EXPECT_EQ(term.paste("p"), bracketed);
    EXPECT_TRUE(session.take_repaint());

    session.close();
    term.feed(pty.read(50));
    EXPECT_FALSE(term.alternate_screen());
    EXPECT_EQ(term.paste("p"), "p");
    EXPECT_TRUE(term.cursor_visible());
    EXPECT_TRUE(same_settings(pty.now(), pty.initial()));
    struct sigaction winch {};
    // A null new action makes sigaction report the current handler without changing it.
    sigaction(SIGWINCH, nullptr, &winch);
    EXPECT_EQ(winch.sa_handler, SIG_DFL);
}

// Taken again after a child process had it: no size check and no probe (the
// geometry and the width are the first ones), a repaint asked for.
TEST(TerminalSession, TakenAgainKeepsWhatItReadFirstAndAsksForARepaint) {
    Pty pty(100, 30);
    ASSERT_TRUE(pty.ok());
    FakeMachine machine;
    TerminalSession session(pty.slave(), pty.slave());
    {
        // The variable is set for the first opening alone. The width of 2 checked after the second
        // opening must therefore have been remembered by the session.
        ScopedEnv width("LBN_AMBIGUOUS_WIDTH", "2");
        session.open({80, 25});
    }
    EXPECT_FALSE(session.take_repaint());
    session.close();
    // Takes away the output of the first opening, so that the searches below see just what the
    // second one wrote.
    pty.read(50);

    // 70 x 20 is below the minimum of 80 x 25, so a repeated size check would exit with 1 instead
    // of returning.
    winsize small{};
    small.ws_col = 70;
    small.ws_row = 20;
    ioctl(pty.master(), TIOCSWINSZ, &small);
    EXPECT_EQ(exit_code_of([&] { session.open({80, 25}); }), -1);
    EXPECT_TRUE(session.is_open());
    EXPECT_EQ(session.size().columns, 100);
    EXPECT_EQ(session.size().rows, 30);
    // current_size() follows the terminal, while size() stays at the geometry of the first
    // opening.
    EXPECT_EQ(session.current_size().columns, 70);
    EXPECT_EQ(session.ambiguous_width(), 2);
    EXPECT_TRUE(session.take_repaint());
    std::string written = pty.read(50);
    EXPECT_EQ(written.find("\x1b[6n"), std::string::npos) << "probed again";
    EXPECT_NE(written.find("\x1b[?1049h"), std::string::npos);
    session.close();
}

TEST(TerminalSession, TooSmallAPtyIsLeftAlone) {
    Pty pty(70, 20);
    ASSERT_TRUE(pty.ok());
    FakeMachine machine;
    TerminalSession session(pty.slave(), pty.slave());
    EXPECT_EQ(exit_code_of([&] { session.open({80, 24}); }), 1);
    EXPECT_NE(machine.console.err.find("70 x 20"), std::string::npos);
    EXPECT_FALSE(session.is_open());
    // The refusal has to come before the first byte is written and before the settings change, so
    // there is nothing to put back.
    EXPECT_EQ(pty.read(20), "");
    EXPECT_TRUE(same_settings(pty.now(), pty.initial()));
}

// How a child that took the terminal ends.
enum class Ending { sigterm, sighup, sigquit, sigsegv, sigabrt, exit };

// Every way out puts the pty back: the child takes it and ends without
// closing the session; the parent then finds the settings it started with.
TEST(TerminalSession, EveryWayOutPutsThePtyBack) {
    const Ending endings[] = {Ending::sigterm, Ending::sighup,  Ending::sigquit,
                              Ending::sigsegv, Ending::sigabrt, Ending::exit};
    for (Ending ending : endings) {
        SCOPED_TRACE(static_cast<int>(ending));
        // Each ending gets its own pty, so settings left behind by one child cannot affect the
        // next.
        Pty pty(80, 25);
        ASSERT_TRUE(pty.ok());
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int quiet = ::open("/dev/null", O_WRONLY);  // the sanitizers' crash reports
            dup2(quiet, STDERR_FILENO);
            // SIGQUIT, SIGSEGV and SIGABRT would otherwise be able to leave a core file behind.
            rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            // The parent reads but does not answer a probe, so the width is given here.
            setenv("LBN_AMBIGUOUS_WIDTH", "1", 1);
            // Held through a pointer, the session is not destroyed by std::exit. Its destructor
            // therefore cannot be what restores the pty in that case.
            static TerminalSession* session = new TerminalSession(pty.slave(), pty.slave());  // never closed
            session->open({80, 25});
            switch (ending) {
                case Ending::sigterm: raise(SIGTERM); break;
                case Ending::sighup: raise(SIGHUP); break;
                case Ending::sigquit: raise(SIGQUIT); break;
                case Ending::sigsegv: raise(SIGSEGV); break;
                case Ending::sigabrt: std::abort();
                case Ending::exit: std::exit(3);
            }
            // _exit skips the exit handlers, and the parent treats 99 as a failure.
            _exit(99);  // a signal that did not end the child
        }
        int status = 0;
        // The output is read while the child runs, so a full pty buffer cannot block it; the 20 ms
        // wait in read() also paces the polling.
        std::string output;
        while (waitpid(child, &status, WNOHANG) == 0) output += pty.read(20);
        // Picks up what the child wrote between the last read and its end. The parent's own slave
        // descriptor keeps the pty open for this.
        output += pty.read(20);
        if (ending == Ending::exit) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
        } else {
            // Death by the signal is not required, because a sanitizer may catch it and exit with
            // a code of its own.
            EXPECT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == 99 || WEXITSTATUS(status) == 0));
        }
        EXPECT_NE(output.find("\x1b[?1049h"), std::string::npos);
        EXPECT_NE(output.find("\x1b[?1049l"), std::string::npos);
        std::size_t paste_on = output.find("\x1b[?2004h");
        ASSERT_NE(paste_on, std::string::npos);
        // The search starts at the switch-on, so an earlier switch-off would not count.
        EXPECT_NE(output.find("\x1b[?2004l", paste_on), std::string::npos);
        EXPECT_TRUE(same_settings(pty.now(), pty.initial()));
    }
}

}  // namespace
