// The function keys: the program's definitions of the PC-98 programmable
// keys (F1..F10, SHIFT+F1..F10 with their five-byte labels, and the editing
// keys), installed in place of the user's until the program ends by whatever
// path, and on a PC/AT the label line drawn below the last row.
#include "console/function_keys.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "console/machine.h"
#include "platform/platform.h"
#include "text/sjis_literal.h"
#include "text/string_utils.h"

namespace {

using FkeyTable = std::array<uint8_t, FKEY_TABLE_SIZE>;

constexpr int FKEY_ENTRIES = 20;
constexpr int FKEY_ENTRY_SIZE = 16;
constexpr int LABEL_BYTES = 5;
constexpr int EDIT_ENTRY_SIZE = 6;

// One programmable key: its five label bytes (F-keys only) and its code byte.
struct KeyDefinition {
    const char* label;
    uint8_t code;
};

constexpr KeyDefinition FUNCTION_KEYS[FKEY_ENTRIES] = {
    {"環境 "_sj, 0x3B}, {" F2  ", 0x3C}, {"Memb ", 0x3D}, {"SOLT ", 0x3E},    {"付加 "_sj, 0x3F},
    {"時計 "_sj, 0x40}, {"Stxt ", 0x41}, {"Ext  ", 0x42}, {"定型 "_sj, 0x43}, {"終了 "_sj, 0x44},
    {"ログ "_sj, 0x54}, {"F12  ", 0x55}, {"F13  ", 0x56}, {"F14  ", 0x57},    {"Tset ", 0x58},
    {"F16  ", 0x59},    {"F17  ", 0x5A}, {"DOS  ", 0x5B}, {"F19  ", 0x5C},    {"切断 "_sj, 0x5D},
};

// ROLL UP, ROLL DOWN, INS, DEL, up, left, right, down, HOME/CLR, HELP, SHIFT+HOME/CLR.
constexpr uint8_t EDITING_KEY_CODES[] = {0x01, 0x02, 0x52, 0x53, 0x48, 0x4B, 0x4D, 0x50, 0x03, 0x04, 0x05};

static_assert(FKEY_ENTRIES * FKEY_ENTRY_SIZE + std::size(EDITING_KEY_CODES) * EDIT_ENTRY_SIZE ==
              FKEY_TABLE_SIZE);

// Every label fills its five bytes exactly.
constexpr bool labels_fit() {
    for (const KeyDefinition& key : FUNCTION_KEYS)
        for (int i = 0; i <= LABEL_BYTES; ++i)
            if ((key.label[i] == '\0') != (i == LABEL_BYTES)) return false;
    return true;
}
static_assert(labels_fit());

// The table as loaded: each F-key entry 0xFE, the label, 0xFF and the code;
// each editing-key entry 0xFF and the code; zeros after.
constexpr FkeyTable build_initial_table() {
    FkeyTable table{};
    for (int n = 0; n < FKEY_ENTRIES; ++n) {
        int at = n * FKEY_ENTRY_SIZE;
        table[at] = 0xFE;
        for (int i = 0; i < LABEL_BYTES; ++i)
            table[at + 1 + i] = static_cast<uint8_t>(FUNCTION_KEYS[n].label[i]);
        table[at + 6] = 0xFF;
        table[at + 7] = FUNCTION_KEYS[n].code;
    }
    int at = FKEY_ENTRIES * FKEY_ENTRY_SIZE;
    for (uint8_t code : EDITING_KEY_CODES) {
        table[at] = 0xFF;
        table[at + 1] = code;
        at += EDIT_ENTRY_SIZE;
    }
    return table;
}

constexpr FkeyTable INITIAL_FKEY_TABLE = build_initial_table();

// The label line of a PC/AT: the column of F1..F10.
constexpr int16_t LABEL_COLUMNS[10] = {5, 12, 19, 26, 34, 41, 48, 55, 63, 70};

// The PC-98 BIOS work byte whose bit 5 is set while the program's keys are in.
constexpr uint16_t WORK_BYTE_OFFSET = 0x0500;
constexpr uint8_t WORK_BYTE_KEYS_BIT = 0x20;

// Hands a 386-byte definition buffer to the PC-98 function-key service:
// CL 0Ch reads all definitions into it, 0Dh installs them from it.
void fkey_service(uint8_t function, uint8_t* buffer) {
    platform::Bios* bios = screen_state.bios;
    if (bios == nullptr) return;
    platform::Registers regs;
    regs.ax = 0;
    regs.cx = function;
    regs.ds_dx = buffer;
    bios->interrupt(0xDC, regs);
}

// Sets or clears bit 5 of the BIOS work byte at 0000:0500.
void mark_keys_installed(bool installed) {
    platform::Bios* bios = screen_state.bios;
    if (bios == nullptr) return;
    uint8_t byte = bios->peek8(0x0000, WORK_BYTE_OFFSET);
    byte = installed ? static_cast<uint8_t>(byte | WORK_BYTE_KEYS_BIT)
                     : static_cast<uint8_t>(byte & ~WORK_BYTE_KEYS_BIT);
    bios->poke8(0x0000, WORK_BYTE_OFFSET, byte);
}

// Draws the label of key n (1..10) in white reversed at its place on the label line.
void draw_label(int n) {
    char label[LABEL_BYTES + 1];
    copy_field(label, reinterpret_cast<const char*>(function_keys.fkey_table + (n - 1) * FKEY_ENTRY_SIZE), 2,
               LABEL_BYTES, '\0');
    char text[8];
    std::snprintf(text, sizeof text, "%6s", label);
    put_fkey_label(LABEL_COLUMNS[n - 1], text);
}

}  // namespace

