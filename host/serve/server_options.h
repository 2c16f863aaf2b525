// The command line of lbn-olt-host: its options to OltServerOptions, and the
// answers that end it at once, as lbn gives them: --help and --version write
// to standard output and end with 0; a bad option or value is named on
// standard error, followed by the usage, and ends with 2.
#pragma once

#include <string>

#include "host/serve/olt_server.h"

namespace platform {

inline constexpr int OLT_HOST_EXIT_USAGE = 2;

// What the command line asks for: to serve with `options`, or to end at once
// with `exit_code` after writing `out` to standard output and `err` to
// standard error.
struct ServerCommand {
    bool serve = false;
    OltServerOptions options;
    int exit_code = 0;
    std::string out;
    std::string err;
};

ServerCommand parse_server_command(int argc, const char* const* argv);

}  // namespace platform
