// Received bytes taken a run per pump step against a byte per step (as while
// a character watcher is registered): the same text memory and screen, the
// same log, line ring and current line, and the same calls of the line
// watchers, for chat text, lines around the 81-byte limit, CR, NUL and LF
// anywhere, wraps and scrolls, on both machines and several conversation
// areas. A line watcher that pumps again until the next line has come sees
// the same lines in both.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "console/term_window.h"
#include "machine/host_machine.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/received_log.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

namespace {

using platform::MachineKind;

// What the line watchers saw: each completed line with the screen as it
// showed when the line completed, and line_buf at every repeat call, in order.
std::vector<std::string> watched;
std::vector<std::vector<platform::DisplayCell>> screens_at_lines;
platform::HostMachine* watched_machine = nullptr;
int lines_completed = 0;

void record_line(char* line) {
    watched.push_back((line_store.line_ready ? "line " : "again ") + std::string(line));
    if (!line_store.line_ready) return;
    ++lines_completed;
    platform::DisplayFrame frame;
    watched_machine->frame(frame);
    screens_at_lines.push_back(frame.cells);
}

// On a line that starts with '?', receives until the next line is complete,
// as a watcher that sends and waits for the answer does.
void pump_for_answer(char* line) {
    if (!line_store.line_ready || line[0] != '?') return;
    int until = lines_completed + 1;
    while (lines_completed < until && serial_rx_count() > 0) receive_pump();
}

void no_char_check(char*) {}

// Everything the received bytes leave behind.
struct Outcome {
    std::vector<uint8_t> text;  // the machine's text memory
    std::vector<platform::DisplayCell> shown;
    std::string log;
    std::vector<std::string> ring;  // the stored lines, oldest first
    std::string line;               // line_store.line_buf up to line_store.line_len
    int after_line = 0;
    int row = 0, col = 0;
    int pending_lead = 0, after_first_half = 0;
    std::vector<std::string> watched;
    std::vector<std::vector<platform::DisplayCell>> screens_at_lines;
};

struct Area {
    int top, bottom;
};

// Paints the text memory without a refresh, so that a refresh made at the
// wrong moment shows in the frame.
void paint_unrefreshed(platform::HostMachine& m, bool pc98) {
    std::size_t size = pc98 ? 0x4000 : static_cast<std::size_t>(screen_ops.screen_columns()) * 25 * 2;
    uint8_t* text = m.memory(pc98 ? 0xA000 : 0x9000, 0, size);
    ASSERT_NE(text, nullptr);
    std::size_t end = pc98 ? 0x2000 : size;  // the character plane on PC-98
    for (std::size_t i = 0; i < end; i += 2) text[i] = static_cast<uint8_t>('A' + i / 2 % 26);
}

// Receives the stream on a fresh machine of the kind, a byte per step when
// by_bytes is set (a character watcher registered), else a run per step.
Outcome receive_all(MachineKind kind, int columns, Area area, const std::string& stream, bool by_bytes) {
    FakeMachine fake;
    fake.clock.idle_advances = false;
    platform::HostMachine m(kind, columns, 25);
    bool pc98 = kind != MachineKind::dosv;
    detect_machine(m);
    set_term_margins(conversation_window, area.top, area.bottom);
    conversation_window.row = static_cast<int16_t>(screen_ops.screen_last_row() - area.bottom);
    paint_unrefreshed(m, pc98);
    build_line_ring(6);
    received_log.log_file = fake.files.open_append("olt.log");
    received_log.recording = 1;
    watched.clear();
    screens_at_lines.clear();
    watched_machine = &m;
    lines_completed = 0;
    register_watcher(WATCH_LINE, record_line);
    register_watcher(WATCH_LINE, pump_for_answer);
    if (by_bytes) register_watcher(WATCH_CHAR, no_char_check);
    FakeSerialHardware line;
    serial_attach(&line, nullptr);
    serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 2, -1}, 7);
    line.receive(stream);
    line.pump();
    for (std::size_t steps = 0; serial_rx_count() > 0 && steps < 4 * stream.size() + 4; ++steps) {
        receive_pump();
        line.pump();
    }
    EXPECT_EQ(serial_rx_count(), 0);

    Outcome out;
    std::size_t text_size = pc98 ? 0x4000 : static_cast<std::size_t>(screen_ops.screen_columns()) * 25 * 2;
    const uint8_t* text = m.memory(pc98 ? 0xA000 : 0x9000, 0, text_size);
    out.text.assign(text, text + text_size);
    platform::DisplayFrame frame;
    m.frame(frame);
    out.shown = frame.cells;
    out.log = fake.files.files["olt.log"];
    LineNode* node = line_store.back_tail;
    do {
        out.ring.push_back(node->text == nullptr               ? "(none)"
                           : node->text == line_store.line_buf ? "(current)"
                                                               : node->text);
        node = node->next;
    } while (node != line_store.back_tail);
    out.line.assign(line_store.line_buf, static_cast<std::size_t>(line_store.line_len));
    out.after_line = line_store.after_line;
    out.row = conversation_window.row;
    out.col = conversation_window.col;
    out.pending_lead = screen_state.pending_lead;
    out.after_first_half = screen_state.after_first_half;
    out.watched = watched;
    out.screens_at_lines = screens_at_lines;
    serial_close();
    serial_attach(nullptr, nullptr);
    reset_serial_port();
    received_log.log_file.reset();
    return out;
}

