// The item list of the settings menu and the apply operations that copy an
// item's value into `settings`.
#include "config/menu_items.h"

#include <memory>
#include <vector>

#include "config/settings.h"

MenuItem* menu_items = nullptr;

namespace {

// Owns the items; the list itself runs through prev and next.
std::vector<std::unique_ptr<MenuItem>> item_store;

// What follows a change of each switched setting; null while none is registered.
SettingChanged setting_switches[SETTING_SWITCHES] = {};

// Tells the subsystem that registered for the setting of its change.
void switch_setting(SettingSwitch which, int16_t old_value, int16_t new_value) {
    if (setting_switches[which] != nullptr) setting_switches[which](old_value, new_value);
}

}  // namespace

bool MenuItem::is_number() const { return !choices.empty() && choices[0] == "\\0"; }

MenuItem* register_menu_item(int16_t value, const char* label, MenuApply apply, int count,
                             const char* const* choices) {
    if (count > MAX_CHOICES) count = MAX_CHOICES;
    if (count < 0) count = 0;
    auto item = std::make_unique<MenuItem>();
    item->value = value;
    item->last_choice = static_cast<int16_t>(count - 1);
    item->label = label;
    for (int i = 0; i < count; ++i) item->choices.emplace_back(choices[i]);
    item->apply = apply;
    MenuItem* added = item.get();
    if (!item_store.empty()) {
        MenuItem* last = item_store.back().get();
        last->next = added;
        added->prev = last;
    } else {
        menu_items = added;
    }
    item_store.push_back(std::move(item));
    return added;
}

void reset_menu_items() {
    item_store.clear();
    menu_items = nullptr;
    for (SettingChanged& handler : setting_switches) handler = nullptr;
}

void register_setting_switch(SettingSwitch which, SettingChanged handler) {
    setting_switches[which] = handler;
}

void apply_aeg_mode(MenuItem& item) { settings.aeg_mode = item.value; }
// The cut countdowns follow their lengths at once.
void apply_a_cut_1(MenuItem& item) {
    int16_t old_value = settings.a_cut_1;
    settings.a_cut_1 = item.value;
    switch_setting(SETTING_CUT_LENGTHS, old_value, item.value);
}
void apply_a_cut_2(MenuItem& item) {
    int16_t old_value = settings.a_cut_2;
    settings.a_cut_2 = item.value;
    switch_setting(SETTING_CUT_LENGTHS, old_value, item.value);
}
void apply_aca_mode(MenuItem& item) { settings.aca_mode = item.value; }
// The capture and the answer of personal messages follow the mode, at the
// end of their lists.
void apply_aca_res_mode(MenuItem& item) {
    switch_setting(SETTING_ACA_RES_MODE, settings.aca_res_mode, item.value);
    settings.aca_res_mode = item.value;
}
// The time signal's watcher follows the mode: the old one goes, the new one
// comes at the end of its list.
void apply_jiho_mode(MenuItem& item) {
    switch_setting(SETTING_JIHO_MODE, settings.jiho_mode, item.value);
    settings.jiho_mode = item.value;
}
void apply_jiho_kind(MenuItem& item) { settings.jiho_kind = item.value; }
void apply_jiho_minutes(MenuItem& item) { settings.jiho_minutes = item.value; }
void apply_w_otime_mode(MenuItem& item) { settings.w_otime_mode = item.value; }
// The automatic-answer watcher follows the flag, at the end of its list.
void apply_sbm_flag(MenuItem& item) {
    switch_setting(SETTING_SBM_FLAG, settings.sbm_flag, item.value);
    settings.sbm_flag = item.value;
}
