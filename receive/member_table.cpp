// The member table.
//
// The table owns its records and their names. A new record and its name are
// allocated before the table changes, so a failed allocation (which ends the
// program) never leaves the table half moved.
#include "receive/member_table.h"

#include <cstring>
#include <new>

#include "config/fatal_error.h"
#include "config/settings.h"
#include "console/machine.h"
#include "text/sjis_literal.h"

namespace {

// Frees a record and its name.
void free_member(Member* m) {
    if (!m) return;
    delete[] m->name;
    delete m;
}

// A new record with a copy of the handle, or the end of the program.
Member* new_member(const char* handle, int16_t number, int16_t present) {
    std::size_t size = std::strlen(handle) + 1;
    char* name = new (std::nothrow) char[size];
    Member* m = name ? new (std::nothrow) Member{name, number, present, 0} : nullptr;
    if (!m) {
        delete[] name;
        fatal_error("メモリ不足です(;_;)"_sj, 255);
    }
    std::memcpy(name, handle, size);
    return m;
}

}  // namespace

int find_member(const char* handle) {
    for (int i = 0; i < MEMBER_MAX && chat_state.member_table[i]; ++i)
        if (std::strncmp(chat_state.member_table[i]->name, handle, HANDLE_BYTES) == 0) return i;
    return -1;
}

int member_count() {
    int n = 0;
    while (n < MEMBER_MAX && chat_state.member_table[n]) ++n;
    return n;
}

void add_member(const char* handle, int16_t number, int16_t present, const char* debug_marks) {
    int n = member_count();
    if (settings.debug_mode)
        screen_ops.print_text(0, 55, 0, "%c %3d(%2d):%-12s %c", debug_marks[0], number, n, handle,
                              debug_marks[1]);
    Member* m = new_member(handle, number, present);
    if (n == MEMBER_MAX) {
        free_member(chat_state.member_table[MEMBER_MAX - 1]);
        n = MEMBER_MAX - 1;
    }
    std::memmove(&chat_state.member_table[1], &chat_state.member_table[0],
                 static_cast<std::size_t>(n) * sizeof chat_state.member_table[0]);
    chat_state.member_table[0] = m;
}

void reset_member_table() {
    for (Member*& m : chat_state.member_table) {
        free_member(m);
        m = nullptr;
    }
}
