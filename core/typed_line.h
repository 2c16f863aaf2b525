// The line the user typed, on its way to the host.
#pragma once

// Sends an entered line (a buffer of 257 bytes): in input mode 2 with an
// Auto-/CA target as a personal message, otherwise with the chosen members'
// names appended, with CR and without local echo. 1 when sent, 0 when the
// host knows no such member.
int send_typed_line(char* line);
