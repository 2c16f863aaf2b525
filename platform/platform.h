// The machine as the logic sees it.
//
// The logic folders never call the operating system. What they need of the
// machine (the clock, the console streams and console input, the end of the
// process, files) is reached through the interfaces below, collected in one
// record. Nothing is installed until the program's entry installs the host's
// implementations, or a test or fuzz target installs fakes with
// `platform::install`.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_hardware.h"

namespace platform {

// Local date and time as the DOS date and time calls give them.
struct DateTime {
    int year = 0;    // e.g. 1996
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() = 0;
    // Lets n units of time pass (the animations' pauses; one unit is a few
    // microseconds on the host). The screen is brought up to date first.
    virtual void pause(long units) = 0;
    // The program has nothing to do. idle_prepare() takes back the signals
    // of events already seen; the caller then looks at its rings once more
    // and, finding nothing, calls idle_wait(), which draws the screen and
    // sleeps until a received byte, the next second of the clock or, in fast
    // mode, the next tenth of a second. A caller that reads keys
    // (wake_on_key) is woken by a key too, and not put to sleep while one is
    // waiting; for any other caller keys typed meanwhile stay queued and do
    // not end the sleep.
    virtual void idle_prepare() {}
    virtual void idle_wait(bool fast_mode, bool wake_on_key) { (void)fast_mode, (void)wake_on_key; }
};

enum class Stream { out, err };

// The standard output and error streams. Texts are Shift-JIS; the host
// converts them to the terminal's encoding.
class ConsoleOutput {
public:
    virtual ~ConsoleOutput() = default;
    virtual void write(Stream stream, std::string_view sjis) = 0;
};

// The DOS console input: one byte at a time, without echo.
class ConsoleInput {
public:
    virtual ~ConsoleInput() = default;
    // A waiting byte 0..255, or -1 when none is waiting.
    virtual int poll() = 0;
    // Blocks until a byte can be read; false when no input can ever come.
    virtual bool wait_ready() = 0;
    // True when a byte is waiting (it is not taken).
    virtual bool ready() = 0;
    // True when the byte poll() gave last was pasted text (the terminal marks
    // a paste), not a key typed.
    virtual bool pasted() = 0;
    // The byte poll() gave last ended an editing: the bytes that came with it
    // in the same read from the terminal were typed before anything acted on
    // it, and the next discard_typed keeps them.
    virtual void keep_rest_of_read() = 0;
    // Throws away the keys waiting (typed while a command ran), except
    // pasted text and the bytes keep_rest_of_read kept.
    virtual void discard_typed() = 0;
};

class Process {
public:
    virtual ~Process() = default;
    // Ends the program with the exit code, putting the terminal back first.
    [[noreturn]] virtual void exit(int code) = 0;
    // Ctrl-C and Ctrl-Break no longer end the program.
    virtual void ignore_interrupt() = 0;
    // Runs action when the program ends, by exit() or the end of main, before
    // the terminal is put back; each action is registered once.
    virtual void at_exit(void (*action)()) = 0;
    // Runs the command interpreter as a child on the user's terminal (which
    // the screen must have given back) and waits for it to end: it runs the
    // command (Shift-JIS, as typed) and ends, or, for an empty command, stays
    // interactive until the user leaves it. False when it could not start.
    virtual bool run(std::string_view command) = 0;
};

// A file opened for appending; bytes are written as they are (binary).
class OutputFile {
public:
    virtual ~OutputFile() = default;
    // Appends the bytes; false when they could not all be written. A file
    // that failed once takes nothing more (so it never has a hole) and
    // every later write and flush is false too.
    virtual bool write(std::string_view bytes) = 0;
    // Hands what was written to the system, so an abrupt end loses nothing;
    // false as for write.
    virtual bool flush() = 0;
    // Why the file took no more (host text, the system's reason); empty
    // while every write has succeeded.
    virtual std::string error() const = 0;
};

// The machine's files. Paths are Shift-JIS like all the logic's text, and so
// are the paths the host gives; the host converts them to its own encoding.
// Only regular files are opened (a directory, a device or a FIFO cannot be),
// and opening one never blocks.
class Files {
public:
    // The largest file read() reads.
    static constexpr std::size_t MAX_READ_SIZE = 1 << 20;

