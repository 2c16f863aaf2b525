// The fatal-error screen.
//
// Written to the console streams only (the banner to standard output, the
// rest to standard error), so that it works before the screen is set up: a
// yellow screen with the banner, the message after "ERROR: " (and on the
// next line where it lies, when that is known), a bell, and the usage text,
// paused with "more" once the screen is full. Then the program ends with the
// exit code. The place comes from files and is shown with its control bytes
// as "?" (a TAB as a blank), so it cannot drive the terminal.
#include "config/fatal_error.h"

#include <string>

#include "config/options.h"
#include "platform/platform.h"
#include "text/console_io.h"
#include "text/sjis_literal.h"

namespace {

void write_err(std::string_view text) { platform::console_write(platform::Stream::err, text); }

std::string error_place;

// The text with its control bytes made visible. Shift-JIS second bytes are
// never below 0x40 nor 0x7F, so no character is split.
std::string printable(std::string text) {
    for (char& c : text) {
        if (c == '\t')
            c = ' ';
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return text;
}

}  // namespace

void set_fatal_error_place(std::string place) { error_place = std::move(place); }

void write_paged_lines(const char* const* lines, int rows_taken) {
    int counter = rows_taken;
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
    int rows_taken = 7;  // the banner and the message
    if (message) {
        ansi_color(31);
        std::string text = std::string("ERROR: ") + message + " \n";
        if (!error_place.empty()) {
            text += printable(error_place) + "\n";
            ++rows_taken;
        }
        write_err(text + "\n");
    }
    ansi_color(37);
    write_err("\a");
    write_paged_lines(usage_text, rows_taken);
    write_err("\x1b[8m\x1b[>5l\x1b[8D\x1b[37m");
    // The line and the log are closed by the end-of-program actions that
    // startup registered when it opened them.
    platform::exit_program(code);
}