// The streams: each case's bytes, repeated `times`.
struct Stream {
    const char* name;
    std::string bytes;
    int times;
};

std::vector<Stream> streams() {
    std::string line80(80, 'a'), line81(81, 'b'), line82(82, 'c');
    std::mt19937 random(1996);
    std::string noise, sjis_noise;
    const char picks[] = {'\0',   '\r',   '\n',   'x',    ' ',    '\x82', '\xa0',
                          '\xb1', '\xe0', '\xfc', '\x40', '\x7f', '\x80'};
    for (int i = 0; i < 3000; ++i) noise += static_cast<char>(random() & 0xFF);
    for (int i = 0; i < 3000; ++i) sjis_noise += picks[random() % sizeof picks];
    return {
        {"chat lines", "[01:023:ﾗﾝﾀﾝ        ] こんばんは～☆ 今日はいい天気でしたね。abc 123\r\n"_sj, 30},
        {"lines of 80, 81 and 82 bytes", line80 + "\n" + line81 + "\n" + line82 + "\r\n", 8},
        {"lead byte in the 81st place", std::string(80, 'd') + "アイ\n"_sj + std::string(79, 'e') + "ア\n"_sj,
         6},
        {"line ends with no LF, double-byte across them",
         "x" + std::string("あいうえおかきくけこ"_sj) + "ﾗﾝﾀﾝ"_sj, 40},
        {"CR, NUL and LF anywhere",
         std::string("a\rb\0c\n\r\r\n\n\0\rx\r\0\n\0\0", 19) + "\x82\r\n\x82"
                                                               "a\n",
         12},
        {"a watcher pumping for the answer", "?who\r\n" + std::string("ans") + "\r\n\r\n?again\n\r\0later\n",
         10},
        {"any bytes", noise, 1},
        {"Shift-JIS halves, controls and line ends", sjis_noise, 1},
    };
}

void expect_same(const Outcome& runs, const Outcome& bytes) {
    EXPECT_EQ(runs.text, bytes.text);
    EXPECT_TRUE(runs.shown == bytes.shown);
    EXPECT_EQ(runs.log, bytes.log);
    EXPECT_EQ(runs.ring, bytes.ring);
    EXPECT_EQ(runs.line, bytes.line);
    EXPECT_EQ(runs.after_line, bytes.after_line);
    EXPECT_EQ(runs.row, bytes.row);
    EXPECT_EQ(runs.col, bytes.col);
    EXPECT_EQ(runs.pending_lead, bytes.pending_lead);
    EXPECT_EQ(runs.after_first_half, bytes.after_first_half);
    EXPECT_EQ(runs.watched, bytes.watched);
    EXPECT_TRUE(runs.screens_at_lines == bytes.screens_at_lines);
}

