// The commands of the clocks on the title bar: the next form of the clock
// shown beside the elapsed time (F6), and the elapsed time reset (SHIFT+F5).
#pragma once

// F6: off, the 24-hour wall clock, the 12-hour wall clock, the idle-cut
// countdown (only while an idle cut is set), off again; the wall clock and
// the countdown stand on the side the elapsed time leaves free. The title
// bar is to be repainted afterwards.
void next_clock_display();

// SHIFT+F5: asks, then sets the elapsed-time clock back to 0:00:00 and lets
// it go on counting; the start time stays.
void reset_elapsed();
