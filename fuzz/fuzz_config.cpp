// Any bytes as lbn.cfg, then any arguments: reading must end in a normal
// return or a fatal-error exit with one of the program's exit codes, never a
// crash, a hang or an overflow.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/text_file.h"
#include "config/config_reader.h"
#include "config/options.h"
#include "config/settings.h"
#include "core/program.h"
#include "fuzz/run_fakes.h"
#include "tests/fakes.h"

namespace {

bool is_exit_code(int code) {
    switch (code) {
        case 0:
        case 3:
        case 9:
        case 10:
        case 251:
        case 255: return true;
        default: return false;
    }
}

void check(int code, const FakeMachine& machine) {
    if (code == -1) return;
    if (!is_exit_code(code)) std::abort();
    bool has_message = machine.console.err.find("ERROR: ") != std::string::npos;
    if (has_message != (code != 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunFakes fakes;  // the configuration needs no screen
    FakeMachine& machine = fakes.machine;
    FuzzedDataProvider in(data, size);
    int arguments = in.ConsumeIntegralInRange(0, MAX_ARGUMENTS - 1);
    std::strcpy(program_state.argument_table[0], "/opt/lbn/bin/lbn");
    for (int i = 1; i <= arguments; ++i) {
        std::string arg = in.ConsumeRandomLengthString(ARGUMENT_SIZE - 1);
        std::memcpy(program_state.argument_table[i], arg.c_str(), arg.size() + 1);
    }
    program_state.program_dir = "/opt/lbn/bin/";
    platform::TextFile file(platform::decode_text_file(in.ConsumeRemainingBytesAsString()));
    int code = exit_code_of([&] { read_config(file); });
    check(code, machine);
    if (code != -1) return 0;
    code = exit_code_of([&] { parse_options(arguments + 1, program_state.argument_table); });
    check(code, machine);
    return 0;
}
