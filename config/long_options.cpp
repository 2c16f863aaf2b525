// --help, --version, --config and --check.
//
// --help and --version are looked for among the copied arguments, before the
// configuration is read, and answered on standard output without clearing
// the screen: --help with the usage text of the options and then what this
// build adds (the line, its variables and files), --version with the product
// line. The texts are Shift-JIS like every other; the console stream
// converts them for the terminal. The program then ends with exit code 0.
// --config and --check are taken out of the program's own arguments before
// they are copied, so that the file keeps its host path and the options
// after them keep their places.
#include "config/long_options.h"

#include <cstring>
#include <string>
#include <vector>

#include "config/options.h"
#include "platform/platform.h"
#include "text/sjis_literal.h"

const char* const build_usage_text[] = {
    "   ☆  This build\n"_sj,
    "\n",
    "    lbn [options] [LINE]      the options come before the line\n",
    "\n",
    "    LINE  demo                the simulated chat host inside lbn\n",
    "          serial:PATH         a serial device (speed: RS_SPEED or /s)\n",
    "          tcp:HOST:PORT       a raw TCP connection\n",
    "          telnet:HOST[:PORT]  telnet, port 23 unless given\n",
    "          none given: $LBN_LINE, else serial:/dev/ttyS0\n",
    "    /r         @ no line: the serial port is not set up\n",
    "    --help     @ this text\n",
    "    --version  @ the version\n",
    "    --config FILE   @ read FILE in place of the lbn.cfg searched for\n",
    "    --check [FILE]  @ read the configuration (FILE, else the one found),\n",
    "                      list each line not taken as written as FILE:LINE: why\n",
    "                      and end: exit 0 when there is none, else 1\n",
    "\n",
    "    LBN_LINE             the line when none is given\n",
    "    LBN_MACHINE          the machine played: dosv (default), dosv-english,\n",
    "                         pc98, pc98-hires, pc98-relocated\n",
    "    LBN_AMBIGUOUS_WIDTH  1 or 2: the columns the terminal draws ☆ or ─ in\n"_sj,
    "                         (asked from the terminal when not set)\n",
    "\n",
    "    lbn.cfg  --config FILE, else beside the program, else\n",
    "             $XDG_CONFIG_HOME/lbn/lbn.cfg\n",
    "             (~/.config/lbn/lbn.cfg); UTF-8 or Shift-JIS\n",
    "    log      in LOG_DIR or /e; else beside the program when lbn.cfg is\n",
    "             there, else in $XDG_STATE_HOME/lbn/ (~/.local/state/lbn/).\n",
    "             It keeps the bytes received: iconv -f CP932 -t UTF-8 FILE\n",
    "\n",
    "    More in lbn(1).\n",
    "",
};

const char* const version_line = "lbn  Lantern ☆ Birds Net companion Ver 0.60β1\n"_sj;

namespace {

void write_out(const char* const* lines) {
    std::string text;
    for (int i = 0; *lines[i] != '\0'; ++i) text += lines[i];
    platform::console_write(platform::Stream::out, text);
}

}  // namespace

int answer_long_option(int count, const char (*arguments)[ARGUMENT_SIZE]) {
    for (int i = 1; i < count; ++i) {
        if (std::strcmp(arguments[i], "--help") == 0) {
            write_out(usage_text);
            write_out(build_usage_text);
            return 1;
        }
        if (std::strcmp(arguments[i], "--version") == 0) {
            platform::console_write(platform::Stream::out, version_line);
            return 1;
        }
    }
    return 0;
}

ConfigChoice take_config_options(std::vector<char*>& arguments) {
    ConfigChoice choice;
    std::vector<char*> kept;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const char* arg = arguments[i];
        bool has_next = i + 1 < arguments.size();
        if (i > 0 && std::strcmp(arg, "--config") == 0) {
            if (has_next)
                choice.file = arguments[++i];
            else
                choice.file_missing = true;
        } else if (i > 0 && std::strcmp(arg, "--check") == 0) {
            choice.check = true;
            if (has_next && arguments[i + 1][0] != '-') choice.file = arguments[++i];
        } else {
            kept.push_back(arguments[i]);
        }
    }
    arguments = std::move(kept);
    return choice;
}
