// lbn-olt-host: the simulated OLT host as a server that several copies of lbn
// (or any raw TCP or telnet client) connect to. This file only hands the
// command line to server_options.h and the server to olt_server.h.
//
// Exit codes: 0 after a signal ended the server or for --help and
// --version, 1 when it cannot listen, 2 for a bad option or value or an
// address that is not loopback without --allow-remote.
#include <cstdio>

#include "host/serve/olt_server.h"
#include "host/serve/server_options.h"

int main(int argc, char** argv) {
    platform::ServerCommand command = platform::parse_server_command(argc, argv);
    if (!command.serve) {
        std::fputs(command.out.c_str(), stdout);
        std::fputs(command.err.c_str(), stderr);
        return command.exit_code;
    }
    return platform::run_olt_server(command.options);
}
