// The record of all settings.
//
// One instance, `settings`, lives for the whole run. It is filled from the
// configuration file, then completed by the command-line options; at run time
// only the settings menu and the function-key commands change it. Numbers are
// 16-bit where the file's values are 16-bit, because their arithmetic (and its
// wrap-around) is part of the behaviour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A list of texts with a fixed number of slots, filled from the front.
template <std::size_t N>
class TextList {
public:
    static constexpr std::size_t capacity = N;
    // Copies the text into the first empty slot; false (text dropped) when full.
    bool add(std::string_view text) {
        if (items_.size() >= N) return false;
        items_.emplace_back(text);
        return true;
    }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const std::string& operator[](std::size_t i) const { return items_[i]; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::string> items_;
};

// One automatic-answer rule of an SBM line.
struct SbmRule {
    char match = 0;       // F/f begins with, T/t ends with, A/a equals, W/w contains
    std::string pattern;  // the text compared with a received message
    std::string replies;  // answers separated by commas
};

struct Settings {
    int16_t teikei_macro = 0;
    TextList<100> teikei;
    int16_t aeg_mode = 0;
    TextList<15> aeg_str_1;
    TextList<15> aeg_str_2;
    TextList<15> aeg_str_3;
    TextList<15> aeg_str_back;
    int16_t a_cut_1 = 0;
    int16_t a_cut_2 = 0;
    std::optional<std::string> a_cut_s;
    int16_t aca_mode = 0;
    int16_t aca_res_mode = 0;
    std::optional<std::string> ath_e;
    int16_t jiho_mode = 0;
    int16_t jiho_kind = 0;
    int16_t jiho_minutes = 0;
    std::optional<std::string> jiho_clock_msg;
    std::optional<std::string> jiho_time_msg;
    int16_t w_otime_mode = 0;
    std::optional<std::string> w_otime_file;
    int16_t sbm_flag = 0;
    std::vector<SbmRule> sbm;
    int16_t back_memory = 0;
    int16_t back_mem_da = 0;
    int16_t back_lines = 0;
    int16_t olt_clock = 0;
    int8_t now_clock_place = 0;
    int8_t now_clock_style = 0;
    // The log directory and name. The 80- and 128-byte fields of DOS are
    // host-length texts here: the program's directory alone (the default) is
    // often longer than 80 bytes on a host.
    std::string log_dir;
    std::string log_name;
    // This build's own key LOG_UTF8: a UTF-8 copy of the log beside it.
    int16_t log_utf8 = 0;
    std::optional<std::string> auto_modem_init;
    TextList<10> auto_ap_tel;
    int16_t auto_redial_n = 0;
    int16_t auto_redial_b = 0;
    std::optional<std::string> auto_id;
    std::optional<std::string> auto_pw;  // a password: never shown or logged
    int16_t ext_232c_board = 0;
    int16_t rs232c_channel = 0;
    int16_t rs232c_irq = 0;
    int16_t rs_speed = 0;
    int16_t flow_control = 0;
    int16_t char_length_code = 0;
    int16_t parity_code = 0;
    int16_t stop_bits_code = 0;
    int8_t debug_mode = 0;
    int8_t child_mode = 0;
    int8_t skip_port_setup = 0;
    int8_t fast_mode = 0;
};

extern Settings settings;

// Puts every field back to its value before the file is read (tests).
void reset_settings();
