// Reading lbn.cfg into `settings`.
//
// The file is read once at start-up, in pieces of at most 255 bytes (a longer
// line becomes several pieces, each handled as a line of its own). A piece
// that begins with ";", "#", TAB, space or LF is a comment; any other piece is
// a key, "=", and a value that ends at the first TAB. The key picks a handler
// from a fixed table of 38 keys and LOG_UTF8, this build's own, compared in
// full and case-sensitively; unknown keys are skipped without a word. Each
// handler parses its value and stores it into `settings`; the handlers of the
// nine keys that can change at run time then register their settings-menu
// items, so the menu follows the order of the file. Numbers are read like
// atol and kept in 16 bits (32 for RS_SPEED) with wrap-around; the ranges are
// checked on the stored number. Every error ends the program through
// fatal_error, with the file's name, the number of the line and the line
// itself as the error's place, so read_config returns only after the whole
// file was read and accepted. Nothing is written back.
//
// Given a report list, the same reading also says what it did with every line
// it did not take as written (an unknown key, a keyword it does not know, a
// number atol reads otherwise, a value dropped or replaced); a line it would
// refuse is reported and skipped instead of ending the program, so the whole
// file is checked. Without a list it reads silently.
#include "config/config_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/fatal_error.h"
#include "config/menu_items.h"
#include "config/numbers.h"
#include "config/settings.h"
#include "text/sjis_literal.h"

