// The renderer's cost per frame on an 80 x 25 screen of kanji and ASCII in
// colour: a frame where every cell differs from the last, a frame where one
// cell does, and a whole repaint; the bytes each frame produces are reported
// as the counter "bytes". And received chat lines at chat pace (a frame
// drawn after each line) once the conversation area is full: the terminal
// bytes per line against the line's own UTF-8 bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "charset/encoding.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "platform/display.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "serial/serial_port.h"
#include "terminal/renderer.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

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

// One chat line per frame through the receive pump and the played screen:
// five speakers in turn, each line ending in a count, so that no two rows
// show the same. Counters: bytes_per_line, line_bytes (a line's UTF-8
// without the line end, on average), ratio.
void BM_ChatLinePerFrame(benchmark::State& state) {
    FakeMachine machine;
    machine.clock.idle_advances = false;
    build_world(machine.screen_machine, 100);
    FakeSerialHardware line;
    serial_attach(&line, nullptr);
    serial_open(LineParams{FLOW_NONE, 3, 0, 0, 0, 2, -1}, 7);
    const std::string lines[] = {
        "[01:023:ﾗﾝﾀﾝ        ] こんばんは～☆ 今日はいい天気でしたね。abc 000\r\n"_sj,
        "[02:117:ﾐｹ          ] ただいま～。駅前の本屋で新刊を買ってきました。000\r\n"_sj,
        "[03:045:ﾀｰﾎﾞ        ] おかえりなさい！ 何の本ですか？ 漫画かな。 000\r\n"_sj,
        "[04:201:ﾊﾙｶ         ] 明日は朝が早いので、そろそろ落ちますね。 000\r\n"_sj,
        "[05:088:ﾕｳｷ         ] おやすみなさい～。また来週お話ししましょう 000\r\n"_sj,
    };
    double line_bytes = 0;
    for (const std::string& l : lines)
        line_bytes += static_cast<double>(platform::sjis_to_utf8(l.substr(0, l.size() - 2)).size()) / 5;
    platform::Renderer renderer;
    DisplayFrame frame;
    long count = 0;
    auto next_line = [&] {
        std::string text = lines[count % 5];
        text.replace(text.size() - 5, 3, std::to_string(1000 + count++ % 1000).substr(1));
        line.receive(text);
        line.pump();
        while (serial_rx_count() > 0) {
            receive_pump();
            line.pump();
        }
        machine.screen_machine.frame(frame);
        return renderer.render(frame).size();
    };
    for (int i = 0; i < 60; ++i) next_line();  // the area full, the terminal drawn
    std::size_t bytes = 0, n = 0;
    for (auto _ : state) {
        bytes += next_line();
        ++n;
    }
    double per_line = static_cast<double>(bytes) / static_cast<double>(n);
    state.counters["bytes_per_line"] = per_line;
    state.counters["line_bytes"] = line_bytes;
    state.counters["ratio"] = per_line / line_bytes;
    serial_close();
    serial_attach(nullptr, nullptr);
    reset_serial_port();
}
BENCHMARK(BM_ChatLinePerFrame);

}  // namespace

BENCHMARK_MAIN();
