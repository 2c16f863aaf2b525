// The data structures of the receive processing: the line ring and its
// completion steps, the watcher lists and their walks while handlers change
// them, and the second timers with their ticks, dispatch, waits, pause and
// the fast-mode tick (a fake interval timer, and the host's on its thread).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "platform/interval_timer.h"
#include "posix/host_interval_timer.h"
#include "posix/host_platform.h"
#include "receive/line_ring.h"
#include "receive/timers.h"
#include "receive/watchers.h"
#include "tests/fakes.h"

namespace {

// The watchers and expiry handlers of these tests are plain functions that cannot hold state of
// their own, so they report through these file-scope variables. The fixture empties them before
// and after each test.
std::string calls;                      // the letters of the watchers called, in order
std::function<void(char)> during_call;  // what a watcher does after it is logged
std::vector<int> expired;               // the slots expiry handlers were called with, in order

// A program just loaded, with the three structures empty.
class ReceiveFixture : public ::testing::Test {
protected:
    // The machine member is built before this body runs and destroyed after the destructor's body,
    // so both resets take place while the fake machine is still there. Resetting at both ends
    // keeps nodes, watchers and slots of one test out of the next.
    ReceiveFixture() { reset_all(); }
    ~ReceiveFixture() override { reset_all(); }
    static void reset_all() {
        reset_timers();
        reset_watchers();
        reset_line_ring();
        calls.clear();
        during_call = nullptr;
        expired.clear();
    }
    FakeMachine machine;
};

// ---------------------------------------------------------------- line ring

using LineRing = ReceiveFixture;

// Completes a line the way the pump does around its line watchers.
void complete_line(const std::string& text) {
    // The order is the pump's: the copy goes into the node at back_top, back_top moves on, and
    // only then is the node it landed on emptied if it held an old line. The text, with its
    // terminator, has to fit in line_buf.
    std::strcpy(line_store.line_buf, text.c_str());
    line_store.line_len = static_cast<int16_t>(text.size());
    store_line_copy();
    advance_back_top();
    wrap_back_top();
    line_store.line_len = 0;
}

// The texts of `count` nodes from back_tail on: "-" for null, "@" for line_buf.
std::vector<std::string> texts_from_tail(int count) {
    std::vector<std::string> texts;
    LineNode* node = line_store.back_tail;
    for (int i = 0; i < count; ++i, node = node->next) {
        // The comparison with line_buf is one of addresses, not of text: "@" means that the node
        // points at the shared buffer itself, not at a copy that happens to read the same. Null is
        // tested first because a string cannot be built from it.
        texts.push_back(!node->text ? "-" : node->text == line_store.line_buf ? "@" : node->text);
    }
    return texts;
}

// The node count of the ring, checking the links both ways.
int ring_size() {
    // Needs a built ring, since back_top is followed at once. The loop tests at its end because it
    // starts on the node it stops at, so a single node linked to itself counts as 1. The bound of
    // 1000 ends the walk when broken links never lead back.
    int n = 0;
    LineNode* node = line_store.back_top;
    do {
        EXPECT_EQ(node->next->prev, node);
        node = node->next;
        ++n;
    } while (node != line_store.back_top && n < 1000);
    return n;
}

// Counts of -1, 0 and 1 all give one node linked to itself. Advancing then lands on the same node,
// so each completed line wraps at once: the copy is freed, the node points at line_buf again and
// line_buf is emptied. Two rounds show that the second line finds the same state as the first.
TEST_F(LineRing, BelowTwoNodesTheOneNodeShowsLineBuf) {
    for (int count : {-1, 0, 1}) {
        SCOPED_TRACE(count);
        build_line_ring(count);
        LineNode* node = line_store.back_top;
        EXPECT_EQ(ring_size(), 1);
        EXPECT_EQ(line_store.back_tail, node);
        for (int line = 1; line <= 2; ++line) {
            std::strcpy(line_store.line_buf, "abc\r\n");
            store_line_copy();
            ASSERT_NE(node->text, nullptr);
            EXPECT_NE(node->text, line_store.line_buf);  // the watchers see a copy in the node
            EXPECT_STREQ(node->text, "abc\r\n");
            advance_back_top();
            wrap_back_top();  // the copy is freed: LeakSanitizer would see it otherwise
            EXPECT_EQ(line_store.back_top, node);
            EXPECT_EQ(line_store.back_tail, node);
            EXPECT_EQ(node->text, line_store.line_buf);
            EXPECT_STREQ(line_store.line_buf, "");
            // The count grows by one with each completed line and outlives the wrap that frees the
            // line's text.
            EXPECT_EQ(node->fill_count, line);
        }
    }
}

struct RingCase {
    int nodes;
    int lines;
    std::vector<std::string> from_tail;  // the texts, oldest first
    int top_after_tail;                  // line_store.back_top's distance from line_store.back_tail
};

// A ring of n nodes keeps at most n - 1 completed lines, because one node is the current line.
// With 3 nodes and 5 lines, the third, fourth and fifth completions land on a used node and free
// line1, line2 and line3. That leaves line4, line5 and the node showing line_buf. Before the first
// wrap the current node has no text at all, hence "-" in the first two cases.
TEST_F(LineRing, HoldsTheLastLinesBesidesTheCurrentOne) {
    const RingCase cases[] = {
        {3, 0, {"-", "-", "-"}, 0},
        {3, 2, {"line1\r\n", "line2\r\n", "-"}, 2},
        {3, 3, {"line2\r\n", "line3\r\n", "@"}, 2},
        {3, 5, {"line4\r\n", "line5\r\n", "@"}, 2},
        {2, 3, {"line3\r\n", "@"}, 1},
        {4, 9, {"line7\r\n", "line8\r\n", "line9\r\n", "@"}, 3},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nodes << " nodes, " << c.lines << " lines");
        build_line_ring(c.nodes);
        LineNode* first = line_store.back_top;
        for (int i = 1; i <= c.lines; ++i) complete_line("line" + std::to_string(i) + "\r\n");
        EXPECT_EQ(ring_size(), c.nodes);
        EXPECT_EQ(texts_from_tail(c.nodes), c.from_tail);
        LineNode* top = line_store.back_tail;
        for (int i = 0; i < c.top_after_tail; ++i) top = top->next;
        EXPECT_EQ(line_store.back_top, top);
        // Each completion counts on exactly one node, so the sum over the ring is the number of
        // lines, however often the ring has wrapped: 9 lines in 4 nodes still add up to 9.
        int filled = 0;
        LineNode* node = first;
        for (int i = 0; i < c.nodes; ++i, node = node->next) filled += node->fill_count;
        EXPECT_EQ(filled, c.lines);
    }
}

