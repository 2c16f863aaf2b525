// F4, the start of the OLT chat: the host's channel question or prompt
// answered, the user list awaited, the host's echo switched off and the room
// greeted.
#pragma once

// Runs the command to its end; refuses with a warning, sending nothing, when
// neither of the host's two prompts is the line being received.
void olt_start();
