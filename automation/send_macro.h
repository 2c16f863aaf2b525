// Send macros: a short text that drives the line unattended. Plain bytes
// are sent, "!" sends a break, a run of "*" waits that many seconds, and a
// bracketed text waits (at most 30 seconds) until the host has sent it; a
// backslash sends the next special byte as it is, "\r" sends CR and "\En" or
// "\Ef" switches the local echo of sent bytes on or off. The user stops a
// run with ESC, which is looked for before every element.
#pragma once

#include <cstddef>

// The longest text a bracketed wait waits for; a longer one is cut to its
// first characters that fit.
inline constexpr std::size_t MACRO_WAIT_TEXT_MAX = 256;

// Runs the macro (NUL-terminated; it is not changed): 1 when its end was
// reached, 0 when the user pressed ESC. What was sent stays sent. In debug
// mode every element is shown on the title bar and waits for a key.
int run_macro(const char* macro);
