// The commands of the function keys, run from the main loop's pass.
//
// Each command runs to its end inside the pass and lets the loop go on; all
// waiting is done in the dialogs, which keep the receive pump running. The
// commands share one work buffer for prompts and file lines and keep no state
// of their own between calls, except the capture state of the host's user list.
#include "core/commands.h"

#include <cstring>

#include "automation/usage_record.h"
#include "config/settings.h"
#include "text/sjis_literal.h"
#include "views/dialogs.h"

char work_line[257];
int16_t user_list_state = 0;

// A child of another communication program records the time used as it ends.
int confirm_end() {
    if (!ask_yes_no("Ｌ☆ＢＮを終了しますか？"_sj)) return 0;
    if (settings.w_otime_mode == 1 && settings.child_mode)
        write_usage_record(settings.w_otime_file ? settings.w_otime_file->c_str() : nullptr);
    return 1;
}

void reset_commands() {
    std::memset(work_line, 0, sizeof work_line);
    user_list_state = 0;
}
