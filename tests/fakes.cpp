#include "tests/fakes.h"

#include "config/menu_items.h"
#include "config/settings.h"
#include "core/program.h"

FakeMachine::FakeMachine() : previous_(platform::install({&clock, &console, &input, &process, &files, &screen})) {
    reset_settings();
    reset_menu_items();
    reset_program_state();
}

FakeMachine::~FakeMachine() {
    reset_program_state();
    reset_menu_items();
    reset_settings();
    platform::install(previous_);
}
