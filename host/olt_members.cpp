// The cast and the text pools of the scripted room, and the generator behind
// its timing. The handles are chosen to cover every shape a handle takes in
// the chat: kanji, kana, half-width katakana and ASCII; with and without
// "くん", "さん", "ちゃん"; with ASCII blanks and ideographic spaces inside;
// from 3 to the full 12 bytes.
#include "host/olt_members.h"

#include "text/sjis_literal.h"

namespace olt {

namespace {

constexpr CastMember CAST[] = {
    {"たろうくん"_sjv, 12, "TRK30512", 1},   {"はなこ"_sjv, 7, "HNK10077", 1},
    {"さくらちゃん"_sjv, 23, "SKR22310", 1}, {"みかんさん"_sjv, 31, "MKN40131", 2},
    {"ひろ　くん"_sjv, 45, "HRO51145", 1},   {"ゆき　だるま"_sjv, 56, "YKD00356", 2},
    {"山田　花子"_sjv, 63, "YMD77063", 3},   {"Taka", 8, "TKA12008", 1},
    {"Dr. Jekyll", 71, "JKL66071", 2},       {"mike  j", 88, "MIK90188", 3},
    {"ﾏﾘﾝ"_sjv, 90, "MRN34090", 1},          {"夜更かし猫"_sjv, 102, "YFK25102", 2},
    {"ぽんた"_sjv, 115, "PNT81115", 1},      {"starlight_99", 127, "STL99127", 3},
    {"ねこまんま"_sjv, 134, "NKM47134", 2},
};

constexpr std::string_view CHAT[] = {
    "今日は寒いですね"_sjv,
    "お茶いれてきました(^^)"_sjv,
    "最近なにか面白いことありました？"_sjv,
    "新しいパソコン欲しいなあ"_sjv,
    "モデム速くなりましたよね"_sjv,
    "うちは２４００ｂｐｓでつないでます"_sjv,
    "眠くなってきた…"_sjv,
    "明日は早起きしないと"_sjv,
    "夕ご飯はカレーでした"_sjv,
    "なるほどー"_sjv,
    "わはは(^o^)"_sjv,
    "それ、わかります"_sjv,
    "週末はどこか行きます？"_sjv,
    "雨やみましたね"_sjv,
    "ログ取ってます？"_sjv,
    "猫が膝に乗ってきた(=^.^=)"_sjv,
    "ラーメン食べたい"_sjv,
    "今夜は星がきれいですよ"_sjv,
    "電話代がこわい(^^;)"_sjv,
    "おもしろいですねー"_sjv,
    "ふむふむ"_sjv,
    "そろそろ寝ようかな"_sjv,
    "レポート書いてます…"_sjv,
    "コーヒーおかわり"_sjv,
    "新しいゲーム買いました"_sjv,
    "ハードディスク付けました！"_sjv,
    "フロッピー整理してます"_sjv,
    "音楽なに聴いてます？"_sjv,
    "えへへ"_sjv,
    "ちょっと離席します"_sjv,
    "もどりました"_sjv,
    "今日もおつかれさまでした"_sjv,
    "みかんがおいしい季節ですね"_sjv,
    "キーボードの調子が悪いです(^^;)"_sjv,
    "ＲＰＧやってたら朝になりそう"_sjv,
    "お腹すいた～"_sjv,
};

// "今何時？" is answered by an A rule (the whole message), the others by a W
// rule (a message that contains "lbn").
constexpr std::string_view QUESTIONS[] = {
    "今何時？"_sjv,
    "lbnって何ですか？"_sjv,
    "lbn使ってる人いますか？"_sjv,
    "lbnの調子はどう？"_sjv,
};

constexpr std::string_view ANSWERS[] = {
    "はい？なんでしょう"_sjv,    "呼びました？(^^)"_sjv, "そうですね～"_sjv,
    "なるほど、そうかも"_sjv,    "ですよね！"_sjv,       "うーん、どうでしょう(^^;)"_sjv,
    "ありがとうございます♪"_sjv, "あはは"_sjv,           "了解です"_sjv,
    "え、ほんとですか？"_sjv,    "いいですねー"_sjv,     "ちょっと考えます…"_sjv,
};

constexpr std::string_view MESSAGES[] = {
    "こっそり失礼します(^^)"_sjv, "さっきの話、おもしろかったです"_sjv, "今度オフ会しませんか？"_sjv,
    "元気にしてました？"_sjv,     "メッセージ届いてますか？"_sjv,       "またお話ししましょうね"_sjv,
    "あとでメール送りますね"_sjv,
};

constexpr std::string_view REPLIES[] = {
    "メッセージありがとう！"_sjv, "読みましたよ(^^)"_sjv,     "了解です～"_sjv,
    "こちらこそよろしくです"_sjv, "はーい、わかりました"_sjv,
};

constexpr std::string_view GREETINGS[] = {
    "こんばんは"_sjv, "こんばんわ"_sjv, "こんにちは"_sjv, "こんにちわ"_sjv,
    "おはよう"_sjv,   "こんこん"_sjv,   "ばんわ"_sjv,     "はじめまして"_sjv,
};

constexpr std::string_view ENDINGS[] = {
    ""_sjv, "(^^)/"_sjv, "～"_sjv, "♪"_sjv, "(^_^)"_sjv,
};

}  // namespace

std::span<const CastMember> cast_members() { return CAST; }
std::span<const std::string_view> chat_lines() { return CHAT; }
std::span<const std::string_view> question_lines() { return QUESTIONS; }
std::span<const std::string_view> answer_lines() { return ANSWERS; }
std::span<const std::string_view> message_lines() { return MESSAGES; }
std::span<const std::string_view> reply_lines() { return REPLIES; }
std::span<const std::string_view> greeting_words() { return GREETINGS; }
std::span<const std::string_view> greeting_endings() { return ENDINGS; }

std::string_view hour_greeting(int minute_of_day) {
    int hour = ((minute_of_day % 1440) + 1440) % 1440 / 60;
    if (hour >= 5 && hour < 11) return "おはようございます"_sjv;
    if (hour >= 11 && hour < 18) return "こんにちは"_sjv;
    return "こんばんは"_sjv;
}

uint64_t Prng::next() {
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t Prng::below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }

int64_t Prng::pause(int64_t mean) {
    if (mean < 4) mean = 4;
    int64_t span = mean * 3 / 2;
    return mean / 4 + static_cast<int64_t>(next() % static_cast<uint64_t>(span));
}

}  // namespace olt