// An allocator that always fails. Passing nullptr to set_line_allocator brings the working one
// back, as the storing of line3 below shows.
char* no_memory(std::size_t) { return nullptr; }

// A failed copy costs the text of that line and nothing else: the node is left empty and the ring
// still moves on. So line2 shows as "-" between its neighbours, and every later line lands where
// it would have landed anyway.
TEST_F(LineRing, ACopyThatCannotBeAllocatedIsDropped) {
    build_line_ring(3);
    complete_line("line1\r\n");
    set_line_allocator(no_memory);
    complete_line("line2\r\n");
    set_line_allocator(nullptr);
    complete_line("line3\r\n");  // wraps: line1 freed, the node shows line_store.line_buf
    EXPECT_EQ(texts_from_tail(3), (std::vector<std::string>{"-", "line3\r\n", "@"}));
    EXPECT_EQ(line_store.back_tail->fill_count, 1);  // the dropped line still moved the ring on

    set_line_allocator(no_memory);
    std::strcpy(line_store.line_buf, "line4\r\n");
    LineNode* node = line_store.back_top;
    store_line_copy();  // the node showed line_store.line_buf: now it is empty, line_store.line_buf untouched
    EXPECT_EQ(node->text, nullptr);
    EXPECT_STREQ(line_store.line_buf, "line4\r\n");
    advance_back_top();
    wrap_back_top();  // the next node is empty: no wrap
    // The tail has moved on although nothing was wrapped. Reading therefore starts at line3,
    // followed by the node whose copy failed and then the new current node, which was empty
    // already.
    EXPECT_EQ(texts_from_tail(3), (std::vector<std::string>{"line3\r\n", "-", "-"}));
}

// Two stores with no advance between them go to the same node, so the second has to free the first
// one's copy. The comparison shows only that the text was replaced; the lost copy itself would
// show up under a leak checker.
TEST_F(LineRing, AnInterruptingCompletionReplacesTheCopyWithoutLeaking) {
    build_line_ring(3);
    std::strcpy(line_store.line_buf, "outer\r\n");
    store_line_copy();
    std::strcpy(line_store.line_buf, "inner\r\n");  // a watcher re-entered the pump, which completed a line
    store_line_copy();
    EXPECT_STREQ(line_store.back_top->text, "inner\r\n");
}

// After the reset there is no node at all, so each step has to return before it follows back_top.
// The received text in line_buf must also survive, since no copy of it was made.
TEST_F(LineRing, WithoutARingTheStepsDoNothing) {
    std::strcpy(line_store.line_buf, "early\r\n");
    store_line_copy();
    advance_back_top();
    wrap_back_top();
    EXPECT_EQ(line_store.back_top, nullptr);
    EXPECT_EQ(line_store.back_tail, nullptr);
    EXPECT_STREQ(line_store.line_buf, "early\r\n");
}

// Nothing is carried over from the old ring: the lines a and b are gone, and both nodes of the new
// one start without text.
TEST_F(LineRing, BuildingAgainFreesTheOldRing) {
    build_line_ring(4);
    complete_line("a\r\n");
    complete_line("b\r\n");
    build_line_ring(2);
    EXPECT_EQ(ring_size(), 2);
    EXPECT_EQ(texts_from_tail(2), (std::vector<std::string>{"-", "-"}));
}

// ----------------------------------------------------------------- watchers

using Watchers = ReceiveFixture;

// Each letter makes a separate function with its own address, which is what lets remove_watcher
// tell the handlers apart. The letter is logged before the action runs, so calls made by a nested
// walk appear after the letter of the handler that started it.
template <char C>
void record(char*) {
    calls += C;
    if (during_call) during_call(C);
}

const WatchHandler a = record<'a'>, b = record<'b'>, c = record<'c'>, d = record<'d'>;

WatchHandler handler_of(char letter) {
    switch (letter) {
        case 'a': return a;
        case 'b': return b;
        case 'c': return c;
        // Any letter other than a, b or c gives d, so a mistyped letter in a table is not
        // reported.
        default: return d;
    }
}

void register_all(int kind, const std::string& letters) {
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
    // the watchers registered so far. GoogleTest also allows ASSERT only in functions returning
    // void, which is why this returns nothing.
    for (char l : letters) ASSERT_EQ(register_watcher(kind, handler_of(l)), 1);
}

// The list as letters, checking its links both ways.
std::string list_of(int kind) {
    // To be used between walks: a node marked as removed must have left the list by then. As prev
    // starts out null, the first step also checks that the head has no predecessor.
    std::string letters;
    LineWatcher* prev = nullptr;
    for (LineWatcher* w = watcher_lists[kind]; w; prev = w, w = w->next) {
        EXPECT_EQ(w->prev, prev);
        EXPECT_FALSE(w->removed);
        letters += w->handler == a ? 'a' : w->handler == b ? 'b' : w->handler == c ? 'c' : 'd';
    }
    return letters;
}

// The letters one walk of the list calls.
std::string walk(int kind) {
    // Clears the log first, so the result holds one outer walk. A handler that walks again has to
    // use call_watchers directly, because walk would wipe the letters the outer walk has logged so
    // far.
    calls.clear();
    call_watchers(kind, line_store.line_buf);
    return calls;
}

