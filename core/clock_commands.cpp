// The clock commands.
//
// The clock beside the elapsed time moves through its forms by the place and
// style fields of the settings, which the receive pump reads when it draws
// the clocks; nothing is written back to the configuration file. The idle-cut
// countdown is one of the forms only while the idle cut is set (a length
// above 0, as the automatic cut takes it). The elapsed time is set back
// under the timers' lock, so the fast-mode tick never sees it half reset,
// and marked changed, so that 0:00:00 shows at once.
#include "core/clock_commands.h"

#include <cstdint>

#include "config/settings.h"
#include "receive/timers.h"
#include "text/sjis_literal.h"
#include "views/dialogs.h"

namespace {

constexpr int ELAPSED_SLOT = 0;

}  // namespace

void next_clock_display() {
    auto wall_place = static_cast<int8_t>(settings.olt_clock == 1 ? 2 : 1);
    auto countdown_place = static_cast<int8_t>(settings.olt_clock == 1 ? 4 : 3);
    int8_t& place = settings.now_clock_place;
    int8_t& style = settings.now_clock_style;
    switch (place) {
        case 0:
            place = wall_place;
            style = 1;
            break;
        case 1:
        case 2:
            if (style == 1) {
                style = 2;
            } else if (settings.a_cut_1 > 0 && style == 2) {
                place = countdown_place;
            } else {
                place = 0;
                style = 0;
            }
            break;
        case 3:
        case 4:
            place = 0;
            style = 0;
            break;
        default: break;
    }
}

void reset_elapsed() {
    if (!ask_yes_no("経過時間をリセットしますか？"_sj)) return;
    TimerSlot* elapsed = timer_state.timer_slots[ELAPSED_SLOT];
    if (!elapsed) return;
    TimerFieldsLock lock;
    elapsed->hours = 0;
    elapsed->minutes = 0;
    elapsed->seconds = 0;
    elapsed->tenths = 0;
    elapsed->changed = 1;
}
