// The pager: a text file read whole into a list of lines and shown in a
// window at the top of the screen, rows 1 to pager_rows - 1, above a
// separator line that names the file. The conversation area keeps running
// below it: its top reserve follows the separator, so received text scrolls
// on in the rows that are left. Scrolling moves the rows that stay and draws
// only the lines that come in; shrinking gives the freed row back to the
// conversation and repaints it from the line ring, as closing does for every
// row the window covered.
//
// The file is looked for in the current directory, then beside the program,
// then in the data folder of the installation the program is in (so an
// installation moved to another prefix finds its own), then in the data
// folder the build was configured with; the first place that holds it decides,
// and when it cannot be read there (or is nowhere) an ERROR box says which
// file and where, and the pager stays closed. Each line is drawn without its
// line end and cut at the screen's width, so that no line runs into the rows
// below it, whatever the file holds.
#include "views/pager.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "config/program_state.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "platform/platform.h"
#include "text/sjis_literal.h"
#include "views/conversation_rows.h"
#include "views/dialogs.h"

namespace {

// The bytes of each read: a longer line comes in pieces of this size.
constexpr int READ_PIECE = 255;
// The conversation area's bottom reserve: the bottom bar and the input rows.
constexpr int AREA_BOTTOM = 4;
// A TAB advances to the next multiple of this (the PC-98 tab stops).
constexpr int TAB_STOP = 4;

// The file's lines; a deque, so the lines never move while it grows.
std::deque<PagerLine> lines;

int16_t last_row() { return screen_ops.screen_last_row(); }
int16_t columns() { return screen_ops.screen_columns(); }

// The first half of a double-byte character, as both machines' writers take it.
bool is_first_half(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

// What of a file line fits in one row of the given width: without its line
// end, whole characters only; a TAB counts up to the next tab stop.
std::string row_part(const std::string& text, int width) {
    std::size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n') --end;
    std::size_t i = 0;
    int cells = 0;
    while (i < end) {
        auto b = static_cast<uint8_t>(text[i]);
        std::size_t size = is_first_half(b) ? 2 : 1;
        if (i + size > end) break;  // a first half without its second
        int need = b == '\t' ? TAB_STOP - cells % TAB_STOP : static_cast<int>(size);
        if (cells + need > width) break;
        cells += need;
        i += size;
    }
    return text.substr(0, i);
}

// Blanks the row and draws the file line there (none leaves it blank).
void draw_line(int row, const PagerLine* line) {
    screen_ops.fill_cells(0, static_cast<int16_t>(row), ' ', columns());
    if (line) screen_ops.put_text(0, 0, static_cast<int16_t>(row), row_part(line->text, columns()).c_str());
}

// Draws rows first..last with the lines they show from pager_top on.
void draw_rows(int first, int last) {
    PagerLine* line = view_state.pager_top;
    for (int row = 1; row < first && line; ++row) line = line->next;
    for (int row = first; row <= last; ++row) {
        draw_line(row, line);
        if (line) line = line->next;
    }
}

// The separator line in row pager_rows: hyphens over the width, the name in it.
void draw_separator() {
    screen_ops.fill_cells(0, view_state.pager_rows, '-', columns());
    screen_ops.print_text(0, 7, view_state.pager_rows, " Pager Window : [%12s] ", view_state.pager_name);
}

// The conversation area starts below the separator.
void follow_separator() { set_term_margins(conversation_window, view_state.pager_rows + 1, AREA_BOTTOM); }

// Gives the row back to the conversation: blanked, then its received line.
void repaint_from_ring(int row) { draw_ring_line(row, line_for_row(row)); }

// Keeps the name for the separator: at most 21 bytes, whole characters.
void keep_name(const char* name) {
    std::size_t n = 0;
    while (name[n] != '\0') {
        std::size_t size = is_first_half(static_cast<uint8_t>(name[n])) && name[n + 1] != '\0' ? 2 : 1;
        if (n + size > sizeof view_state.pager_name - 1) break;
        n += size;
    }
    std::memcpy(view_state.pager_name, name, n);
    view_state.pager_name[n] = '\0';
}

// The data folder of an installation the program is part of: "PREFIX/share/lbn/"
// for a program in "PREFIX/bin/"; empty while the program's folder is unknown.
std::string data_folder_of_installation(const std::string& program_dir) {
    if (program_dir.empty()) return "";
    std::string dir = program_dir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::size_t slash = dir.rfind('/');
    return (slash == std::string::npos ? "" : dir.substr(0, slash + 1)) + "share/lbn/";
}

// The folders the file is looked for in, in order: the current directory
// (""), beside the program, the data folder of the installation the program
// is in, the data folder the build was configured with; each once.
std::vector<std::string> search_folders() {
    std::vector<std::string> folders = {""};
    for (const std::string& folder :
         {program_state.program_dir, data_folder_of_installation(program_state.program_dir),
          platform::current().files->data_dir()}) {
        bool known = false;
        for (const std::string& f : folders) known = known || f == folder;
        if (!folder.empty() && !known) folders.push_back(folder);
    }
    return folders;
}

// How a folder is named in a message.
std::string shown_folder(const std::string& folder) { return folder.empty() ? "./" : folder; }

// Opens the file in the first folder that holds it; nothing when no folder
// holds it or it cannot be read there, and then the message that says so.
std::optional<platform::TextFile> find_file(const char* name, std::string& message) {
    std::string searched;
    for (const std::string& folder : search_folders()) {
        std::string error;
        std::optional<platform::TextFile> file = platform::open_text_file(folder + name, error);
        if (file) return file;
        if (!error.empty()) {
            message = " " + shown_folder(folder) + name + " を読めません(;_;) "_sj + error;
            return std::nullopt;
        }
        searched += " " + shown_folder(folder);
    }
    message = std::string(" ") + name + " が見つかりません(;_;) 探した場所 :"_sj + searched;
    return std::nullopt;
}

// Reads the file into the list, a piece of at most 255 bytes a line; in
// debug mode the count so far stands on function key 2.
void read_lines(platform::TextFile& file) {
    char buf[READ_PIECE + 1];
    view_state.pager_lines_read = 0;
    while (file.read_line(buf, sizeof buf)) {
        PagerLine& line = lines.emplace_back(PagerLine{view_state.pager_tail, buf, nullptr});
        if (view_state.pager_tail) view_state.pager_tail->next = &line;
        view_state.pager_tail = &line;
        view_state.pager_lines_read = static_cast<int16_t>(view_state.pager_lines_read + 1);
        if (settings.debug_mode) {
            char count[16];
            std::snprintf(count, sizeof count, "%-5d", view_state.pager_lines_read);
            set_fkey_label(2, count);
        }
    }
    view_state.pager_head = lines.empty() ? nullptr : &lines.front();
}

// Forgets the file's lines.
void free_lines() {
    lines.clear();
    view_state.pager_head = view_state.pager_tail = view_state.pager_top = view_state.pager_bottom = nullptr;
}

}  // namespace

int pager_open(const char* name, int rows) {
    if (view_state.pager_rows != -1 || rows < 1 || rows > last_row() - 5) return 0;
    int loading = message_box(BOX_PLAIN, 0, "%s", "Pager mode : ファイル読み込み中です。暫くお待ち下さい"_sj);
    keep_name(name);
    std::string message;
    std::optional<platform::TextFile> file = find_file(name, message);
    if (file) read_lines(*file);
    if (loading) close_message_box();  // a box that was open before stays
    if (!file) {
        message_box(BOX_ERROR, -1, "%s", message.c_str());
        return 0;
    }
    int count = static_cast<int>(lines.size());
    // A file of fewer than two lines still shows its line; an empty one only
    // the separator, in row 1.
    view_state.pager_rows = static_cast<int16_t>(count > rows ? rows + 1 : count < 2 ? count + 1 : count);
    follow_separator();
    view_state.pager_top = view_state.pager_head;
    view_state.pager_bottom = view_state.pager_top;
    for (int row = 2; row < view_state.pager_rows && view_state.pager_bottom; ++row)
        view_state.pager_bottom = view_state.pager_bottom->next;
    draw_rows(1, view_state.pager_rows - 1);
    draw_separator();
    return 1;
}

int pager_close() {
    if (view_state.pager_rows == -1) return 0;
    set_term_margins(conversation_window, 1, AREA_BOTTOM);
    for (int row = view_state.pager_rows; row >= 1; --row) repaint_from_ring(row);
    view_state.pager_rows = -1;
    free_lines();
    return 1;
}

int pager_is_open() { return view_state.pager_rows != -1 ? 1 : 0; }

int pager_back(int n) {
    if (view_state.pager_rows == -1 || n < 1 || view_state.pager_top == view_state.pager_head) return 0;
    int k = 0;
    while (k < n && view_state.pager_top != view_state.pager_head) {
        view_state.pager_top = view_state.pager_top->prev;
        view_state.pager_bottom = view_state.pager_bottom->prev;
        ++k;
    }
    int shown = view_state.pager_rows - 1;
    if (shown - k > 0) screen_ops.move_rows(1, static_cast<int16_t>(1 + k), static_cast<int16_t>(shown - k));
    draw_rows(1, k < shown ? k : shown);
    draw_separator();
    return 1;
}

int pager_forward(int n) {
    if (view_state.pager_rows == -1 || view_state.pager_bottom == view_state.pager_tail || n < 1 ||
        n > view_state.pager_rows)
        return 0;
    int k = 0;
    while (k < n && view_state.pager_bottom != view_state.pager_tail) {
        view_state.pager_bottom = view_state.pager_bottom->next;
        view_state.pager_top = view_state.pager_top->next;
        ++k;
    }
    int shown = view_state.pager_rows - 1;
    if (shown - k > 0) screen_ops.move_rows(static_cast<int16_t>(1 + k), 1, static_cast<int16_t>(shown - k));
    draw_rows(k < shown ? shown - k + 1 : 1, shown);
    draw_separator();
    return 1;
}

int pager_shrink() {
    if (view_state.pager_rows < 3) return 0;
    repaint_from_ring(view_state.pager_rows);
    view_state.pager_rows = static_cast<int16_t>(view_state.pager_rows - 1);
    view_state.pager_bottom = view_state.pager_bottom->prev;
    follow_separator();
    draw_separator();
    return 1;
}

int pager_grow() {
    if (view_state.pager_rows == -1 || view_state.pager_rows >= last_row() - 7 ||
        view_state.pager_bottom == view_state.pager_tail)
        return 0;
    view_state.pager_bottom = view_state.pager_bottom->next;
    draw_line(view_state.pager_rows, view_state.pager_bottom);
    view_state.pager_rows = static_cast<int16_t>(view_state.pager_rows + 1);
    follow_separator();
    draw_separator();
    return 1;
}

void reset_pager() {
    free_lines();
    view_state.pager_rows = -1;
    std::memset(view_state.pager_name, 0, sizeof view_state.pager_name);
    view_state.pager_lines_read = 0;
}