char* seen_line = nullptr;
void remember_line(char* line) { seen_line = line; }

TEST_F(Watchers, EachKindIsItsOwnListInRegistrationOrder) {
    register_all(WATCH_LINE, "abc");
    register_all(WATCH_CHAR, "ba");
    register_all(WATCH_TICK, "cc");  // the same handler twice is called twice
    EXPECT_EQ(walk(WATCH_LINE), "abc");
    EXPECT_EQ(walk(WATCH_CHAR), "ba");
    EXPECT_EQ(walk(WATCH_TICK), "cc");
    // A kind that has no list calls nothing.
    EXPECT_EQ(walk(7), "");

    // Checks that the argument reaches the handler as the same pointer, first null and then
    // line_buf. The two c entries registered above are still in the list and are called before it.
    register_watcher(WATCH_TICK, remember_line);
    call_watchers(WATCH_TICK, nullptr);
    EXPECT_EQ(seen_line, nullptr);
    call_watchers(WATCH_TICK, line_store.line_buf);
    EXPECT_EQ(seen_line, line_store.line_buf);
}

struct RemoveCase {
    std::string list;
    char remove;
    int result;
    std::string after;
};

// Both lists get the same letters but only the line list is changed, so the character list shows
// that a removal stays within its kind. A removal that finds no match returns 0 and leaves the
// list as it was.
TEST_F(Watchers, RemoveTakesTheFirstMatchAndRelinks) {
    const RemoveCase cases[] = {
        {"abc", 'a', 1, "bc"},  // the successor becomes the head
        {"a", 'a', 1, ""},      // the list is empty
        {"aba", 'a', 1, "ba"},  // the first match only
        {"abc", 'b', 1, "ac"}, {"abc", 'c', 1, "ab"}, {"ab", 'c', 0, "ab"}, {"", 'a', 0, ""},
    };
    for (const RemoveCase& rc : cases) {
        SCOPED_TRACE(rc.list + " - " + rc.remove);
        reset_watchers();
        register_all(WATCH_LINE, rc.list);
        register_all(WATCH_CHAR, rc.list);
        EXPECT_EQ(remove_watcher(WATCH_LINE, handler_of(rc.remove)), rc.result);
        EXPECT_EQ(list_of(WATCH_LINE), rc.after);
        EXPECT_EQ(list_of(WATCH_CHAR), rc.list);
        EXPECT_EQ(walk(WATCH_LINE), rc.after);
        // An emptied list must have a null head, not merely a walk that calls nobody.
        EXPECT_EQ(watcher_lists[WATCH_LINE] == nullptr, rc.after.empty());
    }
}

TEST_F(Watchers, InvalidKindOrNullHandlerIsRefused) {
    register_all(WATCH_LINE, "a");
    const struct {
        int kind;
        WatchHandler handler;
    } cases[] = {{-1, a}, {3, a}, {WATCH_LINE, nullptr}, {WATCH_TICK, a}};
    for (const auto& k : cases) {
        // The last case has a valid kind and handler, so registering it would succeed. It is there
        // only for the removal of a handler that was never registered, which must return 0.
        if (k.kind != WATCH_TICK) {
            EXPECT_EQ(register_watcher(k.kind, k.handler), 0);
        }
        EXPECT_EQ(remove_watcher(k.kind, k.handler), 0);
    }
    EXPECT_EQ(list_of(WATCH_LINE), "a");
    EXPECT_EQ(list_of(WATCH_TICK), "");
    EXPECT_EQ(list_of(WATCH_CHAR), "");
}

// One change made in the middle of a walk. The first string is what that walk calls in total,
// nested calls included; the second is both the list left afterwards and what the next walk calls.
struct WalkCase {
    const char* name;
    std::string list;
    std::function<void(char)> action;  // run by every handler after it is logged
    std::string first_walk;
    std::string second_walk;
};

// An action that runs once, when the handler `who` is called.
std::function<void(char)> once_at(char who, std::function<void()> f) {
    // The flag is shared because the action is copied from the table into during_call, and all the
    // copies must agree that it has run.
    auto done = std::make_shared<bool>(false);
    return [=](char called) {
        // The flag is set before f runs, not after it: f may walk the list again and so call the
        // same handler, which would otherwise start f again without end.
        if (called != who || *done) return;
        *done = true;
        f();
    };
}

// Two rules decide the expected strings. A watcher removed before the walk reaches it is skipped,
// even when it is the next one in line. A watcher registered during the walk waits for the next
// walk, even when the list was emptied meanwhile or the handler was registered before. So when a
// removes and registers itself, this walk calls "abc" and the next one "bca".
TEST_F(Watchers, HandlersMayChangeTheListsDuringAWalk) {
    auto remove = [](char l) { remove_watcher(WATCH_LINE, handler_of(l)); };
    auto add = [](char l) { register_watcher(WATCH_LINE, handler_of(l)); };
    const WalkCase cases[] = {
        {"removes itself", "abc", once_at('a', [=] { remove('a'); }), "abc", "bc"},
        {"removes the next", "abc", once_at('a', [=] { remove('b'); }), "ac", "ac"},
        {"removes the one before", "abc", once_at('b', [=] { remove('a'); }), "abc", "bc"},
        {"removes itself and the next", "abc",
         once_at('a',
                 [=] {
                     remove('a');
                     remove('b');
                 }),
         "ac", "c"},
        {"removes the last", "abc", once_at('b', [=] { remove('c'); }), "ab", "ab"},
        {"registers one", "abc", once_at('a', [=] { add('d'); }), "abc", "abcd"},
        {"empties the list and registers one", "abc",
         once_at('b',
                 [=] {
                     remove('a');
                     remove('b');
                     remove('c');
                     add('d');
                 }),
         "ab", "d"},
        {"removes and registers itself", "abc",
         once_at('a',
                 [=] {
                     remove('a');
                     add('a');
                 }),
         "abc", "bca"},
        // a re-enters the pump: the nested walk calls a (which does nothing more), b, c
        {"walks again inside", "abc", once_at('a', [] { call_watchers(WATCH_LINE, line_store.line_buf); }),
         "aabcbc", "abc"},
        // ... and b removes itself in the nested walk: the outer walk skips it too
        {"removes itself in a nested walk", "abc",
         [depth = std::make_shared<int>(0), done = std::make_shared<bool>(false)](char who) {
             // Only the first call of a starts the nested walk, and a depth of 1 marks the calls
             // made inside it. The outer walk logs a, the nested one a, b and c, and the outer one
             // resumes with c alone because b has been removed: "aabcc".
             if (who == 'a' && !*done) {
                 *done = true;
                 ++*depth;
                 call_watchers(WATCH_LINE, line_store.line_buf);
                 --*depth;
             }
             if (who == 'b' && *depth == 1) remove_watcher(WATCH_LINE, b);
         },
         "aabcc", "ac"},
    };
    for (const WalkCase& wc : cases) {
        SCOPED_TRACE(wc.name);
        reset_watchers();
        register_all(WATCH_LINE, wc.list);
        during_call = wc.action;
        EXPECT_EQ(walk(WATCH_LINE), wc.first_walk);
        // Checked before the second walk, so the removed nodes must already be gone when the first
        // walk has returned and not be left for the next one to clear.
        EXPECT_EQ(list_of(WATCH_LINE), wc.second_walk);
        EXPECT_EQ(walk(WATCH_LINE), wc.second_walk);
        during_call = nullptr;
    }
}

