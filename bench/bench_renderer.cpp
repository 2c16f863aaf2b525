// The renderer's cost per frame on an 80 x 25 screen of kanji and ASCII in
// colour: a frame where every cell differs from the last, a frame where one
// cell does, and a whole repaint; the bytes each frame produces are reported
// as the counter "bytes".
#include <benchmark/benchmark.h>

#include "platform/display.h"
#include "terminal/renderer.h"

namespace {

using platform::DisplayCell;
using platform::DisplayFrame;

// An 80 x 25 frame: each row alternates two kanji with four ASCII letters;
// `variant` shifts every character and colour, so two variants differ in
// every cell.
DisplayFrame sample_frame(int variant) {
    DisplayFrame f;
    f.columns = 80;
    f.rows = 25;
    f.cells.resize(80 * 25);
    for (int row = 0; row < f.rows; ++row) {
        for (int column = 0; column < f.columns;) {
            auto colour = static_cast<uint8_t>((row + column / 8 + variant) % 7 + 1);
            if (column % 8 < 4) {
                DisplayCell& left = f.at(column, row);
                left.ch = static_cast<char32_t>(0x4E00 + (row * 80 + column + variant * 7) % 0x5000);
                left.flags = platform::DISPLAY_WIDE;
                left.fg = colour;
                f.at(column + 1, row) = {0, ' ', colour, 0, 0};
                column += 2;
            } else {
                f.at(column, row) = {static_cast<char32_t>('a' + (column + row + variant) % 26), '?', colour,
                                     0, 0};
                column += 1;
            }
        }
    }
    f.cursor_column = 10;
    f.cursor_row = 24;
    f.cursor_visible = true;
    return f;
}

// Draws the two frames in turn, reporting the bytes per frame.
void draw_in_turn(benchmark::State& state, const DisplayFrame (&frames)[2]) {
    platform::Renderer renderer;
    renderer.render(frames[1]);
    std::size_t bytes = 0, n = 0;
    for (auto _ : state) {
        bytes += renderer.render(frames[n++ % 2]).size();
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(n);
}

// Every cell changes between two frames drawn in turn.
void BM_FullChange(benchmark::State& state) {
    DisplayFrame frames[2] = {sample_frame(0), sample_frame(1)};
    draw_in_turn(state, frames);
}
BENCHMARK(BM_FullChange);

// One cell changes between two frames drawn in turn.
void BM_OneCellChange(benchmark::State& state) {
    DisplayFrame frames[2] = {sample_frame(0), sample_frame(0)};
    frames[1].at(40, 12).ch = U'Z';
    draw_in_turn(state, frames);
}
BENCHMARK(BM_OneCellChange);

// The whole screen drawn again after invalidate (start, resize, child process).
void BM_Repaint(benchmark::State& state) {
    DisplayFrame frame = sample_frame(0);
    platform::Renderer renderer;
    std::size_t bytes = 0, n = 0;
    for (auto _ : state) {
        renderer.invalidate();
        bytes += renderer.render(frame).size();
        ++n;
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(n);
}
BENCHMARK(BM_Repaint);

}  // namespace

BENCHMARK_MAIN();
