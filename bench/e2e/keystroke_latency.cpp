// Keystroke-to-screen latency of the real program, measured by hand: lbn runs
// in a pseudo-terminal on a TCP line to a scripted host; each key is written
// into the terminal and timed until its echo shows in the input line of the
// screen read back through libvterm. Measured idle and while the host floods
// the line with chat lines (at 38400 bit/s, and as fast as the line takes
// them). Prints min, median, 95th and 99th percentile and max per run, and
// the same for the machine itself: `cat` echoing raw in the same kind of
// pseudo-terminal, read back the same way, idle and while a second lbn takes
// an unpaced flood beside it, so that what the machine's pseudo-terminals
// and scheduling add (a millisecond or more at the tail on a shared virtual
// machine, more under load) can be told from what lbn adds.
//
// Keys are typed in lines of 200 (the input line holds 238 bytes), each sent
// with Enter, which is not timed; the p99 of the default 1,000 keys is not
// one late key's.
//
//   lbn_keystroke_bench [keys (default 1000)] [machine (default dosv)] [lbn binary]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_harness.h"
#include "tests/pty_process.h"
#include "tests/vterm_screen.h"
#include "text/sjis_literal.h"

namespace {

using Clock = std::chrono::steady_clock;

// One received chat line as the host sends it: Shift-JIS, CR LF.
const std::string& chat_line() {
    static const std::string line =
        "[01:023:ﾗﾝﾀﾝ        ] こんばんは～☆ 今日はいい天気でしたね。abc 123\r\n"_sj;
    return line;
}

// What the host sends at a time: a line when paced; unpaced, 256 lines in
// one write, as a network hands over full segments. A peer that wrote each
// line on its own would keep a processor busy with system calls, and the
// scheduler would let it delay the kernel's terminal work queued beside it
// by milliseconds: the bench's own load, not lbn's.
std::function<std::string(int)> flood_lines(long bytes_per_second) {
    if (bytes_per_second > 0) return [](int) { return chat_line(); };
    return [](int) {
        static const std::string block = [] {
            std::string lines;
            for (int i = 0; i < 256; ++i) lines += chat_line();
            return lines;
        }();
        return block;
    };
}

struct Run {
    const char* name;
    long flood_bytes_per_second;  // -1: no flood; 0: as fast as the line takes them
};

struct Result {
    std::vector<double> ms;
    long flood_bytes = 0;
    double seconds = 0;  // since the flood started
};

double percentile(const std::vector<double>& sorted, double p) {
    size_t index = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// Keys typed into the input line before it is sent.
constexpr int LINE_KEYS = 200;

// Types keys one by one and times each until its echo is on the screen.
bool measure(const Run& run, int keys, const SessionOptions& base, Result& result) {
    ScriptedPeer peer;
    SessionOptions options = base;
    options.args = {peer.line_argument()};
    LbnSession session(options);
    if (!session.reach_main_loop() || !peer.wait_connected()) {
        std::fprintf(stderr, "%s: the program did not reach its main loop\n", run.name);
        return false;
    }
    auto flood_start = Clock::now();
    if (run.flood_bytes_per_second >= 0) {
        peer.start_flood(1 << 30, flood_lines(run.flood_bytes_per_second), run.flood_bytes_per_second);
        session.pump(500);  // let the flood get going
    }
    int row0 = session.last_row() - 2;
    int columns = session.screen().columns();
    for (int i = 0; i < keys; ++i) {
        if (i > 0 && i % LINE_KEYS == 0) {
            session.type("\r");
            if (!session.wait_for([&](const VtermScreen& s) { return s.cell(0, row0).ch == U' '; },
                                  std::chrono::milliseconds(5000))) {
                std::fprintf(stderr, "%s: the input line was not sent\n", run.name);
                return false;
            }
        }
        char32_t key = static_cast<char32_t>('a' + i % 26);
        int column = i % LINE_KEYS % columns, row = row0 + i % LINE_KEYS / columns;
        auto typed = Clock::now();
        session.type(std::string(1, static_cast<char>(key)));
        if (!session.wait_for([&](const VtermScreen& s) { return s.cell(column, row).ch == key; },
                              std::chrono::milliseconds(5000))) {
            std::fprintf(stderr, "%s: key %d never showed\n", run.name, i);
            return false;
        }
        result.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - typed).count());
        session.pump(20);  // a short gap before the next key, output still read
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - flood_start).count();
    if (run.flood_bytes_per_second >= 0) result.flood_bytes = peer.finish_flood(true);
    return true;
}

