// Every record of the program put back as it was loaded, for tests and fuzz
// targets that run the program's parts many times in one process.
#pragma once

// Resets each subsystem's record, bottom first. Registered watchers, timers
// and settings-menu switches are gone afterwards; what owns memory frees it.
void reset_all();