TEST(ReceiveRuns, RunsLeaveWhatBytesOneByOneLeave) {
    struct Screen {
        MachineKind kind;
        int columns;
    };
    const Screen screens[] = {{MachineKind::dosv, 80}, {MachineKind::dosv, 100}, {MachineKind::pc98, 80}};
    const Area areas[] = {{1, 4}, {0, 0}, {5, 12}};
    for (const Screen& screen : screens) {
        for (const Area& area : areas) {
            for (const Stream& s : streams()) {
                SCOPED_TRACE(testing::Message()
                             << (screen.kind == MachineKind::pc98 ? "pc98 " : "dosv ") << screen.columns
                             << " columns, area " << area.top << "/" << area.bottom << ": " << s.name);
                std::string stream;
                for (int i = 0; i < s.times; ++i) stream += s.bytes;
                Outcome bytes = receive_all(screen.kind, screen.columns, area, stream, true);
                Outcome runs = receive_all(screen.kind, screen.columns, area, stream, false);
                EXPECT_FALSE(bytes.log.empty());
                expect_same(runs, bytes);
            }
        }
    }
}

// The text memory and what the screen shows after bytes written into a
// window that starts at (column, row), by term_putc of each byte or by
// term_write of the whole.
struct Written {
    std::vector<uint8_t> text;
    std::vector<platform::DisplayCell> shown;
    int row, col;
    bool operator==(const Written&) const = default;
};

Written write_into(MachineKind kind, int column, int row, const std::string& bytes, bool as_run) {
    FakeMachine fake;
    platform::HostMachine m(kind, 80, 25);
    detect_machine(m);
    paint_unrefreshed(m, kind != MachineKind::dosv);
    TermWindow w;
    set_term_margins(w, 2, 3);
    w.row = static_cast<int16_t>(row);
    w.col = static_cast<int16_t>(column);
    if (as_run) {
        term_write(w, bytes.data(), bytes.size());
    } else {
        for (char b : bytes) screen_ops.term_putc(w, static_cast<uint8_t>(b));
    }
    std::size_t size = kind == MachineKind::dosv ? 80 * 25 * 2 : 0x4000;
    const uint8_t* t = m.memory(kind == MachineKind::dosv ? 0x9000 : 0xA000, 0, size);
    platform::DisplayFrame frame;
    m.frame(frame);
    return {std::vector<uint8_t>(t, t + size), frame.cells, w.row, w.col};
}

// The run writer on its own: short runs of line ends, double-byte halves and
// plain bytes from any place in the area (the last column, the last row,
// above and below it) leave what term_putc of each byte leaves, including
// what a DOS/V screen shows of cells stored earlier and never refreshed.
TEST(ReceiveRuns, TermWriteMatchesTermPutcByteByByte) {
    std::mt19937 random(98);
    const char picks[] = {'\r', '\n', 'y', '\x82', '\xa0', '\xe0', '\x40', '\x9f', '\x20'};
    const int rows[] = {0, 2, 10, 20, 21, 23};
    for (MachineKind kind : {MachineKind::dosv, MachineKind::pc98}) {
        for (int trial = 0; trial < 600; ++trial) {
            std::string bytes;
            for (int n = static_cast<int>(random() % 40); n > 0; --n) bytes += picks[random() % sizeof picks];
            int column = random() % 2 ? 79 : static_cast<int>(random() % 80);
            int row = rows[random() % std::size(rows)];
            SCOPED_TRACE(testing::Message() << (kind == MachineKind::pc98 ? "pc98" : "dosv") << " trial "
                                            << trial << " from " << column << "," << row);
            EXPECT_TRUE(write_into(kind, column, row, bytes, true) ==
                        write_into(kind, column, row, bytes, false));
        }
    }
}

}  // namespace
