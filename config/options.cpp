// The command-line options.
//
// An option is an argument that begins with "-" or "/"; its second byte (either
// case) selects it and the rest is its value. A first pass honours the help
// and debug options anywhere; then the defaults that the file cannot set are
// filled in (the log's directory is the program's, or the user's state
// directory when lbn.cfg came from the user's), and a second pass applies the
// options up to the first argument that is not one. Every error ends the
// program through fatal_error; an unknown option is named on the line after
// the message.
#include "config/options.h"

#include <cctype>

#include "config/fatal_error.h"
#include "config/numbers.h"
#include "config/settings.h"
#include "text/sjis_literal.h"

const char* const usage_text[] = {
    "@========@ Lantern ☆ Birds Net companion Ver 0.60β1 helper @========@\n"_sj,
    "\n",
    "   ☆  Options\n"_sj,
    "\n",
    "    /s  @ 232C 速度の指定         /f  @ フロー制御の指定\n"_sj,
    "    /fa @ 高速モード指定          /c  @ 通信ソフトの子プロセス用モード\n"_sj,
    "    /l  @ ログファイル名の指定    /e  @ ログの作成ＤＩＲの指定\n"_sj,
    "    /?  @ この help の表示\n"_sj,
    "\n",
    "",
};

namespace {

bool is_option(const char* arg) { return arg[0] == '-' || arg[0] == '/'; }

char option_letter(const char* arg) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
}

// The first pass: help ends the program, /b turns the debug displays on.
void scan_help_and_debug(int count, const char (*arguments)[ARGUMENT_SIZE]) {
    for (int i = 1; i < count; ++i) {
        const char* arg = arguments[i];
        if (!is_option(arg)) continue;
        char letter = option_letter(arg);
        if (arg[1] == '?' || (letter == 'h' && arg[2] == '\0')) fatal_error(nullptr, 0);
        if (letter == 'b') settings.debug_mode = 1;
    }
}

void apply_speed(const char* value) {
    int16_t index = atol16(value);
    if (index < 0 || index > 9) fatal_error("S オプション - 速度指定が間違ってます"_sj, 255);
    settings.rs_speed = index;
}

void apply_flow(const char* value) {
    switch (value[0]) {
        case '0': settings.flow_control = 0; break;
        case '1': settings.flow_control = 3; break;
        case '2': settings.flow_control = 2; break;
        case 'A':
        case 'a': settings.fast_mode = 1; break;
        default: fatal_error("オプション F - フロー方法指定が間違っています"_sj, 255);
    }
}

// Applies one option of the second pass.
void apply_option(const char* arg) {
    const char* value = arg + 2;
    switch (option_letter(arg)) {
        case 's': apply_speed(value); break;
        case 'f': apply_flow(value); break;
        case 'c': settings.child_mode = 1; break;
        case 'l': settings.log_name = value; break;
        case 'e': settings.log_dir = value; break;
        case 'b': settings.debug_mode = 1; break;
        case 'r': settings.skip_port_setup = 1; break;
        default: set_fatal_error_place(arg); fatal_error("オプション指定が間違っています"_sj, 255);
    }
}

}  // namespace

int parse_options(int count, const char (*arguments)[ARGUMENT_SIZE]) {
    scan_help_and_debug(count, arguments);
    if (settings.log_dir.empty())
        settings.log_dir =
            program_state.users_log_dir.empty() ? program_state.program_dir : program_state.users_log_dir;
    settings.stop_bits_code = 0;
    settings.parity_code = 0;
    settings.char_length_code = 3;
    settings.flow_control = 2;
    int i = 1;
    for (; i < count && is_option(arguments[i]); ++i) apply_option(arguments[i]);
    return i;
}
