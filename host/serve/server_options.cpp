// lbn-olt-host's options, read in order (a later one wins); every value is
// checked here, the listening address's form included, so that a bad one is
// a usage error before anything is opened.
#include "host/serve/server_options.h"

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Walks the command line once and turns it into a ServerCommand. Flags and --listen are matched by
// name in the loop, while numeric options go through a table whose rows give the range, the error
// text and the function that stores the value. The first --help, --version or error ends the walk
// with a fresh command that does not serve, so options read before it are dropped. Nothing is
// printed here; the text is left in the command for the caller to write.
constexpr char VERSION_LINE[] = "lbn-olt-host  the simulated OLT host of lbn Ver 0.60β1\n";
// Comes to 604800, a number the error texts below spell out by hand, so both must change together.
constexpr uint64_t MAX_SECONDS = 7 * 24 * 3600;  // a week: far beyond any limit worth setting

// The usage text.
std::string usage() {
    // Starting from a std::string lets + join the pieces. The ranges and the other defaults are
    // plain text, to be kept in step with the table and OltServerOptions.
    return std::string(
               "usage: lbn-olt-host [--listen ADDR:PORT] [--allow-remote] [--seed N] [--quiet]\n"
               "                    [--clients N] [--first-line S] [--idle S] [--stall S]\n"
               "                    [--rate N] [--time-scale N]\n"
               "       lbn-olt-host --help | --version\n"
               "\n"
               "Runs the simulated OLT chat host. Connect lbn to it with the line\n"
               "tcp:ADDR:PORT or telnet:ADDR:PORT; every client is one user of the chat.\n"
               "\n"
               "  --listen ADDR:PORT  where to listen (default ") +
           OLT_SERVER_DEFAULT_LISTEN +
           "; [ADDR]:PORT for IPv6)\n"
           "  --allow-remote      allow an address that is not loopback\n"
           "  --seed N            the seed of the scripted members (default 1)\n"
           "  --quiet             scripted members do nothing on their own\n"
           "  --clients N         clients at most, 1 to 100 (default 64)\n"
           "  --first-line S      seconds a client has for its first line (default 60)\n"
           "  --idle S            seconds a client may send nothing (default 3600; 0 never)\n"
           "  --stall S           seconds a client may read nothing of its output (default 60)\n"
           "  --rate N            lines a second one client may send, 1 to 1000 (default 10)\n"
           "  --time-scale N      the room's clock runs N times as fast, 1 to 1000 (default 1)\n"
           "  --help              this text\n"
           "  --version           the version\n";
}

// A decimal number from low to high; false for anything else.
bool parse_number(const char* text, uint64_t low, uint64_t high, uint64_t& number) {
    // Without this an empty value would pass as 0 wherever the range starts at 0, as for --seed.
    if (!*text) return false;
    uint64_t value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*c - '0');
        // Checked after each digit so that value cannot wrap however long the text is: for --rate,
        // "1001" goes 1, 10, 100, 1001 and fails on the last digit.
        if (value > high) return false;
    }
    // The low bound has to wait for the last digit: "05" for --clients passes through 0 before it
    // becomes 5.
    if (value < low) return false;
    number = value;
    return true;
}

// A usage error: what is wrong, then the usage.
ServerCommand usage_error(const char* what, const char* argument) {
    // `serve` keeps its default of false. The argument named is the option itself when it is
    // unknown or lacks a value, otherwise the rejected value.
    ServerCommand command;
    command.exit_code = OLT_HOST_EXIT_USAGE;
    command.err = std::string("lbn-olt-host: ") + what + ": " + argument + "\n\n" + usage();
    return command;
}

// The numeric options: name, range, and where the value goes (seconds are
// kept as milliseconds).
struct NumberOption {
    const char* name;
    // Both bounds are inclusive.
    uint64_t low, high;
    const char* error;
    // Called only after the range check, which is why the seed's cast to 32 bits loses nothing.
    void (*store)(OltServerOptions&, uint64_t);
};

const NumberOption NUMBER_OPTIONS[] = {
    {"--seed", 0, UINT32_MAX, "not a seed (0 to 4294967295)",
     [](OltServerOptions& o, uint64_t v) { o.host.seed = static_cast<uint32_t>(v); }},
    {"--clients", 1, OLT_SERVER_MAX_CLIENTS, "not a number of clients (1 to 100)",
     [](OltServerOptions& o, uint64_t v) { o.max_clients = static_cast<int>(v); }},
    {"--first-line", 1, MAX_SECONDS, "not a number of seconds (1 to 604800)",
     [](OltServerOptions& o, uint64_t v) { o.first_line_ms = static_cast<olt::Millis>(v) * 1000; }},
    {"--idle", 0, MAX_SECONDS, "not a number of seconds (0 to 604800)",
     [](OltServerOptions& o, uint64_t v) { o.idle_ms = static_cast<olt::Millis>(v) * 1000; }},
    {"--stall", 1, MAX_SECONDS, "not a number of seconds (1 to 604800)",
     [](OltServerOptions& o, uint64_t v) { o.stall_ms = static_cast<olt::Millis>(v) * 1000; }},
    {"--rate", 1, 1000, "not a rate (1 to 1000 lines a second)",
     [](OltServerOptions& o, uint64_t v) { o.lines_per_second = static_cast<int>(v); }},
    {"--time-scale", 1, 1000, "not a time scale (1 to 1000)",
     [](OltServerOptions& o, uint64_t v) { o.time_scale = static_cast<int>(v); }},
};

}  // namespace

ServerCommand parse_server_command(int argc, const char* const* argv) {
    ServerCommand command;
    command.serve = true;
    OltServerOptions& options = command.options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Tells only that another argument follows: in "--rate --quiet" the second word is taken
        // as the rate and rejected.
        bool has_value = i + 1 < argc;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            ServerCommand help;
            help.out = usage();
            return help;
        } else if (std::strcmp(arg, "--version") == 0) {
            ServerCommand version;
            version.out = VERSION_LINE;
            return version;
        } else if (std::strcmp(arg, "--allow-remote") == 0) {
            // Only recorded here, so it may stand before or after --listen.
            options.allow_remote = true;
            continue;
        } else if (std::strcmp(arg, "--quiet") == 0) {
            options.host.lively = false;
            continue;
        } else if (std::strcmp(arg, "--listen") == 0) {
            if (!has_value) return usage_error("missing value", arg);
            options.listen = argv[++i];
            // Needed only for the check of the form; the options keep the address as one text.
            std::string host, port;
            if (!split_listen_address(options.listen, host, port))
                return usage_error("not ADDR:PORT (port 0 to 65535)", argv[i]);
            continue;
        }
        // Reached only by arguments that no branch above took, since each of those continues or
        // returns.
        const NumberOption* option = nullptr;
        for (const NumberOption& o : NUMBER_OPTIONS)
            if (std::strcmp(arg, o.name) == 0) option = &o;
        if (!option) return usage_error("unknown option", arg);
        if (!has_value) return usage_error("missing value", arg);
        uint64_t value;
        // Stepping i here keeps the value from being read as an option next time round, and makes
        // argv[i] below the value.
        if (!parse_number(argv[++i], option->low, option->high, value))
            return usage_error(option->error, argv[i]);
        option->store(options, value);
    }
    return command;
}

}  // namespace platform
