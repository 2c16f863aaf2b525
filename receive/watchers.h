// The watcher registry: three lists of handlers that the receive pump calls,
// one per kind, each in registration order.
#pragma once

#include <cstdint>

enum WatchKind : int {
    WATCH_TICK = 0,  // once per pump call, with a null line
    WATCH_CHAR = 1,  // with line_store.line_buf before each ordinary received byte is added
    WATCH_LINE = 2,  // with line_store.line_buf when a line completes, and on later pump calls
};
inline constexpr int WATCH_KINDS = 3;

using WatchHandler = void (*)(char* line);

struct LineWatcher {
    LineWatcher* prev;
    WatchHandler handler;
    LineWatcher* next;
    uint64_t serial;  // registration number: a walk calls only records older than itself
    bool removed;     // unlinked during a walk; freed once no walk is in progress
};

// The head of each list, null while the list is empty.
extern LineWatcher* watcher_lists[WATCH_KINDS];

// Appends the handler to the list of the kind. 1, or 0 (nothing changed) for
// an invalid kind, a null handler, or no memory for the record.
int register_watcher(int kind, WatchHandler handler);

// Removes the first record of the handler from the list of the kind: 1 when
// one was removed, 0 when none (also for an invalid kind or a null handler).
int remove_watcher(int kind, WatchHandler handler);

// Calls every record of the list, in order, with the line. Safe while the
// handlers call the pump again (nested walks) and register or remove
// watchers, themselves included: a record removed during a walk is called by
// no walk after that, and a record registered during a walk is not called by
// that walk (a walk it starts does call it). An invalid kind calls nothing.
void call_watchers(int kind, char* line);

// Frees every record of the three lists (tests).
void reset_watchers();
