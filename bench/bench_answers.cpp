// The automatic answers' cost per received speaker line: the receive pump
// over chat lines with the automatic-answer watcher registered and 0, 200
// and 1,000 contains rules, none of which answers the text. Each run with
// rules also pumps the same text with no rules in every iteration and
// reports "of_none": its time per line divided by the time with no rules,
// so that both see the same moments of a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/chat_text.h"
#include "bench/ring_feed.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "machine/host_machine.h"
#include "receive/answer_index.h"
#include "receive/auto_answer.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"
#include "text/sjis_text.h"

namespace {

// Seconds to pump the text through, 2 KiB at a time.
double pump_seconds(platform::SerialHardware& hw, const std::string& text) {
    auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < text.size(); at += 2048) {
        store_in_ring(hw, text.data() + at, std::min<std::size_t>(2048, text.size() - at));
        while (serial_rx_count() > 0) receive_pump();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// count contains rules of three kana each (past the 400th with the rule's
// number, and with a half-width ｱ while the message holds them), none of
// them in the message.
std::vector<SbmRule> contains_rules(int count, const std::string& message) {
    const std::string kana = "こんばはいてえきでしたねあおかさのまやら"_sj;  // 20 kana of 2 bytes
    auto kana_at = [&kana](int k) { return kana.substr(static_cast<std::size_t>(k % 20) * 2, 2); };
    const std::string half_a = "ｱ"_sj;
    std::vector<SbmRule> rules;
    for (int i = 0; i < count; ++i) {
        std::string pattern = kana_at(i) + kana_at(i / 20) + kana_at(i * 7 + 3);
        if (i >= 400) pattern += std::to_string(i);
        while (sjis_contains(message.c_str(), pattern.c_str())) pattern += half_a;
        rules.push_back(SbmRule{'W', pattern, "ok"});
    }
    return rules;
}

// The pump with the watcher and state.range(0) rules, against no rules.
void BM_AnswerRules(benchmark::State& state) {
    FakeMachine machine;
    machine.clock.idle_advances = false;
    platform::HostMachine screen(platform::MachineKind::dosv, 80, 25);
    build_world(screen, 1000);
    FakeSerialHardware line;
    serial_attach(&line, nullptr);
    serial_open(LineParams{FLOW_NONE, 3, 0, 0, 0, 2, -1}, 7);
    settings.sbm_flag = 1;
    switch_auto_answer(0, 1);
    const std::string text = chat_text();
    const std::string message = "こんばんは～☆ 今日はいい天気でしたね。abc 123"_sj;
    std::vector<SbmRule> rules = contains_rules(static_cast<int>(state.range(0)), message), none;
    const double lines = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
    double with_seconds = 0, none_seconds = 0;
    for (auto _ : state) {
        std::swap(settings.sbm, rules);
        rebuild_answer_index();
        double seconds = pump_seconds(line, text);
        std::swap(settings.sbm, rules);
        std::swap(settings.sbm, none);
        rebuild_answer_index();
        none_seconds += pump_seconds(line, text);
        std::swap(settings.sbm, none);
        with_seconds += seconds;
        state.SetIterationTime(seconds);
    }
    if (!line.sent.empty()) state.SkipWithError("a rule answered the text");
    state.counters["ns_per_line"] = with_seconds * 1e9 / (lines * static_cast<double>(state.iterations()));
    state.counters["none_ns_per_line"] =
        none_seconds * 1e9 / (lines * static_cast<double>(state.iterations()));
    if (none_seconds > 0) state.counters["of_none"] = with_seconds / none_seconds;
    switch_auto_answer(1, 0);
    serial_close();
    serial_attach(nullptr, nullptr);
    reset_serial_port();
}

BENCHMARK(BM_AnswerRules)->Arg(0)->Arg(200)->Arg(1000)->UseManualTime();

}  // namespace
