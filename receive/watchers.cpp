// The watcher registry.
//
// Each list is doubly linked through prev and next and kept in registration
// order. Removal unlinks the record at once, so the lists always hold exactly
// the registered records; but while a walk is in progress the record is only
// retired, not freed, and keeps its next pointer, so a walk standing on it (or
// passing through it) still finds its way on. Links only ever point forward in
// registration order, so a walk never calls a record twice. Retired records
// are freed when the outermost walk ends, also when a handler throws.
#include "receive/watchers.h"

#include <new>

LineWatcher* watcher_lists[WATCH_KINDS] = {};

namespace {

uint64_t next_serial = 0;        // the serial of the next record registered
int walks_in_progress = 0;       // nested call_watchers calls
LineWatcher* retired = nullptr;  // removed during a walk, chained through prev

bool valid_kind(int kind) { return kind >= 0 && kind < WATCH_KINDS; }

// Frees the retired records.
void free_retired() {
    while (retired) {
        LineWatcher* w = retired;
        retired = w->prev;
        delete w;
    }
}

// Counts a walk for its lifetime; the last one out frees what was retired.
class WalkInProgress {
public:
    WalkInProgress() { ++walks_in_progress; }
    ~WalkInProgress() {
        if (--walks_in_progress == 0) free_retired();
    }
    WalkInProgress(const WalkInProgress&) = delete;
    WalkInProgress& operator=(const WalkInProgress&) = delete;
};

// Takes the record out of its list, leaving its own next pointer alone.
void unlink(int kind, LineWatcher* w) {
    if (w->prev) {
        w->prev->next = w->next;
    } else {
        watcher_lists[kind] = w->next;
    }
    if (w->next) w->next->prev = w->prev;
}

// Frees an unlinked record now, or retires it while a walk may stand on it.
void discard(LineWatcher* w) {
    if (walks_in_progress == 0) {
        delete w;
        return;
    }
    w->removed = true;
    w->prev = retired;
    retired = w;
}

}  // namespace

int register_watcher(int kind, WatchHandler handler) {
    if (!valid_kind(kind) || !handler) return 0;
    LineWatcher* w = new (std::nothrow) LineWatcher{nullptr, handler, nullptr, next_serial, false};
    if (!w) return 0;
    ++next_serial;
    LineWatcher** link = &watcher_lists[kind];
    while (*link) {
        w->prev = *link;
        link = &(*link)->next;
    }
    *link = w;
    return 1;
}

int remove_watcher(int kind, WatchHandler handler) {
    if (!valid_kind(kind) || !handler) return 0;
    for (LineWatcher* w = watcher_lists[kind]; w; w = w->next) {
        if (w->handler != handler) continue;
        unlink(kind, w);
        discard(w);
        return 1;
    }
    return 0;
}

void call_watchers(int kind, char* line) {
    if (!valid_kind(kind)) return;
    WalkInProgress walk;
    const uint64_t started = next_serial;
    for (LineWatcher* w = watcher_lists[kind]; w; w = w->next) {
        if (w->removed || w->serial >= started) continue;
        w->handler(line);
    }
}

void reset_watchers() {
    for (LineWatcher*& head : watcher_lists) {
        while (head) {
            LineWatcher* w = head;
            head = w->next;
            delete w;
        }
    }
    free_retired();
    walks_in_progress = 0;
    next_serial = 0;
}
