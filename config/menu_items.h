// The items of the settings menu.
//
// Items are registered by the configuration reader while it reads the keys
// that can change at run time, so the menu shows exactly those keys, in file
// order. Each item's apply operation copies its value into `settings` when
// the menu is left. Items are never freed during a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MenuItem;
using MenuApply = void (*)(MenuItem& item);

inline constexpr int MAX_CHOICES = 10;

struct MenuItem {
    MenuItem* prev = nullptr;
    int16_t value = 0;        // chosen text's index, or the number
    int16_t last_choice = 0;  // number of choice texts minus one
    std::string label;
    std::vector<std::string> choices;  // copies; last_choice + 1 of them
    MenuApply apply = nullptr;
    MenuItem* next = nullptr;

    // A number item's first choice text is a backslash and the digit zero.
    bool is_number() const;
};

// The head of the list; null while nothing is registered.
extern MenuItem* menu_items;

// Appends an item with copies of the label and the first count (at most 10)
// choice texts; last_choice = count - 1. Returns the new item.
MenuItem* register_menu_item(int16_t value, const char* label, MenuApply apply, int count,
                             const char* const* choices);

// Frees every item (tests).
void reset_menu_items();

// The apply operations of the registered items.
// The settings whose change concerns a higher subsystem: it registers what
// follows a change (called with the old and the new value, before the new
// value is stored), so that the watchers and countdowns follow the menu.
enum SettingSwitch {
    SETTING_CUT_LENGTHS,
    SETTING_ACA_RES_MODE,
    SETTING_JIHO_MODE,
    SETTING_SBM_FLAG,
    SETTING_SWITCHES
};
using SettingChanged = void (*)(int16_t old_value, int16_t new_value);
void register_setting_switch(SettingSwitch which, SettingChanged handler);

void apply_aeg_mode(MenuItem& item);
void apply_a_cut_1(MenuItem& item);
void apply_a_cut_2(MenuItem& item);
void apply_aca_mode(MenuItem& item);
void apply_aca_res_mode(MenuItem& item);
void apply_jiho_mode(MenuItem& item);
void apply_jiho_kind(MenuItem& item);
void apply_jiho_minutes(MenuItem& item);
void apply_w_otime_mode(MenuItem& item);
void apply_sbm_flag(MenuItem& item);
