// The automatic cut: timer slot 1 counts down the idle cut (a_cut_1 minutes
// since the last key in the line editor), slot 2 the fixed-time cut (a_cut_2
// minutes, keys or not). When a countdown runs out, the user is warned that
// the line will be cut in one minute; when that minute has run out, the cut
// macro a_cut_s is run, the line is hung up, the user is told, and the slot
// counts to its next warning, A - 1 minutes. A length of 0 (or less) means
// no countdown. The handlers run in the pump's expiry dispatch, in the main
// flow. The cut writes no usage record. On a line whose connection is its
// carrier (TCP, telnet, demo) the countdowns stand still while the
// connection is gone, and start again from their full lengths at the next
// connection; on a serial line they count whatever the carrier.
#pragma once

// Takes slots 1 and 2 for the cuts whose length is set (start-up).
void start_auto_cut();

// Releases the slots the cuts hold (shutdown).
void stop_auto_cut();

// Brings the countdowns in line with a_cut_1 and a_cut_2 after they were
// changed at run time: a cut set to 0 stops, one set from 0 starts with its
// full length, and one whose length changed while it counts to its warning
// starts that count again with the new length; a last minute already begun
// runs on to its cut, after which the new length applies. Unchanged lengths
// leave the countdowns alone, so it may be called after any change.
void auto_cut_settings_changed();

// Makes the cuts follow the line's connection, which `connection_gone`
// tells (registered at start-up for a line whose connection is its
// carrier): while it is gone both countdowns stand still, keeping their
// time; at the next connection each starts again as at start-up.
void hold_cuts_while_gone(bool (*connection_gone)());

// The expiry handlers of the slots: the warning, then the cut.
void auto_cut_warning(int slot);
void auto_cut_cut(int slot);

// Back to the state at load (tests).
void reset_auto_cut();