// ------------------------------------------------------------------- timers

using Timers = ReceiveFixture;

// Keeps every call, not just the last, because a handler can be called twice for one expiry and
// the tests count on seeing both.
void note_expiry(int slot) { expired.push_back(slot); }

void take_all(const std::vector<int>& slots) {
    for (int s : slots) ASSERT_EQ(take_timer(s), s);
}

struct TakeCase {
    std::vector<int> taken;
    int request;
    int result;
};

// A request of -1 takes the lowest free slot: with 0 and 2 taken it gives 1. Any other number asks
// for exactly that slot and fails with -1 when it is taken or outside 0 to 10; no other slot is
// given in its place.
TEST_F(Timers, TakeTimerGivesTheSlotAskedForOrTheLowestFree) {
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const TakeCase cases[] = {
        {{}, 10, 10},  {{3}, 3, -1}, {{0, 1}, -1, 2}, {{0, 2}, -1, 1},
        {all, -1, -1}, {{}, 11, -1}, {{}, -2, -1},
    };
    for (const TakeCase& tc : cases) {
        SCOPED_TRACE(testing::Message() << "request " << tc.request << " with " << tc.taken.size());
        reset_timers();
        take_all(tc.taken);
        EXPECT_EQ(take_timer(tc.request), tc.result);
        // The count goes up only on success. With 0 and 1 taken, a request of -1 makes it 3, while
        // a refused request leaves it alone.
        int16_t expected = static_cast<int16_t>(tc.taken.size() + (tc.result >= 0 ? 1 : 0));
        EXPECT_EQ(timer_state.active_timers, expected);
        if (tc.result < 0) continue;
        TimerSlot& t = *timer_state.timer_slots[tc.result];
        // A fresh slot is all zeroes, which makes it a countdown with no time left: unless its
        // fields are set, the next tick runs it out. Several tests below rely on this.
        EXPECT_EQ(
            t.hours + t.minutes + t.seconds + t.tenths + t.counts_up + t.changed + t.state + t.fire_in_tick,
            0);
        EXPECT_EQ(t.on_expiry.load(), nullptr);
    }
}

// Releasing an empty slot or a number out of range must not lower the count. Four calls are made
// here but only the first releases something, so the count goes from 2 to 1.
TEST_F(Timers, ReleaseEmptiesTheSlotAndCountsDown) {
    take_all({0, 4});
    release_timer(4);
    release_timer(4);  // already empty
    release_timer(11);
    release_timer(-1);
    EXPECT_EQ(timer_state.timer_slots[4], nullptr);
    EXPECT_NE(timer_state.timer_slots[0], nullptr);
    EXPECT_EQ(timer_state.active_timers, 1);
    EXPECT_EQ(take_timer(-1), 1);
}

struct TimeCase {
    long seconds;
    int hours, minutes, secs;
};

// A countdown of n seconds reaches 0:00:00 on tick n and is still running there; tick n + 1 runs
// it out. So 10 seconds take 11 ticks and 0 seconds take one.
TEST_F(Timers, CountdownStartsAtItsTimeAndRunsOutAfterNPlusOneTicks) {
    const TimeCase cases[] = {{10, 0, 0, 10}, {0, 0, 0, 0},    {1, 0, 0, 1},
                              {61, 0, 1, 1},  {3600, 1, 0, 0}, {3661, 1, 1, 1}};
    for (const TimeCase& tc : cases) {
        SCOPED_TRACE(tc.seconds);
        reset_timers();
        expired.clear();
        take_all({0, 1});
        // The result 1 means success and is not the slot. With 0 and 1 taken the countdown gets
        // slot 2, and that is the number its handler is called with.
        ASSERT_EQ(start_countdown(-1, tc.seconds, note_expiry), 1);
        TimerSlot& t = *timer_state.timer_slots[2];
        EXPECT_EQ(t.hours, tc.hours);
        EXPECT_EQ(t.minutes, tc.minutes);
        EXPECT_EQ(t.seconds, tc.secs);
        EXPECT_EQ(t.counts_up, 0);
        EXPECT_EQ(t.fire_in_tick, 1);
        // For the cases of an hour and more only the split into hours, minutes and seconds is
        // checked. The 61 second case is still ticked through, across its minute.
        if (tc.seconds > 100) continue;
        for (long tick = 1; tick <= tc.seconds; ++tick) tick_seconds();
        EXPECT_TRUE(expired.empty());
        EXPECT_EQ(t.state, TIMER_RUNNING);
        EXPECT_EQ(t.hours + t.minutes + t.seconds, 0);
        tick_seconds();
        // The handler was called from within the tick itself, as no dispatch has run. The slot's
        // fire_in_tick is used up by that call.
        EXPECT_EQ(expired, std::vector<int>{2});
        EXPECT_EQ(t.state, TIMER_RUN_OUT);
        EXPECT_EQ(t.fire_in_tick, 0);
        EXPECT_EQ(t.hours + t.minutes + t.seconds + t.tenths, 0);
    }
}

