// The fixed forms of the OLT chat as the host sends them, byte for byte, and
// the Shift-JIS text helpers they rest on.
//
// Every builder returns a whole line ending in CR LF (the prompts, which are
// left open, end without it). Fields have fixed widths: a channel is two bytes
// ("07", or "S" and a digit for a scramble channel), a member number three
// digits, an ID eight bytes and a handle twelve, both blank-padded and cut at
// a character boundary, so every bracket and colon stands at its column.
// Texts passed in are taken to be clean Shift-JIS (see clean_text).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/sjis_literal.h"

namespace olt {

// Channels 1..50 are the ordinary ones; SCRAMBLE_BASE + 1..9 the scramble
// channels "S1".."S9".
inline constexpr int CHANNEL_MAX = 50;
inline constexpr int SCRAMBLE_BASE = 100;
inline constexpr int SCRAMBLE_MAX = 9;

inline constexpr std::size_t HANDLE_WIDTH = 12;
inline constexpr std::size_t ID_WIDTH = 8;

// Shift-JIS byte classes.
bool sjis_lead(unsigned char c);
bool sjis_trail(unsigned char c);
// A byte that stands for one character on its own: ASCII 0x20-0x7E and the
// half-width katakana and signs 0xA1-0xDF.
bool sjis_single(unsigned char c);
// The length of the character at byte i: 2 for a lead byte with a byte after
// it, else 1.
std::size_t char_length(std::string_view s, std::size_t i);

// The text with everything dropped that is not a printable character: control
// bytes, ESC, lone lead bytes and bytes that are not Shift-JIS.
std::string clean_text(std::string_view s);
// The text cut to at most `width` bytes without splitting a character.
std::string cut_text(std::string_view s, std::size_t width);
// The text cut as cut_text and padded with blanks to exactly `width` bytes.
std::string fit_field(std::string_view s, std::size_t width);
// The text without ASCII blanks and ideographic spaces.
std::string plain_name(std::string_view s);
// The text without ASCII blanks at both ends.
std::string_view trim_blanks(std::string_view s);
// Whether `needle` occurs in `text` starting at a character boundary.
bool contains_text(std::string_view text, std::string_view needle);
// Whether the handle carries one of the honorifics "くん", "さん", "ちゃん".
bool has_honorific(std::string_view handle);

bool is_scramble(int channel);
bool valid_channel(int channel);
// "07" or "S3".
std::string channel_field(int channel);
// "007".
std::string number_field(int number);
// "21:05" for a minute of the day.
std::string clock_text(int minute_of_day);

// speaker line: "[", channel, ":", number, ":", handle(12), "] ", message.
std::string speaker_line(int channel, int number, std::string_view handle, std::string_view message);

enum class EventKind { access, scramble_join, quit, move, scramble_end };
// The event text, beginning with a blank, without the line end.
std::string_view event_text(EventKind kind);
// event line: "-------- [", channel, ":", number, ":", handle(12), "]", text.
std::string event_line(int channel, int number, std::string_view handle, EventKind kind);

// The announcement of a personal message and the message on the next line:
// ANNOUNCE_LEAD (10 bytes), "[", channel, ":", number, ":", ID(8), ":",
// handle(12), "]", " からのメッセージです。".
std::string personal_message(int channel, int number, std::string_view id, std::string_view handle,
                             std::string_view message);

// One user of the user list.
struct ListEntry {
    std::string id;
    int channel = 0;
    int number = 0;
    std::string handle;
    int minute_of_day = 0;  // when the user came in
};
// One user's 38 bytes: ID(8), " [", channel, ":", number, ":", handle(12),
// "]", " (HH:MM)".
std::string list_entry(const ListEntry& entry);
// The whole user list: LIST_TITLE, a header line beginning with "チャンネル",
// lines of one or two users (the second from byte 40), two empty lines.
std::string user_list(const std::vector<ListEntry>& entries, int minute_of_day);

inline constexpr std::string_view CRLF = "\r\n";
inline constexpr std::string_view ANNOUNCE_LEAD = "【ＣＡ】　"_sjv;
inline constexpr std::string_view ANNOUNCE_TAIL = " からのメッセージです。"_sjv;
inline constexpr std::string_view LIST_TITLE = "-------- 現在のご利用者一覧"_sjv;
// Left open: the host waits for the answer on the same line.
inline constexpr std::string_view CHANNEL_PROMPT =
    "チャンネル番号またはコマンド (1-50, S1-S9, /U, /E) : "_sjv;
inline constexpr std::string_view CONFIRM_PROMPT = "よろしいですか (Y/N) ? "_sjv;
inline constexpr std::string_view ID_PROMPT = "送信先ＩＤ="_sjv;
inline constexpr std::string_view TEXT_PROMPT = "\r\n>";
// Lines, without their line end.
inline constexpr std::string_view ECHO_OFF_LINE = "-------- エコーを停止します。　"_sjv;
inline constexpr std::string_view ECHO_ON_LINE = "-------- エコーを再開します。"_sjv;
inline constexpr std::string_view NO_TARGET_LINE = "-------- 送信先は現在ご利用中ではありません。"_sjv;
inline constexpr std::string_view SENT_LINE = "-------- メッセージを送信しました。"_sjv;
inline constexpr std::string_view CANCELLED_LINE = "-------- 送信を取り消しました。"_sjv;
inline constexpr std::string_view BAD_COMMAND_LINE = "-------- コマンドが正しくありません。(/? で一覧)"_sjv;
inline constexpr std::string_view BAD_CHANNEL_LINE =
    "-------- チャンネル番号は 1～50 または S1～S9 です。"_sjv;
inline constexpr std::string_view GOODBYE_LINE = "-------- ご利用ありがとうございました。"_sjv;

}  // namespace olt
