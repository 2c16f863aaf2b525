// Start-up and shutdown: bringing every subsystem into service in order, and
// taking them down again after the main loop.
#pragma once

// Runs the start-up steps; returns 1.
int startup();

// Runs the shutdown steps; returns 0.
int shutdown();