// One tick has to borrow through both fields: 1:00:00 becomes 0:59:59.
TEST_F(Timers, AnHourLongCountdownCrossesTheHourOnItsFirstTick) {
    ASSERT_EQ(start_countdown(0, 3600, nullptr), 1);
    tick_seconds();
    EXPECT_EQ(read_timer(0).hours, 0);
    EXPECT_EQ(read_timer(0).minutes, 59);
    EXPECT_EQ(read_timer(0).seconds, 59);
}

struct StopwatchCase {
    int hours, minutes, seconds;
    int after_hours, after_minutes, after_seconds;
};

TEST_F(Timers, StopwatchCarriesAndWrapsAt24Hours) {
    const StopwatchCase cases[] = {
        {23, 59, 59, 0, 0, 0}, {0, 59, 59, 1, 0, 0}, {0, 0, 59, 0, 1, 0}, {5, 6, 7, 5, 6, 8}};
    for (const StopwatchCase& sc : cases) {
        SCOPED_TRACE(testing::Message() << sc.hours << ":" << sc.minutes << ":" << sc.seconds);
        reset_timers();
        take_all({0});
        TimerSlot& t = *timer_state.timer_slots[0];
        t.counts_up = 1;
        t.hours = static_cast<int16_t>(sc.hours);
        t.minutes = static_cast<int8_t>(sc.minutes);
        t.seconds = static_cast<int8_t>(sc.seconds);
        // A tick of a whole second also clears the tenths, so the value set here must read 0
        // afterwards.
        t.tenths = 5;
        tick_seconds();
        TimerReading r = read_timer(0);
        EXPECT_EQ(r.hours, sc.after_hours);
        EXPECT_EQ(r.minutes, sc.after_minutes);
        EXPECT_EQ(r.seconds, sc.after_seconds);
        EXPECT_EQ(r.tenths, 0);
        EXPECT_EQ(t.changed, 1);
    }
}

// A handler given to start_countdown is called twice for one expiry: by the tick that runs the
// slot out and by the next dispatch. Only the dispatch ends it, by moving the slot to
// TIMER_DISPATCHED, so such a handler has to cope with the second call.
TEST_F(Timers, TickHandlerIsCalledAgainByTheDispatchAndThenNoMore) {
    start_countdown(3, 1, note_expiry);
    tick_seconds();
    dispatch_expiries();  // nothing has run out yet
    tick_seconds();
    EXPECT_EQ(expired, std::vector<int>{3});
    dispatch_expiries();
    EXPECT_EQ(expired, (std::vector<int>{3, 3}));
    EXPECT_EQ(timer_state.timer_slots[3]->state, TIMER_DISPATCHED);
    timer_state.timer_slots[3]->changed = 0;
    tick_seconds();
    dispatch_expiries();
    EXPECT_EQ(expired.size(), 2u);
    EXPECT_EQ(timer_state.timer_slots[3]->changed, 0);  // a dispatched slot no longer ticks
}

// A slot filled in by hand has fire_in_tick at 0, so the tick only marks it as run out and the
// handler waits for the dispatch. One minute takes 60 ticks to reach zero and a 61st to run out.
TEST_F(Timers, ACountdownSetUpDirectlyIsCalledOnlyByTheDispatch) {
    take_all({1});
    TimerSlot& t = *timer_state.timer_slots[1];
    t.minutes = 1;
    t.on_expiry = note_expiry;
    for (int i = 0; i < 61; ++i) tick_seconds();
    EXPECT_EQ(t.state, TIMER_RUN_OUT);
    EXPECT_TRUE(expired.empty());
    dispatch_expiries();
    EXPECT_EQ(expired, std::vector<int>{1});
}

// With no handler to call, the dispatch starts the slot counting up from zero, so it shows the
// time since the expiry: two more ticks read 2 seconds.
TEST_F(Timers, DispatchWithoutHandlerTurnsTheSlotIntoAStopwatch) {
    start_countdown(5, 0, nullptr);
    tick_seconds();
    ASSERT_EQ(timer_state.timer_slots[5]->state, TIMER_RUN_OUT);
    dispatch_expiries();
    EXPECT_EQ(timer_state.timer_slots[5]->state, TIMER_RUNNING);
    EXPECT_EQ(timer_state.timer_slots[5]->counts_up, 1);
    tick_seconds();
    tick_seconds();
    EXPECT_EQ(read_timer(5).seconds, 2);
}

// Sets the slot running again from inside its own handler. The dispatch must leave that state
// alone after the call, or the restart would be lost.
void restart_for_two_seconds(int slot) {
    expired.push_back(slot);
    timer_state.timer_slots[slot]->seconds = 2;
    timer_state.timer_slots[slot]->state = TIMER_RUNNING;
}
void release_own_slot(int slot) {
    expired.push_back(slot);
    release_timer(slot);
}

// Both slots have no time set, so the first tick runs them out. Slot 1 is then restarted with 2
// seconds: the loop's ticks take it to 1, to 0 and to run out, and the third dispatch calls it
// again. Slot 2 is gone when its handler returns, so the dispatch may not touch it afterwards.
TEST_F(Timers, DispatchedHandlersMayRestartOrReleaseTheirSlots) {
    take_all({1, 2});
    timer_state.timer_slots[1]->on_expiry = restart_for_two_seconds;
    timer_state.timer_slots[2]->on_expiry = release_own_slot;
    tick_seconds();
    dispatch_expiries();
    EXPECT_EQ(expired, (std::vector<int>{1, 2}));
    EXPECT_EQ(timer_state.timer_slots[2], nullptr);
    EXPECT_EQ(timer_state.active_timers, 1);
    for (int i = 0; i < 3; ++i) {
        tick_seconds();
        dispatch_expiries();
    }
    EXPECT_EQ(expired, (std::vector<int>{1, 2, 1}));
}

