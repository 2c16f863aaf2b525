// lbn: a terminal assistant for the OLT chat.
#include "core/program.h"

int main(int argc, char** argv) { return program_entry(argc, argv); }
