// The row of the title bar and the clocks.
#pragma once

#include <cstdint>

// Normally 0; the settings menu moves it while it is open.
extern int16_t status_row;