    virtual ~Files() = default;
    // Opens a file for appending (created when missing); null when it cannot
    // be opened.
    virtual std::unique_ptr<OutputFile> open_append(const std::string& path) = 0;
    // The same, holding an advisory lock on the file while it stays open, so
    // that two programs never append to it at once; null, and why in error,
    // when it cannot be opened or another program holds the lock.
    virtual std::unique_ptr<OutputFile> open_append_locked(const std::string& path, std::string& error) = 0;
    // The whole content of a file of at most MAX_READ_SIZE bytes; nothing when
    // it cannot be read, and then why in error (empty when nothing is there).
    virtual std::optional<std::string> read(const std::string& path, std::string& error) = 0;
    // The same file read as a text file, in what the logic reads: a valid
    // UTF-8 file with non-ASCII text becomes Shift-JIS (a leading byte-order
    // mark is dropped), any other file is taken as Shift-JIS already; CR LF
    // becomes LF. Nothing, and why in error, as for read().
    virtual std::optional<std::string> read_text(const std::string& path, std::string& error) = 0;
    // The real path of the running program file, links resolved; argv0 is a
    // fallback where the host cannot tell.
    virtual std::string program_path(const char* argv0) = 0;
    // The user's configuration directory for lbn, ending in "/", or empty.
    virtual std::string user_config_dir() = 0;
    // The user's state directory for lbn (where its log goes by default),
    // ending in "/", or empty.
    virtual std::string user_state_dir() = 0;
    // Makes the directory and those above it that are missing; true when it
    // is there afterwards, else false and why in error.
    virtual bool make_directory(const std::string& path, std::string& error) = 0;
    // The folder lbn's data (the help file) is installed in, ending in "/",
    // or empty.
    virtual std::string data_dir() = 0;
    // Shift-JIS text as UTF-8 for the host's text tools, as to_utf8_text.
    virtual std::string utf8_text(std::string_view sjis) = 0;
    // Text the host gives in its own encoding, as from_host_text.
    virtual std::string logic_text(std::string_view host) = 0;
};

class Bios;
class IntervalTimer;

// The user's terminal as the machine's screen.
class Screen {
public:
    virtual ~Screen() = default;
    // Takes the terminal for the machine's screen (the terminal is put back on
    // every way out) and returns the machine's BIOS. A terminal smaller than
    // 80 x 25 ends the program with a clear message and exit code 1.
    virtual Bios& open() = 0;
    // Draws what changed now; called whenever the program is about to wait.
    virtual void present() = 0;
    // Draws what changed once it has waited a frame's time (~16 ms), so a
    // burst of output is drawn at most every frame; cheap to call per byte.
    virtual void present_if_due() {}
    // Gives the terminal back as it was (the machine and its cells stay), so
    // that what the console streams write next reaches the terminal itself.
    virtual void close() = 0;
};

// The lines the serial driver can drive.
class Lines {
public:
    virtual ~Lines() = default;
    // Opens the named line (demo, serial:PATH, tcp:HOST:PORT,
    // telnet:HOST[:PORT]) at speed bit/s; null, and why in error, when it
    // cannot be opened.
    virtual std::unique_ptr<SerialHardware> open(const std::string& name, long speed, std::string& error) = 0;
    // The name of the line to open: the argument when given, else
    // $LBN_LINE, else the first serial port.
    virtual std::string name(const char* argument_or_null) = 0;
    // True when the named line is a connection (demo, tcp:, telnet:) whose
    // carrier is the connection itself: without it nothing typed reaches
    // anyone. False for a serial device, whose modem takes commands without
    // a carrier.
    virtual bool is_connection(const std::string& name) = 0;
};

struct Platform {
    Clock* clock;
    ConsoleOutput* console_out;
    ConsoleInput* console_in;
    Process* process;
    Files* files;
    Screen* screen;
    IntervalTimer* interval_timer;
    Lines* lines;  // the 100 ms tick of fast mode (platform/interval_timer.h)
};

// The installed machine.
Platform& current();

// Installs another machine (tests); returns the one it replaces.
Platform install(const Platform& replacement);

inline DateTime now() { return current().clock->now(); }
inline void pause(long units) { current().clock->pause(units); }
inline void console_write(Stream stream, std::string_view sjis) {
    current().console_out->write(stream, sjis);
}
// Ends the program through the installed Process.
[[noreturn]] void exit_program(int code);

// A text file as the DOS C library reads it in text mode, Shift-JIS inside.
class TextFile {
public:
    explicit TextFile(std::string sjis) : text_(std::move(sjis)) {}
    // Reads like fgets: at most size - 1 bytes, up to and including a line
    // feed, NUL-terminated. False at the end of the file.
    bool read_line(char* buf, int size);

private:
    std::string text_;
    std::size_t pos_ = 0;
};

// Opens a text file through the installed Files (Files::read_text); nothing
// when it cannot be read, and then why in error (empty when nothing is there).
std::optional<TextFile> open_text_file(const std::string& path, std::string& error);

// Shift-JIS text as UTF-8 for the host's text tools (a file read with tail
// or grep): a byte that does not start a valid character, and every control
// byte but TAB, becomes U+FFFD, so nothing in the text drives a terminal.
// Through the installed Files.
std::string to_utf8_text(std::string_view sjis);

// Text the host gives (a command-line argument) as the logic holds it:
// Shift-JIS, with every byte kept, so that a path made from it opens the
// file the host named. Through the installed Files.
std::string from_host_text(std::string_view host);

}  // namespace platform
