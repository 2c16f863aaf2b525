// Received text fed through the receive pump, for the suites that need a
// line's bytes on the screen, in the log and in the line ring.
#pragma once

#include <string>

#include "tests/fake_serial_hardware.h"

// The bytes arrive on the line and the pump runs until it has taken them all
// (in a bounded number of steps, so a pump that stops taking cannot hang a
// test).
void receive_all(FakeSerialHardware& line, const std::string& bytes);