// With 0 seconds the very next tick would call the handler, so an empty log shows that stopping
// came in time.
TEST_F(Timers, StopCountdownReleasesWithoutACall) {
    start_countdown(10, 0, note_expiry);
    stop_countdown(10);
    tick_seconds();
    dispatch_expiries();
    EXPECT_EQ(timer_state.timer_slots[10], nullptr);
    EXPECT_EQ(timer_state.active_timers, 0);
    EXPECT_TRUE(expired.empty());
}

int pump_calls = 0;
// Makes one pump call last exactly one second, so the number of calls equals the number of ticks
// waited.
void ticking_pump() {
    ++pump_calls;
    tick_seconds();
    dispatch_expiries();
}

// The wait is a countdown and follows the same rule: 2 seconds take 3 ticks. It borrows slot 1,
// the lowest free one, and gives it back, which the second round confirms by coming out the same.
TEST_F(Timers, WaitSecondsEndsOnTheThirdTickOfATwoSecondWait) {
    timer_state.wait_pump = ticking_pump;
    take_all({0});
    for (int wait = 0; wait < 2; ++wait) {
        SCOPED_TRACE(wait);
        pump_calls = 0;
        EXPECT_EQ(wait_seconds(2), 1);
        EXPECT_EQ(pump_calls, 3);
        EXPECT_EQ(timer_state.timer_slots[1], nullptr);
        EXPECT_EQ(timer_state.active_timers, 1);
    }
}

