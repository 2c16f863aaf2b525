// The terminal session: the user's terminal taken for the machine's screen.
//
// Opening it reads the terminal's size once, switches the terminal to raw
// mode, to its alternate screen and to bracketed paste (pasted text comes
// between ESC [ 200 ~ and ESC [ 201 ~), and learns how wide the terminal draws
// East Asian Ambiguous characters. Closing it, the end of the program, and
// the signals that end a program all put the terminal back exactly as it
// was. While open, the keys typed are read into a byte queue.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct TerminalSize {
    int columns = 80;
    int rows = 25;
};

// The size named by the variables LINES and COLUMNS (either may be null);
// 80 x 25 for what they do not name. Used when the terminal tells none.
TerminalSize size_from_env(const char* lines, const char* columns);

// Ends the program (exit code 1) with a message on standard error when the
// terminal is smaller than minimum (the played screen's smallest size).
void require_minimum_size(TerminalSize size, TerminalSize minimum);

// Ends the program (exit code 1) with a message on standard error unless the
// output is a terminal that can be drawn on anywhere: TERM (possibly null)
// set, not empty and not "dumb".
void require_full_screen_terminal(const char* term, bool output_is_terminal);

// The ambiguous width LBN_AMBIGUOUS_WIDTH chooses ("1" or "2"), or 0 when
// the value (possibly null) chooses none.
int ambiguous_width_from_env(const char* value);

// What is written to learn the ambiguous width of a terminal that writes
// codeset: a probe character (☆) on the second row, then a cursor position
// request; empty when the codeset lacks the character.
std::string width_probe(const char* codeset);

// Reads the terminal's answer to the width probe ("\e[2;<column>R") out of the
// bytes the terminal sends, keeping every other byte (keys typed meanwhile).
class WidthProbeReader {
public:
    // Takes the next bytes read; true once the answer has been seen.
    bool feed(std::string_view bytes);
    bool answered() const { return answered_; }
    // 2 when the probe character took two columns, else 1 (also unanswered).
    int width() const { return width_; }
    // The wait is over: a partial answer counts as typed bytes.
    void finish();
    // The bytes that were not the answer, in the order they came.
    const std::string& kept() const { return kept_; }

private:
    void take(char byte);
    bool could_be_answer() const;

    std::string pending_;  // the start of what may be the answer
    std::string kept_;
    bool answered_ = false;
    int width_ = 1;
};

// What ended a wait on the terminal's input and another descriptor.
enum class WaitEnd { typed, other, time, signal };

class TerminalSession {
public:
    // The terminal read from in_fd and written to out_fd; its codeset is
    // the locale's.
    explicit TerminalSession(int in_fd = 0, int out_fd = 1);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Takes the terminal. A terminal smaller than minimum ends the program
    // before anything is changed. Only one session is open at a time. Taken
    // again after close(), it keeps the size and the ambiguous width it read
    // the first time (whatever size the terminal has now) and asks for a
    // repaint.
    void open(TerminalSize minimum);
    // Puts the terminal back as it was found.
    void close();
    bool is_open() const { return open_; }

    // Hands the terminal back in its normal mode (a child process runs) and
    // takes it again; after resume the screen must be drawn whole.
    void suspend();
    void resume();
    bool is_suspended() const { return suspended_; }

    // True when the output is a terminal.
    bool output_is_terminal() const;
    // The size read when the session was opened; the terminal's size now.
    TerminalSize size() const { return size_; }
    TerminalSize current_size() const;
    int ambiguous_width() const { return ambiguous_width_; }

    // Writes all the bytes (one write call unless the terminal takes less).
    void write(std::string_view bytes);

    // The next byte typed, or -1 when none is waiting.
    int read_byte();
    // The bytes typed and not yet taken, as one read from the terminal gave
    // them: the rest of the last read, else what a read finds waiting now;
    // empty when none are waiting.
    std::string take_read();
    // Waits up to timeout_ms (-1: no limit) for a byte. False on timeout,
    // when a signal interrupted the wait, or when input has ended.
    bool wait_input(int timeout_ms);
    // Waits until a byte is typed (it is then queued; bytes already queued
    // end the wait at once), other_fd (when not -1) is readable, a signal
    // arrives or timeout_ms has passed; says which.
    WaitEnd wait_input_or(int other_fd, int timeout_ms);
    bool input_ended() const { return ended_; }

    // True once after the terminal changed its size or was taken again: the
    // screen must then be drawn whole.
    bool take_repaint();

private:
    int probe_ambiguous_width();
    bool fill(int timeout_ms);

    int in_fd_, out_fd_;
    bool open_ = false;
    bool opened_before_ = false;
    bool suspended_ = false;
    TerminalSize size_;
    int ambiguous_width_ = 1;
    std::string input_;  // bytes typed, not yet read
    std::size_t input_pos_ = 0;
    bool ended_ = false;
};

}  // namespace platform
