// Waiting for texts from the host.
//
// Scripted steps wait until the host has sent a byte, a text, or the first of
// several texts, with a time limit, while the rest of the system keeps
// running: each pass examines at most one newly arrived byte of the serial
// receive ring and then runs one step of the receive pump. The waits never
// take bytes out of the ring; bytes that were there before a wait began are
// never matched.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

void set_wait_timeout(int seconds);

// The number of waits running now (they nest when a handler called by the
// pump waits in turn); 0 while none is.
int waits_in_progress();

// Waits for the byte c; returns c whether it came or the time ran out.
int wait_byte(uint8_t c);

// Waits for the text s; 1 when it arrived, 0 when the time ran out. A byte
// that breaks a partial match is not tried again as the text's first byte.
int wait_string(const char* s);

// Waits for the first of n texts to arrive; its number 1..n, or 0 when the
// time ran out. The trace of every examined byte goes to lbn_wait.log in
// debug mode.
int wait_strings(int n, const char* const* strings);

// The matcher behind wait_strings, fed one byte at a time.
class StringsMatcher {
public:
    StringsMatcher(int n, const char* const* strings) : n_(n), strings_(strings) {}
    // Examines the next byte; the number (1..n) of the text it completes, else 0.
    int feed(uint8_t b);
    // The candidate's number (1..n), 0 when none is in progress.
    int candidate() const { return candidate_ + 1; }
    // Characters of the candidate matched so far.
    int matched() const { return matched_; }

private:
    int start_with(uint8_t b);
    int carry_over(uint8_t b);
    int n_;
    const char* const* strings_;
    int candidate_ = -1;
    int matched_ = 0;
};

// Resets the engine to its state at load (tests).
void reset_string_wait();