namespace {

// The line buffer; one read takes at most one byte less, the LF included.
constexpr int LINE_SIZE = 256;

// ---- Reports ----

// The reading at hand: where reports go (null: nowhere), the line, its key,
// and the line each text key was last set on.
struct Reading {
    std::vector<ConfigReport>* reports = nullptr;
    long line = 0;
    std::string_view key;
    std::map<std::string_view, long> text_lines;
};

Reading reading;

// Raised, with a report list only, for a line the reader refuses.
struct LineRefused {};

// Adds the reason, after the key when there is one, to the reports.
void note(const std::string& reason) {
    if (!reading.reports) return;
    std::string text = reading.key.empty() ? reason : std::string(reading.key) + ": " + reason;
    reading.reports->push_back({reading.line, std::move(text)});
}

// The text in double quotes.
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Ends the program with the message and code; with a report list, reports
// the reason and skips the line instead.
[[noreturn]] void refuse(const char* message, int code, const std::string& reason) {
    if (reading.reports) {
        note(reason + "; refused: lbn ends here with exit code " + std::to_string(code) + " (" + message +
             ")");
        throw LineRefused{};
    }
    fatal_error(message, code);
}

// ---- Numbers ----

// Reports a number that atol reads otherwise than it is written: without
// digits, with text after them, or too large for the field of bits bits.
void note_number(const char* value, int bits) {
    if (!reading.reports) return;
    const char* p = value;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* digits = p;
    long long exact = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (exact < (1LL << 40)) exact = exact * 10 + (*p - '0');
    if (negative) exact = -exact;
    int32_t stored = bits == 16 ? atol16(value) : atol32(value);
    if (p == digits || *p != '\0') {
        note(quoted(value) + " is not a number; read as " + std::to_string(stored));
    } else if (exact != stored) {
        note(std::string(value) + " does not fit in " + std::to_string(bits) + " bits; read as " +
             std::to_string(stored));
    }
}

// A 16-bit number, reported when it is not written as one.
int16_t number16(const char* value) {
    note_number(value, 16);
    return atol16(value);
}

// The 16-bit number when it lies in low..high; otherwise ends the program.
int16_t checked_number(const char* s, int low, int high, const char* message) {
    int16_t n = number16(s);
    if (n < low || n > high)
        refuse(message, 9,
               std::to_string(n) + " is outside " + std::to_string(low) + ".." + std::to_string(high));
    return n;
}

// ---- Keywords ----

struct Keyword {
    const char* text;
    int16_t value;
};

constexpr Keyword ON_OFF[] = {{"ON", 1}, {"on", 1}, {"OFF", 0}, {"off", 0}};
constexpr Keyword UPPER_ON_OFF[] = {{"ON", 1}, {"OFF", 0}};
constexpr Keyword AEG_MODES[] = {{"HANDLE", 1}, {"ID", 2}, {"OFF", 0}};
constexpr Keyword JIHO_MODES[] = {{"TELL_MSG", 1}, {"W_LOCAL", 2}, {"OFF", 0}};
constexpr Keyword JIHO_KINDS[] = {{"CLOCK", 1}, {"B_TIME", 2}, {"OFF", 0}};
constexpr Keyword BACK_MEMORIES[] = {{"MAIN", 0}, {"EMS", 1}, {"XMS", 2}};

// The keyword of the value, or null when none has it.
template <std::size_t N>
const char* keyword_of(int16_t value, const Keyword (&words)[N]) {
    for (const Keyword& word : words)
        if (word.value == value) return word.text;
    return nullptr;
}

// Reports a text that is none of the keywords, and what the field keeps.
template <std::size_t N>
void note_keyword(int16_t field, std::string_view text, const Keyword (&words)[N]) {
    if (!reading.reports) return;
    std::string_view trimmed = text.substr(0, text.find_last_not_of(' ') + 1);
    const char* kept = keyword_of(field, words);
    std::string keeps = "; kept at " + (kept ? std::string(kept) : std::to_string(field));
    for (const Keyword& word : words) {
        if (trimmed != text && trimmed == word.text) {
            note(quoted(text) + " ends in a blank, so it is not " + word.text + keeps);
            return;
        }
    }
    std::string known;
    for (const Keyword& word : words) known += (known.empty() ? "" : ", ") + std::string(word.text);
    note(quoted(text) + " is not one of " + known + keeps);
}

// Sets field to the value of the keyword equal to text; other texts leave it.
template <std::size_t N>
void set_keyword(int16_t& field, std::string_view text, const Keyword (&words)[N]) {
    for (const Keyword& word : words) {
        if (text == word.text) {
            field = word.value;
            return;
        }
    }
    note_keyword(field, text, words);
}

// Reports a text key set again, whose earlier line is then unused.
void note_text_again() {
    if (!reading.reports) return;
    auto [place, first] = reading.text_lines.try_emplace(reading.key, reading.line);
    if (first) return;
    note("set again; the value of line " + std::to_string(place->second) + " is unused");
    place->second = reading.line;
}

// ---- Menu items ----

constexpr const char* OFF_ON_CHOICES[] = {"無効"_sj, "有効"_sj};
constexpr const char* AEG_MODE_CHOICES[] = {"無効"_sj, "Handle check mode", "ID check mode"};
constexpr const char* JIHO_MODE_CHOICES[] = {"無効"_sj, "MSG として送信"_sj, "ログに直接書き込み"_sj};
constexpr const char* JIHO_KIND_CHOICES[] = {"停止"_sj, "時計の定時"_sj, "Ｌ☆ＢＮ起動開始からの時間"_sj};
// Number items: backslash and zero, the unit, the step, the maximum.
constexpr const char* A_CUT_1_CHOICES[] = {"\\0", "分"_sj, "1"};
constexpr const char* A_CUT_2_CHOICES[] = {"\\0", "分"_sj, "5"};
constexpr const char* JIHO_MINUTES_CHOICES[] = {"\\0", "分間隔"_sj, "1", "60"};

// Registers a settings-menu item with all the given choice texts.
template <std::size_t N>
void add_menu_item(int16_t value, const char* label, MenuApply apply, const char* const (&choices)[N]) {
    register_menu_item(value, label, apply, static_cast<int>(N), choices);
}

// ---- Handlers shared by keys of the same form ----

// An on/off key: "ON"/"on" 1, "OFF"/"off" 0, other texts leave the field.
template <int16_t Settings::*Field>
int on_off_key(const char* value) {
    set_keyword(settings.*Field, value, ON_OFF);
    return 1;
}

// A number key without a check.
template <int16_t Settings::*Field>
int number_key(const char* value) {
    settings.*Field = number16(value);
    return 1;
}

// A text key: the value replaces an earlier copy.
template <std::optional<std::string> Settings::*Field>
int text_key(const char* value) {
    note_text_again();
    settings.*Field = value;
    return 1;
}

// A list key: the value goes into the first empty slot, dropped when full.
template <auto Field>
int list_key(const char* value) {
    if (!(settings.*Field).add(value))
        note("all " + std::to_string((settings.*Field).capacity) + " places are taken; dropped");
    return 1;
}

// ---- Handlers of single keys ----

// AEG_MODE: the automatic greeting, HANDLE, ID or OFF.
int on_aeg_mode(const char* value) {
    set_keyword(settings.aeg_mode, value, AEG_MODES);
    add_menu_item(settings.aeg_mode, "自動挨拶機能"_sj, apply_aeg_mode, AEG_MODE_CHOICES);
    return 1;
}

// A_CUT-1: minutes without input before the line is cut.
int on_a_cut_1(const char* value) {
    settings.a_cut_1 = number16(value);
    add_menu_item(settings.a_cut_1, "無入力回線切断"_sj, apply_a_cut_1, A_CUT_1_CHOICES);
    return 1;
}

// A_CUT-2: minutes after which the line is cut in any case.
int on_a_cut_2(const char* value) {
    settings.a_cut_2 = number16(value);
    add_menu_item(settings.a_cut_2, "一定時間回線切断"_sj, apply_a_cut_2, A_CUT_2_CHOICES);
    return 1;
}

// ACA_MODE: the Auto-/CA function.
int on_aca_mode(const char* value) {
    set_keyword(settings.aca_mode, value, ON_OFF);
    add_menu_item(settings.aca_mode, "Auto-/CA 機能"_sj, apply_aca_mode, OFF_ON_CHOICES);
    return 1;
}

// ACA_RES_MODE: the Auto-/CA answer function.
int on_aca_res_mode(const char* value) {
    set_keyword(settings.aca_res_mode, value, ON_OFF);
    add_menu_item(settings.aca_res_mode, "Auto-/CA res 機能"_sj, apply_aca_res_mode, OFF_ON_CHOICES);
    return 1;
}

// JIHO_MODE: the time signal output, TELL_MSG, W_LOCAL or OFF.
int on_jiho_mode(const char* value) {
    set_keyword(settings.jiho_mode, value, JIHO_MODES);
    add_menu_item(settings.jiho_mode, "時報告知機能"_sj, apply_jiho_mode, JIHO_MODE_CHOICES);
    return 1;
}

// JIHO_KIND: "kind,minutes"; without a comma the minutes are empty (0).
int on_jiho_kind(const char* value) {
    const char* comma = std::strchr(value, ',');
    std::string_view kind = comma ? std::string_view(value, static_cast<std::size_t>(comma - value)) : value;
    set_keyword(settings.jiho_kind, kind, JIHO_KINDS);
    if (!comma) note("no \",minutes\"; the minutes are 0");
    settings.jiho_minutes = comma ? number16(comma + 1) : 0;
    add_menu_item(settings.jiho_kind, "時報発信条件"_sj, apply_jiho_kind, JIHO_KIND_CHOICES);
    add_menu_item(settings.jiho_minutes, "時報単位分"_sj, apply_jiho_minutes, JIHO_MINUTES_CHOICES);
    return 1;
}

// W_OTIME_MODE: the usage-time record, "ON" or "OFF" in capitals only.
int on_w_otime_mode(const char* value) {
    set_keyword(settings.w_otime_mode, value, UPPER_ON_OFF);
    add_menu_item(settings.w_otime_mode, "利用時間記録機能"_sj, apply_w_otime_mode, OFF_ON_CHOICES);
    return 1;
}

// SBM_FLAG: the automatic answers.
int on_sbm_flag(const char* value) {
    set_keyword(settings.sbm_flag, value, ON_OFF);
    add_menu_item(settings.sbm_flag, "SBM 機能"_sj, apply_sbm_flag, OFF_ON_CHOICES);
    return 1;
}

// SBM: "letter,pattern,replies" appended as a rule. The byte after the letter
// is skipped unseen; parts missing from a short value are empty.
int on_sbm(const char* value) {
    std::string_view rest = value;
    SbmRule rule;
    rule.match = rest.empty() ? '\0' : rest[0];
    if (!rest.empty() && !std::strchr("FfTtAaWw", rest[0]))
        note(quoted(rest.substr(0, 1)) + " is not one of F, T, A, W; the rule never matches");
    rest.remove_prefix(rest.size() < 2 ? rest.size() : 2);
    std::size_t comma = rest.find(',');
    rule.pattern = rest.substr(0, comma);
    if (comma != std::string_view::npos) rule.replies = rest.substr(comma + 1);
    if (comma == std::string_view::npos) note("no \",\" before the replies; the rule has none");
    settings.sbm.push_back(std::move(rule));
    return 1;
}

// BACK_MEMORY: where the back scroll is kept, MAIN, EMS or XMS.
int on_back_memory(const char* value) {
    set_keyword(settings.back_memory, value, BACK_MEMORIES);
    return 1;
}

// OLT_CLOCK: the place of the connection-time clock, 0..2.
int on_olt_clock(const char* value) {
    settings.olt_clock = checked_number(value, 0, 2, "OLT_CLOCK : 位置指定が異常です"_sj);
    return 1;
}

// NOW_CLOCK: place and style of the wall clock, one digit each. The place
// gives way to the connection-time clock as olt_clock stands now.
int on_now_clock(const char* value) {
    int8_t place;
    switch (value[0]) {
        case '0': place = 0; break;
        case '1': place = settings.olt_clock == 1 ? 2 : 1; break;
        case '2': place = settings.olt_clock == 2 ? 1 : 2; break;
        default:
            refuse("NOW_CLOCK : 位置指定が異常です"_sj, 9,
                   "the place " + quoted(std::string_view(value, value[0] ? 1 : 0)) + " is not 0, 1 or 2");
    }
    int8_t style;
    switch (value[1]) {
        case '0':
            style = 0;
            place = 0;
            break;
        case '1': style = 1; break;
        case '2': style = 2; break;
        default:
            refuse(
                "NOW_CLOCK : 時制指定が異常です"_sj, 9,
                "the style " + quoted(std::string_view(value + 1, value[1] ? 1 : 0)) + " is not 0, 1 or 2");
    }
    if (value[2] != '\0') note("only the first two digits count; " + quoted(value + 2) + " is unused");
    settings.now_clock_place = place;
    settings.now_clock_style = style;
    return 1;
}

// LOG_DIR: the directory of the log file.
int on_log_dir(const char* value) {
    note_text_again();
    settings.log_dir = value;
    return 1;
}

// AUTO_REDIAL_N: the number of redials, 0..10000.
int on_auto_redial_n(const char* value) {
    settings.auto_redial_n =
        checked_number(value, 0, 10000, "AUTO_REDIAL_NUMBER : リダイアル回数指定が異常です"_sj);
    return 1;
}

// AUTO_REDIAL_B: the pause between redials, 0..6000.
int on_auto_redial_b(const char* value) {
    settings.auto_redial_b =
        checked_number(value, 0, 6000, "AUTO_REDIAL_BET : リダイアル間隔指定が異常です"_sj);
    return 1;
}

// EXT_232C_BOARD: the RS-232C board, 0..3.
int on_ext_232c_board(const char* value) {
    settings.ext_232c_board = checked_number(value, 0, 3, "EXT_232C_BOARD : ボード指定が異常です"_sj);
    return 1;
}

// 232C_CHANNEL: the RS-232C channel, 1..4.
int on_232c_channel(const char* value) {
    settings.rs232c_channel = checked_number(value, 1, 4, "232C_CHANNEL : 番号指定が異常です"_sj);
    return 1;
}

// 232C_IRQ: the interrupt request line, -1 (the standard one) ..15.
int on_232c_irq(const char* value) {
    settings.rs232c_irq = checked_number(value, -1, 15, "232C_IRQ : IRQ 番号指定が異常です"_sj);
    return 1;
}

// The line speeds in bit/s; rs_speed is the index into them.
constexpr int32_t LINE_SPEEDS[] = {75, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400};

// RS_SPEED: a speed in bit/s, converted as a 32-bit number.
int on_rs_speed(const char* value) {
    note_number(value, 32);
    auto speed = atol32(value);
    int16_t index = 0;
    for (int32_t known : LINE_SPEEDS) {
        if (known == speed) {
            settings.rs_speed = index;
            return 1;
        }
        ++index;
    }
    std::string known;
    for (int32_t speed_known : LINE_SPEEDS)
        known += (known.empty() ? "" : ", ") + std::to_string(speed_known);
    refuse("CFG - \"RS_SPEED\" の要素異常です(--;)"_sj, 3, std::to_string(speed) + " is not one of " + known);
}

// ---- The key table ----

struct KeyEntry {
    const char* key;
    int (*handler)(const char* value);
};

// The 38 keys in lookup order, then this build's own; a null key ends the table.
constexpr KeyEntry KEY_TABLE[] = {
    {"TEIKEI_MACRO", on_off_key<&Settings::teikei_macro>},
    {"TEIKEI", list_key<&Settings::teikei>},
    {"AEG_MODE", on_aeg_mode},
    {"AEG_STR_1", list_key<&Settings::aeg_str_1>},
    {"AEG_STR_2", list_key<&Settings::aeg_str_2>},
    {"AEG_STR_3", list_key<&Settings::aeg_str_3>},
    {"AEG_STR_BACK", list_key<&Settings::aeg_str_back>},
    {"A_CUT-1", on_a_cut_1},
    {"A_CUT-2", on_a_cut_2},
    {"A_CUT-S", text_key<&Settings::a_cut_s>},
    {"ACA_MODE", on_aca_mode},
    {"ACA_RES_MODE", on_aca_res_mode},
    {"ATH_E", text_key<&Settings::ath_e>},
    {"JIHO_MODE", on_jiho_mode},
    {"JIHO_KIND", on_jiho_kind},
    {"JIHO_CLOCK_MSG", text_key<&Settings::jiho_clock_msg>},
    {"JIHO_TIME_MSG", text_key<&Settings::jiho_time_msg>},
    {"W_OTIME_MODE", on_w_otime_mode},
    {"W_OTIME_FILE", text_key<&Settings::w_otime_file>},
    {"SBM_FLAG", on_sbm_flag},
    {"SBM", on_sbm},
    {"BACK_MEMORY", on_back_memory},
    {"BACK_MEM_DA", on_off_key<&Settings::back_mem_da>},
    {"BACK_LINES", number_key<&Settings::back_lines>},
    {"OLT_CLOCK", on_olt_clock},
    {"NOW_CLOCK", on_now_clock},
    {"LOG_DIR", on_log_dir},
    {"LOG_NAME", expand_log_name},
    {"AUTO_MODEM_INIT", text_key<&Settings::auto_modem_init>},
    {"AUTO_AP_TEL", list_key<&Settings::auto_ap_tel>},
    {"AUTO_REDIAL_N", on_auto_redial_n},
    {"AUTO_REDIAL_B", on_auto_redial_b},
    {"AUTO_ID", text_key<&Settings::auto_id>},
    {"AUTO_PW", text_key<&Settings::auto_pw>},
    {"EXT_232C_BOARD", on_ext_232c_board},
    {"232C_CHANNEL", on_232c_channel},
    {"232C_IRQ", on_232c_irq},
    {"RS_SPEED", on_rs_speed},
    {"LOG_UTF8", on_off_key<&Settings::log_utf8>},
    {nullptr, nullptr},
};

// The table entry of the key, or null when the key is not known.
const KeyEntry* find_key(std::string_view key) {
    for (const KeyEntry* entry = KEY_TABLE; entry->key; ++entry)
        if (key == entry->key) return entry;
    return nullptr;
}

// ---- Reading ----

// Two digits of a date part, as "%02d" writes them.
std::string two_digits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// The fields that have a default other than zero before the file is read.
void set_defaults() {
    settings.rs232c_irq = -1;
    settings.rs232c_channel = 2;
    settings.rs_speed = 7;
    platform::DateTime today = platform::now();
    settings.log_name = "olt" + two_digits(today.month) + two_digits(today.day) + ".log";
}

// True for a piece that is a comment or an empty line.
bool is_comment(char first) {
    return first == ';' || first == '#' || first == '\t' || first == ' ' || first == '\n';
}

// The key of a key=value text, up to the first "=" (or the line's end).
std::string_view key_of(const char* text) { return std::string_view(text, std::strcspn(text, "=\n")); }

// Reports a comment that holds a known key=value after its leading blanks.
void note_indented_key(const char* line) {
    if (!reading.reports || (line[0] != ' ' && line[0] != '\t')) return;
    const char* text = line + std::strspn(line, " \t");
    if (text[key_of(text).size()] != '=' || !find_key(key_of(text))) return;
    reading.key = find_key(key_of(text))->key;
    note("begins with a blank, so it is read as a comment; unused");
}

// Reports a key that is not in the table, with the likely slip.
void note_unknown_key(std::string_view key) {
    if (!reading.reports) return;
    if (key.empty()) return note("no key before \"=\"; unused");
    std::string upper(key);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::string_view trimmed = key.substr(0, key.find_last_not_of(" ") + 1);
    std::string hint;
    if (upper != key && find_key(upper))
        hint = " (keys are upper case: " + upper + ")";
    else if (trimmed != key && find_key(trimmed))
        hint = " (a blank before \"=\")";
    note("unknown key " + quoted(key) + hint + "; unused");
}

// Handles one piece of the file: a comment, or key=value for the key's handler.
void handle_line(char* line) {
    if (is_comment(line[0])) return note_indented_key(line);
    char* equals = line + std::strcspn(line, "=\n");
    if (*equals != '=')
        refuse("CFG : 異常項目が存在します"_sj, 10, "no \"=\" in a line that is not a comment");
    std::string_view key(line, static_cast<std::size_t>(equals - line));
    const KeyEntry* entry = find_key(key);
    if (!entry) return note_unknown_key(key);
    reading.key = entry->key;
    char* value = equals + 1;
    value[std::strcspn(value, "\n")] = '\0';
    value[std::strcspn(value, "\t")] = '\0';
    entry->handler(value);
}

// Points the reports at the list for one reading, and back at none after it.
struct ReportsFor {
    explicit ReportsFor(std::vector<ConfigReport>* reports) {
        reading = Reading{};
        reading.reports = reports;
    }
    ~ReportsFor() { reading = Reading{}; }
    ReportsFor(const ReportsFor&) = delete;
    ReportsFor& operator=(const ReportsFor&) = delete;
};

}  // namespace