// The same keys typed at `cat` in a raw terminal and timed until their echo
// shows, with the same gap between keys. With a flood, a second lbn takes an
// unpaced flood meanwhile, its screen read by a thread of its own: the
// machine under the same load as in lbn's flood run.
bool measure_cat(int keys, const SessionOptions& base, bool flooded, Result& result) {
    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<LbnSession> session;
    std::atomic<bool> stop{false};
    std::thread reader;
    if (flooded) {
        peer = std::make_unique<ScriptedPeer>();
        SessionOptions options = base;
        options.args = {peer->line_argument()};
        session = std::make_unique<LbnSession>(options);
        if (!session->reach_main_loop() || !peer->wait_connected()) {
            std::fprintf(stderr, "cat: the flooded program did not reach its main loop\n");
            return false;
        }
        peer->start_flood(1 << 30, flood_lines(0), 0);
        reader = std::thread([&] {
            while (!stop) session->pump(20);
        });
    }
    struct Stop {
        std::atomic<bool>& stop;
        std::thread& reader;
        ~Stop() {
            stop = true;
            if (reader.joinable()) reader.join();
        }
    } stop_reader{stop, reader};
    auto flood_start = Clock::now();
    PtyProcess cat("/bin/sh", {"-c", "stty raw -echo && echo ready && exec cat"}, {}, 80, 25);
    VtermScreen screen(80, 25);
    auto give_up = Clock::now() + std::chrono::seconds(5);
    std::string start;
    while (start.find("ready") == std::string::npos && Clock::now() < give_up) start += cat.read(100);
    if (start.find("ready") == std::string::npos) {
        std::fprintf(stderr, "cat: did not start\n");
        return false;
    }
    screen.feed(start);
    for (int i = 0; i < keys; ++i) {
        char32_t key = static_cast<char32_t>('a' + i % 26);
        int column = i % 80, row = 0;
        if (column == 0) screen.feed("\x1b[H\x1b[2J");  // each row of keys on a cleared screen
        auto typed = Clock::now();
        cat.write(std::string(1, static_cast<char>(key)));
        give_up = typed + std::chrono::seconds(5);
        while (screen.cell(column, row).ch != key && Clock::now() < give_up) screen.feed(cat.read(20));
        if (screen.cell(column, row).ch != key) {
            std::fprintf(stderr, "cat: key %d never showed\n", i);
            return false;
        }
        result.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - typed).count());
        screen.feed(cat.read(20));  // the same short gap before the next key
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - flood_start).count();
    if (flooded) result.flood_bytes = peer->finish_flood(true);
    return true;
}

void print(const char* name, Result& result, long flood_bytes_per_second) {
    std::sort(result.ms.begin(), result.ms.end());
    std::string rate = flood_bytes_per_second < 0
                           ? "-"
                           : std::to_string(static_cast<long>(static_cast<double>(result.flood_bytes) /
                                                              result.seconds));
    std::printf("%-18s %8.3f %8.3f %8.3f %8.3f %8.3f %14s\n", name, result.ms.front(), percentile(result.ms, 0.5),
                percentile(result.ms, 0.95), percentile(result.ms, 0.99), result.ms.back(), rate.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int keys = argc > 1 ? std::atoi(argv[1]) : 1000;
    SessionOptions options;
    if (argc > 2) options.machine = argv[2];
    if (argc > 3) options.binary = argv[3];
    if (keys < 1 || keys > 100000) {
        std::fprintf(stderr, "keys: 1..100000\n");
        return 2;
    }
    const Run runs[] = {{"idle", -1}, {"flood 38400 bit/s", 3840}, {"flood unpaced", 0}};
    std::printf("%d keys on %s; milliseconds from the key to its echo on the screen\n", keys,
                options.machine.c_str());
    std::printf("%-18s %8s %8s %8s %8s %8s %14s\n", "run", "min", "median", "p95", "p99", "max",
                "flood bytes/s");
    int failures = 0;
    for (const Run& run : runs) {
        Result result;
        if (!measure(run, keys, options, result)) {
            ++failures;
            continue;
        }
        print(run.name, result, run.flood_bytes_per_second);
    }
    for (bool flooded : {false, true}) {
        Result cat;
        if (measure_cat(keys, options, flooded, cat))
            print(flooded ? "cat, lbn flooded" : "cat, idle", cat, flooded ? 0 : -1);
        else
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
