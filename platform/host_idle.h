// What the host's idle wait watches besides the console: the line whose
// received bytes end the wait.
#pragma once

namespace platform {

class LineHardware;

// The line the idle wait wakes for; null for none (no line, or it closed).
void set_idle_line(LineHardware* line);
LineHardware* idle_line();

// Milliseconds until the wall clock's next second begins (1..1001).
int ms_to_next_second();

}  // namespace platform
