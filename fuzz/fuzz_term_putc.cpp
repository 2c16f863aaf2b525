// Any bytes through term_putc on any of the four machines, with put_text,
// print_text, fill_cells, move_rows, set_term_margins, set_color and the cursor
// calls mixed in at positions and counts taken from the input. Nothing may be
// written outside the text buffers (the fake BIOS keeps them in exactly sized
// heap blocks under the address sanitizer), no DOS/V refresh may name cells
// outside the shadow buffer, and the window always comes back on the screen.
// The same input with the received text written in runs by term_write leaves
// the same text buffer, the same cells shown, window and double-byte state.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/machine.h"
#include "console/term_window.h"
#include "fuzz/run_fakes.h"
#include "tests/fake_bios.h"
#include "tests/fakes.h"

namespace {

using Kind = FakeBios::Kind;

// A coordinate or count: mostly near the screen, sometimes anything.
int16_t number(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<int16_t>(-3, 260) : in.ConsumeIntegral<int16_t>();
}

// The window must be on the screen after every write.
void check_window(const TermWindow& w) {
    int columns = screen_ops.screen_columns();
    int last_row = screen_ops.screen_last_row();
    if (w.row < 0 || w.row > last_row || w.col < 0 || w.col >= columns) std::abort();
}

// One call other than a plain byte, chosen by the input.
void call_one(FuzzedDataProvider& in, TermWindow& w) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: {
            int flag = in.ConsumeBool();
            int16_t column = number(in), row = number(in);
            screen_ops.put_text(flag, column, row, in.ConsumeRandomLengthString(300).c_str());
            break;
        }
        case 1: {
            int flag = in.ConsumeBool();
            int16_t column = number(in), row = number(in);
            screen_ops.print_text(flag, column, row, "%s", in.ConsumeRandomLengthString(400).c_str());
            break;
        }
        case 2: {
            int16_t column = number(in), row = number(in);
            uint8_t c = in.ConsumeIntegral<uint8_t>();
            screen_ops.fill_cells(column, row, c, number(in));
            break;
        }
        case 3: {
            int16_t from = number(in), to = number(in);
            screen_ops.move_rows(from, to, number(in));
            break;
        }
        case 4: {
            int top = in.ConsumeBool() ? -1 : number(in);
            int bottom = in.ConsumeBool() ? -1 : number(in);
            set_term_margins(w, top, bottom);
            check_window(w);
            break;
        }
        case 5: {
            int color = in.ConsumeIntegralInRange(-1, 8);
            set_color(color, in.ConsumeIntegralInRange(0, 2));
            break;
        }
        case 6: {
            int16_t column = 0, row = 0;
            screen_ops.set_cursor(number(in), number(in));
            screen_ops.get_cursor(&column, &row);
            if (in.ConsumeBool())
                screen_ops.cursor_off();
            else
                screen_ops.cursor_on();
            break;
        }
        default:
            screen_ops.term_putc(w, 0xFF);
            check_window(w);
            break;
    }
}

// What the bytes leave behind: the text buffer, what a DOS/V screen shows,
// the window and the double-byte state.
struct Outcome {
    std::vector<uint8_t> text, shown;
    TermWindow window;
    uint16_t pending_lead;
    uint8_t after_first_half;
};

// Plays the input; received text goes through term_putc a byte at a time
// when run_limit is 0, else through term_write in runs of up to run_limit
// bytes, cut short by every other call.
Outcome play(const uint8_t* data, size_t size, std::size_t run_limit) {
    RunFakes fakes;  // the screen is the fake BIOS
    FakeBios bios;
    reset_screen_state();
    FuzzedDataProvider in(data, size);

    const Kind kinds[] = {Kind::dosv, Kind::pc98, Kind::pc98_hires, Kind::pc98_relocated};
    Kind kind = kinds[in.ConsumeIntegral<uint8_t>() % 4];
    int last_row = in.ConsumeIntegralInRange(0, kind == Kind::dosv ? 60 : 255);
    int columns = kind == Kind::dosv ? in.ConsumeIntegralInRange(1, 200) : 80;
    bios.become(kind, last_row, columns);
    detect_machine(bios);

    TermWindow w;
    w.top = number(in);
    w.bottom = number(in);
    w.col = number(in);
    w.row = number(in);

    // Byte 0xFF introduces a call; any other byte is received text.
    std::string run;
    auto write_run = [&] {
        if (run.empty()) return;
        term_write(w, run.data(), run.size());
        check_window(w);
        run.clear();
    };
    while (in.remaining_bytes() > 0) {
        uint8_t b = in.ConsumeIntegral<uint8_t>();
        if (b == 0xFF) {
            write_run();
            call_one(in, w);
            continue;
        }
        if (run_limit == 0) {
            screen_ops.term_putc(w, b);
            check_window(w);
            continue;
        }
        run += static_cast<char>(b);
        if (run.size() >= run_limit) write_run();
    }
    write_run();
    if (bios.bad_refresh) std::abort();
    Outcome out;
    if (kind == Kind::dosv)
        out.text.assign(bios.shadow.get(), bios.shadow.get() + bios.shadow_bytes);
    else
        out.text.assign(bios.vram.get(), bios.vram.get() + FakeBios::VRAM_BYTES);
    out.shown = bios.shown;
    out.window = w;
    out.pending_lead = screen_state.pending_lead;
    out.after_first_half = screen_state.after_first_half;
    reset_screen_state();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Outcome by_bytes = play(data, size, 0);
    Outcome by_runs = play(data, size, data[size - 1] % 97 + 1);
    if (by_runs.text != by_bytes.text || by_runs.shown != by_bytes.shown) std::abort();
    const TermWindow &a = by_runs.window, &b = by_bytes.window;
    if (a.top != b.top || a.bottom != b.bottom || a.row != b.row || a.col != b.col) std::abort();
    if (by_runs.pending_lead != by_bytes.pending_lead ||
        by_runs.after_first_half != by_bytes.after_first_half)
        std::abort();
    return 0;
}
