// The one conversation area of the screen.
#include "console/conversation_window.h"

TermWindow conversation_window{};

void reset_conversation_window() { conversation_window = TermWindow{}; }
