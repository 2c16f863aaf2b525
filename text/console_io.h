// Colour sequences for the console and reading the keyboard through the
// console input (direct, without echo).
#pragma once

// Writes the colour sequence for 30..47 to the standard error stream; the
// backgrounds 41..46 are taken in the order blue, red, magenta, green, cyan,
// yellow. Other numbers write nothing.
void ansi_color(int n);

// A waiting key 0..255, or -1 at once when none is waiting.
int console_poll();

// Waits for a key and discards it (returns at once when input has ended).
void console_wait();
