// lbn: a terminal assistant for the OLT chat.
#include "core/program.h"
#include "platform/platform.h"

// The end goes through the platform, so that the end-of-program actions run
// and the terminal is put back on the normal way out as on every other.
int main(int argc, char** argv) { platform::exit_program(program_entry(argc, argv)); }
