// The fakes for fuzz targets that keep one set for the whole process: built
// once, and put back as a new FakeMachine has them when each run ends. A run
// thus starts from a program just loaded and frees within itself what it
// allocated (libFuzzer takes a run that frees less than it allocates for a
// possible leak and runs the input again). The fakes' own played machine
// stays unused by these targets: they bring the screen they play, or need
// none.
#pragma once

#include "tests/fakes.h"

class RunFakes {
public:
    RunFakes() : machine(process_fakes()) {}
    ~RunFakes() { machine.reset(); }
    RunFakes(const RunFakes&) = delete;
    RunFakes& operator=(const RunFakes&) = delete;

    FakeMachine& machine;

private:
    static FakeMachine& process_fakes() {
        static FakeMachine fakes;
        return fakes;
    }
};
