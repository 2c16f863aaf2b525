// Waiting for texts from the host.
//
// Scripted steps wait until the host has sent a byte, a text, or the first of
// several texts, with a time limit, while the rest of the system keeps
// running: each pass examines at most one newly arrived byte of the serial
// receive ring and then runs one step of the receive pump. The waits never
// take bytes out of the ring. A wait on its own never matches bytes that were
// there before it began; a wait for the host's answer to a send starts from
// a mark taken before the send began, so an answer that arrives while the
// bytes are still going out (or before the wait is called) is seen. The
// caller takes the mark, sends, and waits from it; send_and_wait_string does
// all three for a text sent at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

void set_wait_timeout(int seconds);

// Where a wait that follows a send starts its scan: the ring head as it was
// before the send began.
struct ReplyMark {
    uint16_t scan;  // the slot before the head: the first byte examined is the one after it
};

// Marks the ring head now, before a send.
ReplyMark mark_reply();

// The number of waits running now (they nest when a handler called by the
// pump waits in turn); 0 while none is.
int waits_in_progress();

// Waits for the byte c; returns c whether it came or the time ran out.
// With a mark, every byte that arrived since the mark is examined.
int wait_byte(uint8_t c);
int wait_byte(const ReplyMark& from, uint8_t c);

// Waits for the text s; 1 when it arrived, 0 when the time ran out. A byte
// that breaks a partial match is not tried again as the text's first byte.
int wait_string(const char* s);
int wait_string(const ReplyMark& from, const char* s);

// Waits for the first of n texts to arrive; its number 1..n, or 0 when the
// time ran out. The trace of every examined byte goes to lbn_wait.log in
// debug mode.
int wait_strings(int n, const char* const* strings);
int wait_strings(const ReplyMark& from, int n, const char* const* strings);

// Marks, sends the text (with local echo when echo is 1, whose bytes are then
// examined too) and waits for s from the mark: 1 when it arrived, else 0.
int send_and_wait_string(const char* text, int echo, const char* s);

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