// Both refusals return 0 without pumping. That all 11 slots can be taken after the first one shows
// that it kept no slot for itself.
TEST_F(Timers, WaitSecondsRefusesAtOnceWithoutASlotOrAPump) {
    pump_calls = 0;
    EXPECT_EQ(wait_seconds(1), 0);  // no pump set
    timer_state.wait_pump = ticking_pump;
    take_all({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(wait_seconds(1), 0);
    EXPECT_EQ(pump_calls, 0);
    EXPECT_EQ(timer_state.active_timers, 11);
}

struct ClockCase {
    int hour, minute, second;
    int changed;
};

// The order of the readings matters, as each is compared with the one before. From 21:30:01 to
// 21:31:01 the result is 0, because only the second is compared, yet the new minute is stored all
// the same.
TEST_F(Timers, ClockSecondChangedComparesOnlyTheSecond) {
    const ClockCase readings[] = {
        {21, 30, 0, 0},  // the first reading only stores
        {21, 30, 0, 0},  // the same second
        {21, 30, 1, 1},  // the next
        {21, 31, 1, 0},  // a minute later, the same second
        {0, 0, 0, 1},
    };
    // No clock gives these values; they mean that nothing has been read yet. This is how the first
    // reading can be stored without being reported as a change.
    EXPECT_EQ(timer_state.clock_hour, -1);
    EXPECT_EQ(timer_state.last_second, 0xFF);
    for (const ClockCase& r : readings) {
        SCOPED_TRACE(testing::Message() << r.hour << ":" << r.minute << ":" << r.second);
        machine.clock.time.hour = r.hour;
        machine.clock.time.minute = r.minute;
        machine.clock.time.second = r.second;
        EXPECT_EQ(clock_second_changed(), r.changed);
        EXPECT_EQ(timer_state.clock_hour, r.hour);
        EXPECT_EQ(timer_state.clock_minute, r.minute);
        EXPECT_EQ(timer_state.clock_second, r.second);
        EXPECT_EQ(timer_state.last_second, r.second);
    }
}

// ---------------------------------------------- fast mode, fake interval timer

class TimersFast : public ReceiveFixture {
protected:
    // Fast mode has to be on before the first slot is taken, because taking that slot is what arms
    // the tick.
    TimersFast() { settings.fast_mode = 1; }
    FakeIntervalTimer& timer = machine.interval_timer;
};

// In fast mode each run of the tick is a tenth of a second and arms the next, so 12 runs make 1
// second and 2 tenths, and 13 arms with the first. Releasing the last slot sets the count to -1,
// not 0, which tells the tick not to arm again; the release then waits for that to happen.
TEST_F(TimersFast, TheTickRunsWhileSlotsAreTakenAndStopsWithTheHandshake) {
    take_all({0});
    EXPECT_EQ(timer.arms, 1);
    take_all({1});
    EXPECT_EQ(timer.arms, 1);  // already running
    timer_state.timer_slots[0]->counts_up = 1;
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(timer.fire());
    EXPECT_EQ(read_timer(0).seconds, 1);
    EXPECT_EQ(read_timer(0).tenths, 2);
    EXPECT_EQ(timer.arms, 13);  // armed again by each run

    release_timer(1);
    EXPECT_TRUE(timer.pending());
    release_timer(0);  // the last slot: waits for the tick to stop
    EXPECT_EQ(timer_state.active_timers, -1);
    EXPECT_FALSE(timer.pending());
    EXPECT_EQ(timer.idle_waits, 1);  // slept until the tick answered
    EXPECT_EQ(machine.clock.paused, 0);

    take_all({4});  // from -1 it becomes 1 and the tick starts again
    EXPECT_EQ(timer_state.active_timers, 1);
    EXPECT_TRUE(timer.pending());
}

// The rule of one tick more holds for tenths too: a 1 second countdown reaches zero on the tenth
// run and runs out on the eleventh. In normal mode the same countdown takes two whole seconds.
TEST_F(TimersFast, TenthTickRunsACountdownOutOnTheEleventhTenth) {
    start_countdown(10, 1, note_expiry);
    for (int i = 0; i < 10; ++i) timer.fire();
    EXPECT_TRUE(expired.empty());
    EXPECT_EQ(read_timer(10).seconds + read_timer(10).tenths, 0);
    timer.fire();
    EXPECT_EQ(expired, std::vector<int>{10});
    EXPECT_EQ(timer_state.timer_slots[10]->state, TIMER_RUN_OUT);
}

// A release must come back even if no tick ever answers. It waits once and then gives up, and the
// count is left at -1 just as after an answered stop.
TEST_F(TimersFast, HandshakeEndsWhenTheTickNeverAnswers) {
    timer.runs_while_waited = false;  // the armed tick never runs
    take_all({0});
    release_timer(0);
    EXPECT_EQ(timer_state.active_timers, -1);
    EXPECT_EQ(timer.idle_waits, 1);  // one wait, given up

    platform::Platform p = platform::current();
    p.interval_timer = nullptr;  // a machine without an interval timer
    platform::Platform previous = platform::install(p);
    // Brings the count back from -1 and empties the slots, so that the second half starts afresh
    // on the platform without an interval timer.
    reset_timers();
    take_all({0});
    release_timer(0);
    EXPECT_EQ(timer_state.active_timers, -1);
    EXPECT_EQ(timer.idle_waits, 1);  // nothing to wait for
    platform::install(previous);
}

// Pausing moves the count of 2 into saved_timers, sets the active count to -1 and waits for the
// tick to stop. Resuming puts the 2 back and arms once. Pausing twice, or resuming when nothing is
// paused, returns 0 and changes nothing, while the other modes used here, 0 and 7, only report the
// active count.
TEST_F(TimersFast, PauseStopsTheTickAndResumeRestartsIt) {
    EXPECT_EQ(timer_pause(-1), 0);  // nothing taken
    EXPECT_EQ(timer_pause(1), 0);   // nothing paused
    take_all({0, 1});
    EXPECT_EQ(timer_pause(-1), 1);
    EXPECT_EQ(timer_state.saved_timers, 2);
    EXPECT_EQ(timer_state.active_timers, -1);
    EXPECT_FALSE(timer.pending());
    EXPECT_EQ(timer.idle_waits, 1);  // answered by the tick
    EXPECT_EQ(timer_pause(0), -1);
    EXPECT_EQ(timer_pause(-1), 0);
    int arms = timer.arms;
    EXPECT_EQ(timer_pause(1), 1);
    EXPECT_EQ(timer_state.active_timers, 2);
    EXPECT_EQ(timer_state.saved_timers, 0);
    EXPECT_EQ(timer.arms, arms + 1);
    EXPECT_EQ(timer_pause(1), 0);
    EXPECT_EQ(timer_pause(7), 2);
}

TEST_F(Timers, PauseDoesNothingInNormalMode) {
    take_all({0});
    for (int mode : {-1, 1, 0}) EXPECT_EQ(timer_pause(mode), 1);
    EXPECT_EQ(timer_state.active_timers, 1);
    EXPECT_EQ(timer_state.saved_timers, 0);
    EXPECT_EQ(machine.interval_timer.arms, 0);
}

// ---------------------------------------- fast mode, the host's timer thread

// Fast mode on a host interval timer of 1 ms, so that many ticks race the
// main flow in little time; the host clock's pauses really sleep.
class TimersThreaded : public ReceiveFixture {
protected:
    // The base class has set up the fake machine already; here only its clock and interval timer
    // are replaced by the host's, and the earlier platform is kept to be put back.
    TimersThreaded() : timer(platform::make_host_interval_timer(std::chrono::milliseconds(1))) {
        settings.fast_mode = 1;
        platform::Platform p = platform::current();
        p.clock = platform::host().clock;
        p.interval_timer = timer.get();
        previous = platform::install(p);
    }
    ~TimersThreaded() override {
        // The slots are given up while the host timer is still installed. The timer object is
        // destroyed after this body, so by then the installed platform must no longer point at it;
        // the base class's own reset then meets the fake machine again.
        reset_timers();
        platform::install(previous);
    }
    // Waits (bounded) until the condition holds.
    template <typename F>
    static bool eventually(F condition) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            // The limit only matters when something is broken. It turns a condition that never
            // comes true into a failed check where the test would otherwise hang.
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    std::unique_ptr<platform::IntervalTimer> timer;
    platform::Platform previous{};
};

std::thread::id main_thread;
std::atomic<int> tick_thread_expiries{0};
void count_expiry(int) {
    // The dispatch calls the same handler again on the main thread. Comparing the threads leaves
    // that call out, so the number counts only expiries raised by the tick. It is atomic because
    // the tick thread writes it while the main thread reads it.
    if (std::this_thread::get_id() != main_thread) ++tick_thread_expiries;
}

// Makes a taken slot a running stopwatch from 0:00:00, whatever the tick did
// to it since it was taken.
void make_stopwatch(int slot) {
    // Held to the end of the function, so no tick sees half of the new values. The state has to be
    // set as well: a newly taken slot has no time left, and at 1 ms a tick may have run it out
    // before this point.
    TimerFieldsLock lock;
    TimerSlot& t = *timer_state.timer_slots[slot];
    t.hours = 0;
    t.minutes = 0;
    t.seconds = 0;
    t.tenths = 0;
    t.counts_up = 1;
    t.state = TIMER_RUNNING;
}

TEST_F(TimersThreaded, TheTickAnswersTheStopHandshake) {
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(take_timer(-1), 0);
        // Waits for a sign that the tick has really run on this slot, so that the release below
        // stops a tick in motion.
        ASSERT_TRUE(eventually([] { return timer_state.timer_slots[0]->changed == 1; }));
        auto start = std::chrono::steady_clock::now();
        release_timer(0);
        EXPECT_EQ(timer_state.active_timers.load(), -1);
        // answered by the tick: giving up takes a second
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_TRUE(eventually([&] { return !timer->pending(); }));
    }
}

std::atomic<int> runs_left{0};
void run_and_rearm() {
    // The count is lowered before the decision to arm. Starting from 20, the routine runs 20
    // times, and the last run finds 0 and arms nothing.
    if (--runs_left > 0) platform::current().interval_timer->arm(run_and_rearm);
}

TEST_F(TimersThreaded, WaitIdleSleepsUntilARunEndsWithNothingArmed) {
    EXPECT_TRUE(timer->wait_idle(std::chrono::milliseconds(0))) << "nothing armed yet";
    runs_left = 20;
    timer->arm(run_and_rearm);
    EXPECT_TRUE(timer->wait_idle(std::chrono::seconds(10)));
    EXPECT_EQ(runs_left.load(), 0) << "every run that armed the next was waited for";
    EXPECT_FALSE(timer->pending());

    runs_left = 1 << 30;  // a routine that keeps arming: the limit ends the wait
    timer->arm(run_and_rearm);
    EXPECT_FALSE(timer->wait_idle(std::chrono::milliseconds(20)));
    // The routine is still arming itself at this point. Setting the count to 1 makes a following
    // run bring it to 0 and stop, so the timer is idle before the test ends.
    runs_left = 1;
    EXPECT_TRUE(timer->wait_idle(std::chrono::seconds(10)));
}

TEST_F(TimersThreaded, TakeAndReleaseWhileTickingKeepsEveryFieldWhole) {
    main_thread = std::this_thread::get_id();
    tick_thread_expiries = 0;
    ASSERT_EQ(take_timer(0), 0);
    make_stopwatch(0);
    int last_total = 0;
    int rounds = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends when all three goals are met: enough rounds, enough stopwatch time and enough expiries
    // on the tick thread. The time limit stops a run that cannot reach them, and the checks after
    // the loop then fail.
    while ((rounds < 3000 || last_total < 25 || tick_thread_expiries < 3) &&
           std::chrono::steady_clock::now() < end) {
        ++rounds;
        // slot 2 holds a countdown until it has run out; slot 1 comes and goes
        if (!timer_state.timer_slots[2]) {
            ASSERT_EQ(start_countdown(2, 0, count_expiry), 1);
        }
        // Slots 0 and 2 are held at this point, so the lowest free one must be 1. Slot 0 stays
        // taken throughout the loop, so no release in it ever waits for the tick to stop.
        ASSERT_EQ(take_timer(-1), 1);
        TimerReading r = read_timer(0);
        ASSERT_TRUE(r.tenths >= 0 && r.tenths <= 9 && r.seconds >= 0 && r.seconds <= 59);
        // The reading in tenths; hours are left out because the test ends long before one. A carry
        // from 1.9 to 2.0 seconds goes from 19 to 20, but read halfway it could give 1.0, or 10,
        // which is less than the reading before.
        int total = (r.minutes * 60 + r.seconds) * 10 + r.tenths;
        ASSERT_GE(total, last_total);  // a reading never catches a carry half done
        last_total = total;
        dispatch_expiries();
        release_timer(1);
        if (timer_state.timer_slots[2]->state != TIMER_RUNNING) {
            // Alternates the two ways of giving up a slot, so both are tried against the running
            // tick.
            if (rounds % 2) {
                stop_countdown(2);
            } else {
                release_timer(2);
            }
        }
        ASSERT_EQ(timer_state.active_timers.load(), timer_state.timer_slots[2] ? 2 : 1);
    }
    EXPECT_GE(last_total, 25);
    EXPECT_GE(tick_thread_expiries, 3);  // countdowns ran out on the tick thread
    release_timer(2);
    release_timer(0);
    EXPECT_EQ(timer_state.active_timers.load(), -1);
    EXPECT_TRUE(eventually([&] { return !timer->pending(); }));
}

// Does nothing but read, which puts many more readings around each carry than the test above.
// Reaching 150 tenths takes the stopwatch through 15 carries from tenths into seconds.
TEST_F(TimersThreaded, ReadingsNeverCatchACarryHalfDone) {
    ASSERT_EQ(take_timer(0), 0);
    make_stopwatch(0);
    int last_total = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (last_total < 150 && std::chrono::steady_clock::now() < end) {
        TimerReading r = read_timer(0);
        ASSERT_TRUE(r.tenths >= 0 && r.tenths <= 9 && r.seconds >= 0 && r.seconds <= 59);
        int total = (r.minutes * 60 + r.seconds) * 10 + r.tenths;
        ASSERT_GE(total, last_total);
        last_total = total;
    }
    EXPECT_GE(last_total, 150);
}

// Makes no ticks of its own. If the wait ends, the countdown was moved by the tick thread alone.
void dispatching_pump() {
    dispatch_expiries();
    platform::pause(333);
}

TEST_F(TimersThreaded, WaitSecondsEndsByTheTickThread) {
    timer_state.wait_pump = dispatching_pump;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_seconds(1), 1);  // 11 ticks of 1 ms
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(timer_state.timer_slots[0], nullptr);
    // The wait's slot was the only one, so giving it back stopped the tick too and left -1.
    EXPECT_EQ(timer_state.active_timers, -1);
}

TEST_F(TimersThreaded, PauseAndResumeAroundAChildProcess) {
    take_all({0, 1});
    // Slot 0 has to keep running, as its changed mark is how the test sees whether ticks arrive.
    make_stopwatch(0);
    ASSERT_TRUE(eventually([&] { return timer_state.timer_slots[0]->changed == 1; }));
    EXPECT_EQ(timer_pause(-1), 1);
    EXPECT_EQ(timer_state.active_timers, -1);
    EXPECT_TRUE(eventually([&] { return !timer->pending(); }));  // nothing more can tick
    // Cleared without the lock, which is sound only because the wait above has shown that no run
    // is pending. The mark can then come back only through a tick made after the resume.
    timer_state.timer_slots[0]->changed = 0;
    EXPECT_EQ(timer_pause(1), 1);
    EXPECT_EQ(timer_state.active_timers, 2);
    EXPECT_TRUE(eventually([&] { return timer_state.timer_slots[0]->changed == 1; }));
}

}  // namespace
