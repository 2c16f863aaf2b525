// The bell of a personal message: the terminal's bell rings once for each
// line that announces one (the lines the answer queue takes for
// announcements), so that it stands out from the room's chat. The terminal
// decides how the bell shows: a sound, a flash, an urgent tab. It rings
// whether or not the messages are queued for an answer, and it keeps no
// state of its own nor touches any other watcher's.
#pragma once

// The line watcher (WATCH_LINE).
void watch_message_bell(char* line);
