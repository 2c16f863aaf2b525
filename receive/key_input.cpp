// Keys read while the receive pump runs: every key is read without waiting;
// while none is there the pump runs (its idle sleep ends at the next key), so
// the line, the watchers and the timers never stall behind the keyboard. The
// two-byte sequences of extended keys (0xFF + code on a PC-98 whose keys the
// program installed, 0x00 + scan code on a PC/AT) fold into one key code, the
// same on both machines.
#include "receive/key_input.h"

#include "console/function_keys.h"
#include "platform/platform.h"
#include "receive/receive_pump.h"
#include "text/console_io.h"

int key_ready() { return platform::current().console_in->ready() ? 1 : 0; }

int get_key_byte() {
    for (;;) {
        int c = console_poll();
        if (c >= 0) return c;
        key_wait_pump();
    }
}

int read_key() {
    int c = get_key_byte();
    if (!key_ready()) return c;
    if (function_keys.key_kind == 1 && c == 0xFF) {
        int c2 = get_key_byte();
        return c2 > 5 ? 0x100 + c2 : 0x200 + c2;
    }
    if (function_keys.key_kind == 0 && c == 0) {
        int c2 = get_key_byte();
        return c2 == 3 ? 0 : 0x100 + c2;
    }
    return c;
}
