// Received chat text for the benchmarks: 64 KiB of OLT speaker lines with
// half-width and full-width characters and CR LF line ends.
#pragma once

#include <string>

#include "text/sjis_literal.h"

inline std::string chat_text() {
    std::string line = "[01:023:ﾗﾝﾀﾝ        ] こんばんは～☆ 今日はいい天気でしたね。abc 123\r\n"_sj;
    std::string text;
    while (text.size() < 64 * 1024) text += line;
    return text;
}
