// Start-up and shutdown: bringing every subsystem into service in order, and
// taking them down again after the main loop.
#pragma once

#include <cstdint>

// The date and time at the end of start-up.
struct StartTime {
    int16_t year, month, day, hour, minute, second;
};
extern StartTime start_time;

// Runs the start-up steps; returns 1.
int startup();

// Runs the shutdown steps; returns 0.
int shutdown();

// Draws the title bar (on status_row) and the bottom bar again.
void redraw_bars();
