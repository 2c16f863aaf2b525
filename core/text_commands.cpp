// Sending a text file and the fixed phrases.
//
// A text file is read through the platform's one opener, so only a regular
// file is sent (a directory, a device or a FIFO cannot be opened, and the
// refusal names why), its name typed in Shift-JIS and converted where it is
// opened. Each read takes at
// most 255 bytes, which then go out with CR in place of the line feed (or
// with CR added), one byte at a time; a byte the full send ring refuses is
// tried again after a short sleep. After each line the host's echo of its
// line end is awaited (at most the string waits' time limit), looked for from
// where the receive ring stood before the line began to go out, so an echo
// that comes back while the line is still being sent is seen; then the pump
// takes the echoed bytes. ESC, looked for after every byte, while a full send
// ring is waited on and between those pump steps, stops the sending: what
// went out stays sent.
//
// A fixed phrase is scanned and pasted by characters, so the second byte of
// a double-byte character (0x5C in 表 or ソ) is never taken for a backslash.
// What is pasted is held to the input line's room by the main loop.
#include "core/text_commands.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "automation/send_macro.h"
#include "config/settings.h"
#include "console/machine.h"
#include "core/commands.h"
#include "core/main_loop.h"
#include "platform/platform.h"
#include "receive/receive_pump.h"
#include "receive/string_wait.h"
#include "serial/serial_port.h"
#include "text/console_io.h"
#include "text/sjis_literal.h"
#include "views/bars.h"
#include "views/dialogs.h"
#include "views/selection_window.h"

namespace {

constexpr int ESC = 0x1B;
// One read of the file: 255 bytes and the terminator, like fgets.
constexpr int FILE_READ_SIZE = 256;
// About a millisecond between two tries of a byte the send ring refused.
constexpr long SEND_RETRY_PAUSE = 333;

// Reads the keys waiting: true when one of them was ESC. The others are
// thrown away.
bool escape_typed() {
    bool escape = false;
    for (int c = console_poll(); c >= 0; c = console_poll())
        if (c == ESC) escape = true;
    return escape;
}

// Queues the byte, sleeping between tries while the send ring is full;
// false when ESC was typed meanwhile.
bool put_byte(uint8_t b) {
    while (!serial_put(b, 0)) {
        if (escape_typed()) return false;
        platform::pause(SEND_RETRY_PAUSE);
    }
    return true;
}

// Sends the n bytes of a line (its CR included), waits for the echo of its
// line end and lets the pump take n + 2 received bytes; false on ESC.
bool send_file_line(const char* line, std::size_t n) {
    ReplyMark echo_from = mark_reply();
    for (std::size_t i = 0; i < n; ++i)
        if (!put_byte(static_cast<uint8_t>(line[i])) || escape_typed()) return false;
    wait_byte(echo_from, '\n');
    for (std::size_t i = 0; i < n + 2; ++i) {
        keep_pump_awake();  // these steps take what has come; they do not wait for more
        receive_pump();
        if (escape_typed()) return false;
    }
    return true;
}

// The file's lines, each with CR for its line end, until its end or ESC.
void send_lines(platform::TextFile& file) {
    while (file.read_line(core_state.work_line, FILE_READ_SIZE)) {
        std::size_t n = std::strlen(core_state.work_line);
        if (n > 0 && core_state.work_line[n - 1] == '\n') {
            core_state.work_line[n - 1] = '\r';
        } else {
            core_state.work_line[n++] = '\r';
            core_state.work_line[n] = '\0';
        }
        if (!send_file_line(core_state.work_line, n)) return;
    }
}

bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// A double-byte character starts at p.
bool double_byte_at(const char* p) {
    return is_lead(static_cast<uint8_t>(p[0])) && is_trail(static_cast<uint8_t>(p[1]));
}

// One step of the paste: every backslash followed by `from` becomes `to`.
// A backslash takes the single byte after it as its pair whether or not the
// pair is replaced, so a pair that does not match is never tried again
// from its second byte.
std::string replace_escape(const std::string& text, char from, char to) {
    std::string out;
    for (const char* p = text.c_str(); *p != '\0';) {
        if (double_byte_at(p)) {
            out.append(p, 2);
            p += 2;
        } else if (*p == '\\' && p[1] != '\0' && !double_byte_at(p + 1)) {
            if (p[1] == from)
                out += to;
            else
                out.append(p, 2);
            p += 2;
        } else {
            out += *p++;
        }
    }
    return out;
}

// Runs the phrase as a send macro under its notice, the cursor hidden.
void run_phrase_macro(const char* phrase) {
    message_box(BOX_PLAIN, 0, "%s", "             定型文簡易マクロ実行中です  中止は [ESC]"_sj);
    screen_ops.cursor_off();
    run_macro(phrase);
    screen_ops.cursor_on();
    close_message_box();
}

}  // namespace

void send_text_file() {
    // The prompt's own buffer: it holds what the bottom rows can (3 x columns
    // bytes), more than work_line on a screen wider than 85 columns.
    std::unique_ptr<char[]> name(prompt_line("SEND-TXT : 送信するファイル名を入力して下さい"_sj, nullptr));
    if (name[0] == '\0') return;
    std::string why;
    std::optional<platform::TextFile> file = platform::open_text_file(name.get(), why);
    if (!file) {
        std::string shown =
            why.empty() ? std::string(name.get()) : std::string(name.get()) + " (" + why + ")";
        message_box(BOX_ERROR, -1, "SEND-TXT : %s をオープン出来ません(;_;)"_sj, shown.c_str());
        return;
    }
    message_box(BOX_PLAIN, 0, "SEND-TXT : %s を送信中です"_sj, name.get());
    send_lines(*file);
    close_message_box();
}

void fixed_phrase() {
    std::vector<const char*> list;
    for (const std::string& phrase : settings.teikei) list.push_back(phrase.c_str());
    list.push_back(nullptr);
    int i = selection_window(
        list.data(), "---- 定型文ペーストウインドウ --------------------------------------------------"_sj);
    redraw_bars();
    if (i < 0 || static_cast<std::size_t>(i) >= settings.teikei.size()) return;
    const char* phrase = list[static_cast<std::size_t>(i)];
    if (settings.teikei_macro != 0 && phrase_is_macro(phrase)) {
        run_phrase_macro(phrase);
        return;
    }
    insert_at_cursor(phrase_paste_text(phrase).c_str());
}

bool phrase_is_macro(const char* phrase) {
    for (const char* p = phrase; *p != '\0';) {
        if (double_byte_at(p)) {
            p += 2;
        } else if (*p == '*' || *p == '!') {
            return true;
        } else if (*p == '\\') {
            if (p[1] == '\0' || std::strchr("r*!\\;[]", p[1]) == nullptr) return true;
            p += 2;
        } else {
            ++p;
        }
    }
    return false;
}

std::string phrase_paste_text(const char* phrase) {
    std::string text = replace_escape(phrase, '\\', '\\');
    for (char c : {'r', 'R', '*', '!'}) text = replace_escape(text, c, c);
    return text;
}
