// libvterm as the terminal that reads our output in tests: a screen with the
// alternate buffer enabled, UTF-8 input, and the cursor's visibility, the
// alternate screen and bells followed through libvterm's callbacks.
#include "tests/vterm_screen.h"

#include <vterm.h>

#include <stdexcept>

#include "charset/encoding.h"

// The callbacks libvterm calls on the screen's owner.
struct VtermCallbacks {
    // Follows the properties the tests read: cursor shown, alternate screen.
    static int set_property(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<VtermScreen*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
        if (prop == VTERM_PROP_ALTSCREEN) self->alternate_screen_ = value->boolean != 0;
        return 1;
    }
    // Counts the bells.
    static int bell(void* user) {
        ++static_cast<VtermScreen*>(user)->bells_;
        return 1;
    }
};

namespace {

const VTermScreenCallbacks screen_callbacks = {
    nullptr, nullptr, nullptr, VtermCallbacks::set_property, VtermCallbacks::bell, nullptr, nullptr, nullptr,
};

// A libvterm colour as a palette index, -1 for the default, 256 + RGB otherwise.
int colour_of(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
    return 256 + (c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue);
}

}  // namespace

VtermScreen::VtermScreen(int columns, int rows)
    : vt_(vterm_new(rows, columns)), screen_(nullptr), columns_(columns), rows_(rows) {
    if (!vt_) throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::feed(std::string_view bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
}

void VtermScreen::resize(int columns, int rows) {
    vterm_set_size(vt_, rows, columns);
    vterm_screen_flush_damage(screen_);
    columns_ = columns;
    rows_ = rows;
}

VtermScreen::Cell VtermScreen::cell(int column, int row) const {
    VTermScreenCell c{};
    if (column < 0 || column >= columns_ || row < 0 || row >= rows_ ||
        !vterm_screen_get_cell(screen_, VTermPos{row, column}, &c))
        throw std::out_of_range("VtermScreen::cell outside the screen");
    char32_t ch = c.chars[0];
    if (ch == static_cast<char32_t>(-1) && column > 0) {
        // libvterm's mark for a wide character's right half, which shows the left half's colours
        Cell left = cell(column - 1, row);
        return {0, 1, left.fg, left.bg, left.reverse, left.bold};
    }
    if (ch == 0) ch = U' ';
    return {
        ch, c.width, colour_of(c.fg, true), colour_of(c.bg, false), c.attrs.reverse != 0, c.attrs.bold != 0};
}

std::string VtermScreen::row_text(int row) const {
    std::string text;
    for (int column = 0; column < columns_; ++column) {
        char32_t ch = cell(column, row).ch;
        if (ch != 0) platform::append_utf8(text, ch);
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

int VtermScreen::cursor_column() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col;
}

int VtermScreen::cursor_row() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row;
}

std::string VtermScreen::take_answers() {
    std::string answers(vterm_output_get_buffer_current(vt_), '\0');
    answers.resize(vterm_output_read(vt_, answers.data(), answers.size()));
    return answers;
}

std::string VtermScreen::paste(std::string_view text) {
    std::string bytes = take_answers();
    vterm_keyboard_start_paste(vt_);
    bytes += take_answers();
    bytes += text;
    vterm_keyboard_end_paste(vt_);
    return bytes + take_answers();
}
