// The fatal-error screen.
//
// Written to the console streams only (the banner to standard output, the
// rest to standard error), so that it works before the screen is set up: a
// yellow screen with the banner, the message after "ERROR: ", a bell, and
// the usage text, paused with "more" once the screen is full. Then the
// program ends with the exit code.
#include "core/fatal_error.h"

#include <string>

#include "config/options.h"
#include "platform/platform.h"
#include "text/console_io.h"
#include "text/sjis_literal.h"

namespace {

void write_err(std::string_view text) { platform::console_write(platform::Stream::err, text); }

}  // namespace

void write_paged_lines(const char* const* lines) {
    int counter = 7;  // the rows the banner and the message took
    for (int i = 0; *lines[i] != '\0'; ++i) {
        write_err(lines[i]);
        if (++counter < 24) continue;
        write_err(">>  --- more ---  <<\r");
        while (console_poll() < 0) {
            if (!platform::current().console_in->wait_ready()) break;
        }
        write_err("                    \r");
        counter = 0;
    }
}

void fatal_error(const char* message, int code) {
    // The error screen is for the user's own terminal, where it stays.
    platform::current().screen->close();
    write_err("\x1b[8m\x1b[>5h\x1b[8D\x1b[37m");
    ansi_color(46);
    write_err("\x1b[2J");
    platform::console_write(platform::Stream::out, "   Lantern ☆ Birds Net companion Ver 0.60β1\n\n"_sjv);
    ansi_color(37);
    if (message) {
        ansi_color(31);
        write_err(std::string("ERROR: ") + message + " \n\n");
    }
    ansi_color(37);
    write_err("\a");
    write_paged_lines(usage_text);
    write_err("\x1b[8m\x1b[>5l\x1b[8D\x1b[37m");
    // The line and the log are closed by the end-of-program actions that
    // startup registered when it opened them.
    platform::exit_program(code);
}