int read_config(platform::TextFile& file, const std::string& name, std::vector<ConfigReport>* reports) {
    ReportsFor report_to(reports);
    set_defaults();
    char line[LINE_SIZE];
    // The number of the line the next piece begins in.
    long number = 1;
    while (file.read_line(line, LINE_SIZE)) {
        std::size_t length = std::strlen(line);
        bool line_ends = length > 0 && line[length - 1] == '\n';
        set_fatal_error_place(name + ":" + std::to_string(number) + ": " +
                              std::string(line, line_ends ? length - 1 : length));
        reading.line = number;
        reading.key = {};
        if (!line_ends && length == LINE_SIZE - 1)
            note("longer than " + std::to_string(LINE_SIZE - 2) +
                 " bytes; the rest is read as a line of its own");
        try {
            handle_line(line);
        } catch (const LineRefused&) {
            // Raised with a report list only: the line is reported and skipped.
        }
        if (line_ends) ++number;
    }
    set_fatal_error_place("");
    return 1;
}

int expand_log_name(const char* value) {
    note_text_again();
    platform::DateTime today = platform::now();
    std::string name;
    for (const char* p = value; *p; ++p) {
        if (*p != '$') {
            name += *p;
            continue;
        }
        switch (p[1]) {
            case 'Y':
            case 'y': name += two_digits((today.year - 1900) % 100); break;
            case 'M':
            case 'm': name += two_digits(today.month); break;
            case 'D':
            case 'd': name += two_digits(today.day); break;
            case '$': name += '$'; break;
            case '\0': name += '$'; continue;
            default:
                refuse("CFG - \"LOG_NAME\" : 未定義マクロが存在します"_sj, 251,
                       quoted(std::string_view(p, 2)) + " is not one of the macros $Y $M $D $$");
        }
        ++p;
    }
    settings.log_name = name;
    return 1;
}
