// The one record of the views' state.
#include "views/view_state.h"

#include "views/back_scroll.h"
#include "views/dialogs.h"
#include "views/line_editor.h"
#include "views/pager.h"

ViewState view_state;

void reset_view_state() {
    reset_pager();
    reset_back_scroll();
    reset_dialogs();
    reset_line_editor();
}
