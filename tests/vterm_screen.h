// A real terminal for tests: libvterm's emulator of a given size, fed the
// bytes a program writes, read back cell by cell. End-to-end tests use it as
// the user's terminal; it draws East Asian Ambiguous characters one column
// wide and answers "\e[6n" with the cursor position.
#pragma once

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

class VtermScreen {
public:
    VtermScreen(int columns, int rows);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    // What the terminal shows in one cell.
    struct Cell {
        char32_t ch;  // U' ' when blank; 0 in the right half of a wide character, which
                      // has the left half's colours
        int width;    // columns the character takes (2 for a wide one)
        int fg;       // palette index 0..255, -1 for the terminal's default
        int bg;       //   (a direct RGB colour is 256 + 0xRRGGBB)
        bool reverse;
        bool bold;
    };

    // Gives the terminal bytes to interpret.
    void feed(std::string_view bytes);
    // Changes the terminal's size, as a window resized by the user; what lies
    // beyond the new size is cut off.
    void resize(int columns, int rows);

    Cell cell(int column, int row) const;

    // The row's text in UTF-8, a wide character once, without trailing blanks.
    std::string row_text(int row) const;

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int cursor_column() const;
    int cursor_row() const;
    bool cursor_visible() const { return cursor_visible_; }
    bool alternate_screen() const { return alternate_screen_; }
    int bells() const { return bells_; }

    // The bytes the terminal sent back (answers to queries) since the last call.
    std::string take_answers();
    // The bytes the terminal sends when the user pastes text: the text between
    // the bracketed-paste markers while the program has switched them on
    // (ESC [ ? 2004 h), the bare text otherwise. Answers not yet taken come first.
    std::string paste(std::string_view text);

private:
    friend struct VtermCallbacks;

    VTerm* vt_;
    VTermScreen* screen_;
    int columns_, rows_;
    bool cursor_visible_ = true;
    bool alternate_screen_ = false;
    int bells_ = 0;
};