// The definitions as loaded: the program's table, nothing saved, the
// keyboard not yet detected.
constexpr FunctionKeys initial_function_keys() {
    FunctionKeys keys{};
    for (int i = 0; i < FKEY_TABLE_SIZE; ++i)
        keys.fkey_table[i] = INITIAL_FKEY_TABLE[static_cast<std::size_t>(i)];
    return keys;
}

constinit FunctionKeys function_keys = initial_function_keys();

int fkey_setup() {
    if (function_keys.key_kind != -1) return function_keys.key_kind;
    platform::Registers regs;
    regs.ax = 0x1200;
    if (screen_state.bios != nullptr) screen_state.bios->interrupt(0x1A, regs);
    if (regs.ax != 0x1200) {
        function_keys.key_kind = 1;
        program_fkeys();
    } else {
        function_keys.key_kind = 0;
        draw_fkey_line();
    }
    return function_keys.key_kind;
}

void program_fkeys() {
    if (function_keys.key_kind != 1) return;
    if (function_keys.fkeys_saved == 0) {
        fkey_service(0x0C, function_keys.saved_fkeys);
        function_keys.fkeys_saved = 1;
        platform::current().process->at_exit(restore_fkeys);
    }
    fkey_service(0x0D, function_keys.fkey_table);
    mark_keys_installed(true);
}

void restore_fkeys() {
    if (function_keys.key_kind != 1) return;
    if (function_keys.fkeys_saved == 1) fkey_service(0x0D, function_keys.saved_fkeys);
    mark_keys_installed(false);
}

void draw_fkey_line() {
    set_color(7, 1);
    for (int n = 1; n <= 10; ++n) draw_label(n);
    set_color(7, 0);
}

int set_fkey_label(int n, const char* label) {
    if (n < 1 || n > FKEY_ENTRIES || label == nullptr) return 0;
    std::size_t length = std::strlen(label);
    if (length > LABEL_BYTES) return 0;
    std::memcpy(function_keys.fkey_table + (n - 1) * FKEY_ENTRY_SIZE + 1, label, length);
    if (function_keys.key_kind == 1) {
        fkey_service(0x0D, function_keys.fkey_table);
    } else if (function_keys.key_kind == 0 && n <= 10) {
        set_color(7, 1);
        draw_label(n);
        set_color(7, 0);
    }
    return 1;
}

void reset_function_keys() { function_keys = initial_function_keys(); }
