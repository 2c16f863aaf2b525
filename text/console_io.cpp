// Colour sequences on the standard error stream, and the console input.
//
// ansi_color writes one fixed sequence per colour number and nothing for a
// number outside its table. The input calls go to the installed console
// input: console_poll never waits, and console_wait blocks until a key has
// been read or the input has ended, without ever spinning.
#include "text/console_io.h"

#include "platform/platform.h"

namespace {

struct ColorSequence {
    int n;
    const char* sequence;
};

// The sequence for each number; the backgrounds 41..46 are taken in the
// order blue, red, magenta, green, cyan, yellow.
constexpr ColorSequence COLOR_SEQUENCES[] = {
    {30, "\x1b[30m"}, {31, "\x1b[31m"}, {32, "\x1b[32m"}, {33, "\x1b[33m"},
    {34, "\x1b[34m"}, {35, "\x1b[35m"}, {36, "\x1b[36m"}, {37, "\x1b[37m"},
    {40, "\x1b[40m"}, {41, "\x1b[44m"}, {42, "\x1b[41m"}, {43, "\x1b[45m"},
    {44, "\x1b[42m"}, {45, "\x1b[46m"}, {46, "\x1b[43m"}, {47, "\x1b[47m"},
};

}  // namespace

// Writes the table's sequence for n, if it has one.
void ansi_color(int n) {
    for (const ColorSequence& c : COLOR_SEQUENCES) {
        if (c.n != n) continue;
        platform::console_write(platform::Stream::err, c.sequence);
        return;
    }
}

// Direct console input without waiting.
int console_poll() { return platform::current().console_in->poll(); }

// Reads one key, sleeping until input is ready; gives up when no input can
// ever come.
void console_wait() {
    while (console_poll() < 0)
        if (!platform::current().console_in->wait_ready()) return;
}
