// The clocks on the title bar, drawn by the receive pump's clock watcher.
#pragma once

// The clock watcher: the elapsed-time clock when it changed; on a new second
// the wall clock, or the idle-cut countdown in its place.
void watch_title_clocks(bool new_second);

// Makes watch_title_clocks the receive pump's clock watcher.
void register_title_clocks();
