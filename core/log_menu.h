// SHIFT+F1, the log menu: starts the recording of received text into the log
// file, or, while it records, stops it or moves it to another file.
#pragma once

// While recording: a window offers the change of the log's name or directory
// and the stop. Otherwise: the name and the directory are asked for and the
// recording starts. Each outcome is shown in a box that waits for a key.
void log_menu();

// The log's watcher for a write it refused (registered with the log at
// start-up): once no other box is open, an ERROR box names the log, says the
// system's reason and that the recording has stopped; the log menu starts it
// again.
void show_log_failure(char*);
