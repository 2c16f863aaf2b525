// lbn-olt-host: the simulated OLT host as a server that several copies of lbn
// (or any raw TCP or telnet client) connect to. This file only reads the
// options; the sockets are the platform's (platform/olt_server.h).
//
// Exit codes: 0 after a signal ended the server or for --help, 1 when it
// cannot listen, 2 for a bad option or an address that is not loopback
// without --allow-remote.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/serve/olt_server.h"

namespace {

constexpr int EXIT_USAGE = 2;

void print_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: lbn-olt-host [--listen ADDR:PORT] [--allow-remote] [--seed N] [--quiet]\n"
                 "\n"
                 "Runs the simulated OLT chat host. Connect lbn to it with the line\n"
                 "tcp:ADDR:PORT or telnet:ADDR:PORT; every client is one user of the chat.\n"
                 "\n"
                 "  --listen ADDR:PORT  where to listen (default %s; [ADDR]:PORT for IPv6)\n"
                 "  --allow-remote      allow an address that is not loopback\n"
                 "  --seed N            the seed of the scripted members (default 1)\n"
                 "  --quiet             scripted members do nothing on their own\n"
                 "  --help              this text\n",
                 platform::OLT_SERVER_DEFAULT_LISTEN);
}

int usage_error(const char* what, const char* argument) {
    std::fprintf(stderr, "lbn-olt-host: %s: %s\n(see lbn-olt-host --help)\n", what, argument);
    return EXIT_USAGE;
}

// A decimal number 0..4294967295; false for anything else.
bool parse_seed(const char* text, uint32_t& seed) {
    if (!*text) return false;
    uint64_t value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*c - '0');
        if (value > UINT32_MAX) return false;
    }
    seed = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    platform::OltServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool has_value = i + 1 < argc;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            print_usage(stdout);
            return 0;
        } else if (std::strcmp(arg, "--listen") == 0) {
            if (!has_value) return usage_error("missing value", arg);
            options.listen = argv[++i];
        } else if (std::strcmp(arg, "--seed") == 0) {
            if (!has_value) return usage_error("missing value", arg);
            if (!parse_seed(argv[++i], options.host.seed)) return usage_error("not a seed", argv[i]);
        } else if (std::strcmp(arg, "--allow-remote") == 0) {
            options.allow_remote = true;
        } else if (std::strcmp(arg, "--quiet") == 0) {
            options.host.lively = false;
        } else {
            return usage_error("unknown option", arg);
        }
    }
    return platform::run_olt_server(options);
}
