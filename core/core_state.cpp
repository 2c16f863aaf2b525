// The one record of the main loop's and the commands' state; the main loop
// and the commands each reset their own fields.
#include "core/core_state.h"

CoreState core_state;
