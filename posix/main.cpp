// lbn: a terminal assistant for the OLT chat.
#include "core/program.h"
#include "platform/platform.h"
#include "posix/host_platform.h"

// The host's machine is installed first. The end goes through the platform,
// so that the end-of-program actions run and the terminal is put back on the
// normal way out as on every other.
int main(int argc, char** argv) {
    platform::install(platform::host());
    platform::exit_program(program_entry(argc, argv));
}
