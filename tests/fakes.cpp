#include "tests/fakes.h"

#include "config/menu_items.h"
#include "config/settings.h"
#include "console/machine.h"
#include "core/program.h"

FakeMachine::FakeMachine()
    : previous_(platform::install({&clock, &console, &input, &process, &files, &screen})) {
    screen.bios = &screen_machine;
    reset_settings();
    reset_menu_items();
    reset_program_state();
    reset_screen_state();
}

FakeMachine::~FakeMachine() {
    reset_screen_state();
    reset_program_state();
    reset_menu_items();
    reset_settings();
    platform::install(previous_);
}
