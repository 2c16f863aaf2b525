// Keyboard input, the function keys and the line editor: the extended keys of
// both machines folded into one code, the pump run while no key is there, the
// PC-98 definitions saved, installed and put back on the way out, the PC/AT
// label line, and the editor's cursor moves, deletions, limits and layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "receive/key_input.h"
#include "receive/timers.h"
#include "tests/fake_bios.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"
#include "views/line_editor.h"

namespace {

// The bytes a PC/AT console delivers for a key code: 0x00 + scan code for an
// extended key, else the byte.
std::vector<int> at_bytes(const std::vector<int>& keys) {
    // Only codes above 0xFF are split, so KEY_F1 (0x13B) becomes 0x00, 0x3B. A test that counts
    // polls must therefore count two for an extended key and one for a plain byte.
    std::vector<int> bytes;
    for (int key : keys) {
        if (key > 0xFF) {
            bytes.push_back(0);
            bytes.push_back(key - 0x100);
        } else {
            bytes.push_back(key);
        }
    }
    return bytes;
}

// A character of a frame as UTF-8.
void append_utf8(std::string& out, char32_t c) {
    // The three branches give one, two or three bytes, which covers code points up to U+FFFF. For
    // example あ (U+3042) becomes 0xE3 0x81 0x82. The shifts bind tighter than the |, so 0xE0 | c
    // >> 12 needs no parentheses.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A PC/AT machine (the FakeMachine's DOS/V screen, 80 x 25, last row 23)
// after start-up's detection and key setup.
class KeyboardAt : public ::testing::Test {
protected:
    KeyboardAt() {
        // Detection comes before fkey_setup, because the key setup depends on which machine was
        // found. The setup also draws the label line, so row 24 is already filled when a test
        // starts.
        detect_machine(machine.screen_machine);
        fkey_setup();
    }

    // Columns first .. first + count - 1 of a row of the visible screen as
    // UTF-8 (to the row's end for count -1); a wide character counts once.
    std::string row_text(int row, int first = 0, int count = -1) {
        machine.screen_machine.frame(frame);
        // The end is clamped to the frame's width, so asking for more columns than remain just
        // stops at the right edge.
        int end = count < 0 ? frame.columns : std::min(frame.columns, first + count);
        std::string text;
        // The second column of a wide character holds ch 0 and is skipped, so three columns
        // holding あ and a blank come out as two characters.
        for (int col = first; col < end; ++col)
            if (frame.at(col, row).ch != 0) append_utf8(text, frame.at(col, row).ch);
        return text;
    }

    // The reference points into the fixture's one frame, which this method and row_text refill on
    // each call. Read the fields at once instead of keeping the reference over another call.
    const platform::DisplayCell& cell(int col, int row) {
        machine.screen_machine.frame(frame);
        return frame.at(col, row);
    }

    // Column first, then row, the same order as the arguments of cell().
    std::pair<int, int> cursor() {
        int16_t col = 0, row = 0;
        screen_ops.get_cursor(&col, &row);
        return {col, row};
    }

    // Runs the editor on a buffer holding `text`, sized max + 1 (or the
    // text's size), with these keys typed; the key it ended with.
    int edit(std::vector<char>& buf, const std::string& text, const std::vector<int>& keys, int max = 240) {
        // Filling with zeros supplies the terminator that the memcpy below leaves out. The larger
        // of the two sizes is taken because a text may be longer than max: "abcdef" with max 4
        // needs 7 bytes, not 5.
        buf.assign(std::max(text.size() + 1, static_cast<std::size_t>(max) + 1), '\0');
        std::memcpy(buf.data(), text.data(), text.size());
        // Keys are appended, so a test that calls this more than once relies on the earlier edit
        // having consumed all of its own.
        for (int b : at_bytes(keys)) machine.input.keys.push_back(b);
        // The editor starts at column 0 of row 21, so a text of up to 240 bytes fills rows 21 to
        // 23 and stays above the label line in row 24.
        return edit_line(buf.data(), 0, 21, max);
    }

    FakeMachine machine;
    platform::DisplayFrame frame;
};

// ---------------------------------------------------------------------------
// Key codes

struct KeyCase {
    const char* name;
    // Selects the prefix that read_key folds: 1 for 0xFF (PC-98), 0 for 0x00 (PC/AT), -1 for none,
    // the state before setup.
    int16_t kind;
    std::vector<int> bytes;
    std::vector<int> codes;
};

class ReadKey : public ::testing::TestWithParam<KeyCase> {
protected:
    FakeMachine machine;
};

TEST_P(ReadKey, FoldsTheMachinesSequences) {
    const KeyCase& c = GetParam();
    // Set directly, so these cases need neither detection nor fkey_setup.
    function_keys.key_kind = c.kind;
    machine.input.keys.assign(c.bytes.begin(), c.bytes.end());
    // Reading until the queue is empty also shows how many bytes each call took: a folded pair
    // yields one code, an unfolded one two.
    std::vector<int> codes;
    while (!machine.input.keys.empty()) codes.push_back(read_key());
    EXPECT_EQ(codes, c.codes);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
// A folded key is normally 0x100 plus the second byte, so 0xFF 0x3B gives 0x13B. On the PC-98,
// second bytes 0x01, 0x04 and 0x05 give 0x201, 0x204 and 0x205 instead, while 0x06 gives 0x106. On
// the PC/AT, 0x00 0x03 collapses to a plain 0 and swallows the 0x03. A prefix with nothing behind
// it is returned as itself, and each machine treats the other's prefix as an ordinary byte.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, ReadKey,
    ::testing::Values(
        KeyCase{"Pc98F1", 1, {0xFF, 0x3B}, {0x13B}}, KeyCase{"Pc98ShiftF10", 1, {0xFF, 0x5D}, {0x15D}},
        KeyCase{"Pc98RollUp", 1, {0xFF, 0x01}, {0x201}}, KeyCase{"Pc98Help", 1, {0xFF, 0x04}, {0x204}},
        KeyCase{"Pc98Up", 1, {0xFF, 0x48}, {0x148}},
        KeyCase{"Pc98CodesFiveAndSix", 1, {0xFF, 0x05, 0xFF, 0x06}, {0x205, 0x106}},
        KeyCase{"Pc98LoneFF", 1, {0xFF}, {0xFF}}, KeyCase{"Pc98ZeroIsAByte", 1, {0x00, 0x3B}, {0x00, 0x3B}},
        KeyCase{"AtF1", 0, {0x00, 0x3B}, {0x13B}}, KeyCase{"AtShiftF10", 0, {0x00, 0x5D}, {0x15D}},
        KeyCase{"AtPgUp", 0, {0x00, 0x49}, {0x149}}, KeyCase{"AtCtrl2IsZero", 0, {0x00, 0x03, 'a'}, {0, 'a'}},
        KeyCase{"AtLoneZero", 0, {0x00}, {0x00}}, KeyCase{"AtFFIsAByte", 0, {0xFF, 0x3B}, {0xFF, 0x3B}},
        KeyCase{"DoubleByteIsTwoKeys", 0, {0x82, 0xA0}, {0x82, 0xA0}},
        KeyCase{"NothingFoldedBeforeSetup", -1, {0xFF, 0x3B, 0x00, 0x3B}, {0xFF, 0x3B, 0x00, 0x3B}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });
#pragma GCC diagnostic pop

TEST(Keyboard, GetKeyByteRunsThePumpUntilAKeyComes) {
    FakeMachine machine;
    detect_machine(machine.screen_machine);
    // The hook runs inside a poll before the queue is looked at, so the key pushed during the
    // third poll is returned by that same poll.
    std::vector<int> idles_at_poll;
    machine.input.on_poll = [&] {
        idles_at_poll.push_back(machine.clock.idles);
        if (machine.input.polls == 3) machine.input.keys.push_back('x');
    };
    // This failing try is the first of the three recorded polls. The other two belong to
    // get_key_byte.
    EXPECT_EQ(key_ready(), 0);
    EXPECT_EQ(get_key_byte(), 'x');
    // One pump step (which idles, finding nothing to do) between the tries.
    EXPECT_EQ(idles_at_poll, (std::vector<int>{0, 1, 2}));
}

// ---------------------------------------------------------------------------
// The function-key table and the PC-98 keys

TEST(Keyboard, FunctionKeyTableIsByteExact) {
    FakeMachine machine;
    // 20 key entries of 16 bytes and 11 editing-key entries of 6 bytes: 320 + 66 = 386.
    ASSERT_EQ(sizeof function_keys.fkey_table, 386u);
    // Copies bytes out by offset. The entry of key number n starts at (n - 1) * 16, with SHIFT+F1
    // to SHIFT+F10 counted as keys 11 to 20.
    auto entry = [](int offset, int size) {
        return std::vector<uint8_t>(function_keys.fkey_table + offset,
                                    function_keys.fkey_table + offset + size);
    };
    // F1 "環境 ", F2 " F2  ", SHIFT+F10 "切断 "
    EXPECT_EQ(entry(0, 16),
              (std::vector<uint8_t>{0xFE, 0x8A, 0xC2, 0x8B, 0xAB, 0x20, 0xFF, 0x3B, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(entry(16, 16),
              (std::vector<uint8_t>{0xFE, ' ', 'F', '2', ' ', ' ', 0xFF, 0x3C, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Entry 14 is SHIFT+F5, whose code is 0x54 + 4 = 0x58.
    EXPECT_EQ(entry(14 * 16, 8), (std::vector<uint8_t>{0xFE, 'T', 's', 'e', 't', ' ', 0xFF, 0x58}));
    EXPECT_EQ(entry(19 * 16, 16),
              (std::vector<uint8_t>{0xFE, 0x90, 0xD8, 0x92, 0x66, 0x20, 0xFF, 0x5D, 0, 0, 0, 0, 0, 0, 0, 0}));
    // These entries follow the 20 labelled ones from offset 320 and have no label, just 0xFF, the
    // code and four zeros.
    const uint8_t editing_codes[] = {0x01, 0x02, 0x52, 0x53, 0x48, 0x4B, 0x4D, 0x50, 0x03, 0x04, 0x05};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(entry(320 + 6 * i, 6), (std::vector<uint8_t>{0xFF, editing_codes[i], 0, 0, 0, 0})) << i;
    // Every labelled entry has 0xFE, five label bytes, 0xFF and the code. Codes run from 0x3B to
    // 0x44 for n 0 to 9, then from 0x54 to 0x5D for n 10 to 19, hence the 0x54 - 10 as base.
    for (int n = 0; n < 20; ++n) {
        EXPECT_EQ(function_keys.fkey_table[n * 16], 0xFE) << n;
        EXPECT_EQ(function_keys.fkey_table[n * 16 + 6], 0xFF) << n;
        EXPECT_EQ(function_keys.fkey_table[n * 16 + 7], (n < 10 ? 0x3B : 0x54 - 10) + n) << n;
    }
}

class KeyboardPc98 : public ::testing::Test {
protected:
    // The user's state is planted after detection and before any key setup, so setup finds it as a
    // program would at start-up. Clearing the call list last drops the calls made by detection,
    // and bios.calls[0] is then the first call of the setup itself.
    KeyboardPc98() {
        bios.become(FakeBios::Kind::pc98);
        detect_machine(bios);
        bios.poke8(0x0000, 0x0500, 0x41);
        // A varying pattern, 1, 8, 15 and so on modulo 256, makes a shifted or partial copy of the
        // table show up in the comparison.
        for (std::size_t i = 0; i < sizeof bios.function_keys; ++i)
            bios.function_keys[i] = static_cast<uint8_t>(i * 7 + 1);
        std::memcpy(user_keys, bios.function_keys, sizeof user_keys);
        bios.calls.clear();
    }

    // The function-key service calls so far: CL of each.
    std::vector<int> fkey_calls() const {
        // CL 0x0C reads the definitions and 0x0D installs them, so the returned list shows the
        // order of saving and installing.
        std::vector<int> cl;
        for (const FakeBios::Call& c : bios.calls)
            if (c.number == 0xDC) {
                EXPECT_EQ(c.regs.ax, 0);
                cl.push_back(c.regs.cl());
            }
        return cl;
    }

    // Compares what the BIOS holds at this moment, not the program's own copy.
    bool installed(const uint8_t* table) const { return std::memcmp(bios.function_keys, table, 386) == 0; }

    FakeMachine machine;
    FakeBios bios;
    uint8_t user_keys[386];
};

TEST_F(KeyboardPc98, SetupSavesInstallsAndPutsBackOnTheWayOut) {
    EXPECT_EQ(fkey_setup(), 1);
    EXPECT_EQ(function_keys.key_kind, 1);
    ASSERT_FALSE(bios.calls.empty());
    EXPECT_EQ(bios.calls[0].number, 0x1A);
    EXPECT_EQ(bios.calls[0].regs.ax, 0x1200);
    // The read must come first: installing before it would overwrite the user's definitions before
    // they were saved.
    EXPECT_EQ(fkey_calls(), (std::vector<int>{0x0C, 0x0D}));
    EXPECT_EQ(function_keys.fkeys_saved, 1);
    EXPECT_EQ(std::memcmp(function_keys.saved_fkeys, user_keys, 386), 0);
    EXPECT_TRUE(installed(function_keys.fkey_table));
    // The byte goes from 0x41 to 0x61: bit 0x20 is set and the other bits are kept. Restoring
    // brings back 0x41.
    EXPECT_EQ(bios.peek8(0x0000, 0x0500), 0x61);
    EXPECT_EQ(machine.process.end_actions, (std::vector<void (*)()>{restore_fkeys}));

    // Only the first setup acts.
    EXPECT_EQ(fkey_setup(), 1);
    // Still the two calls of the first setup, although the second one reports success as well.
    EXPECT_EQ(fkey_calls().size(), 2u);

    // Around a child: the user's keys, then the program's again, saved only once.
    restore_fkeys();
    EXPECT_TRUE(installed(user_keys));
    EXPECT_EQ(bios.peek8(0x0000, 0x0500), 0x41);
    program_fkeys();
    EXPECT_TRUE(installed(function_keys.fkey_table));
    EXPECT_EQ(bios.peek8(0x0000, 0x0500), 0x61);
    // One read in the whole sequence, then three installs: setup, restore_fkeys and program_fkeys.
    EXPECT_EQ(fkey_calls(), (std::vector<int>{0x0C, 0x0D, 0x0D, 0x0D}));
    // program_fkeys does not register restore_fkeys a second time.
    EXPECT_EQ(machine.process.end_actions.size(), 1u);

    // Leaving through exit_program runs the registered end action, which puts the user's keys back
    // without an explicit call here.
    EXPECT_EQ(exit_code_of([] { platform::exit_program(3); }), 3);
    EXPECT_TRUE(installed(user_keys));
    EXPECT_EQ(bios.peek8(0x0000, 0x0500), 0x41);
}

TEST_F(KeyboardPc98, LabelChangeKeepsTheOldBytesAndReinstalls) {
    fkey_setup();
    // ☆☆ is four bytes, so the fifth label byte keeps its old blank, and the 0xFF and key code
    // behind it stay untouched.
    EXPECT_EQ(set_fkey_label(2, "☆☆"_sj), 1);
    EXPECT_EQ(std::vector<uint8_t>(function_keys.fkey_table + 16, function_keys.fkey_table + 24),
              (std::vector<uint8_t>{0xFE, 0x81, 0x99, 0x81, 0x99, ' ', 0xFF, 0x3C}));
    EXPECT_TRUE(installed(function_keys.fkey_table));
    // Setup made two calls, the label change one more install.
    EXPECT_EQ(fkey_calls().size(), 3u);

    // The highest key number with a label of the full five bytes. The 0xFF right behind it must
    // survive, so no terminator may be written.
    EXPECT_EQ(set_fkey_label(20, "ABCDE"), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(function_keys.fkey_table + 19 * 16 + 1), 6), "ABCDE\xFF");

    uint8_t before[386];
    // Taken after the two accepted changes, so the comparison below shows that the refused ones
    // wrote nothing.
    std::memcpy(before, function_keys.fkey_table, sizeof before);
    // Key numbers run from 1 to 20, and a label may have at most five bytes. ☆☆☆ is three
    // characters but six bytes, so it is refused like "ABCDEF".
    EXPECT_EQ(set_fkey_label(0, "x"), 0);
    EXPECT_EQ(set_fkey_label(21, "x"), 0);
    EXPECT_EQ(set_fkey_label(1, "ABCDEF"), 0);
    EXPECT_EQ(set_fkey_label(1, "☆☆☆"_sj), 0);
    EXPECT_EQ(std::memcmp(before, function_keys.fkey_table, sizeof before), 0);
    // Two from setup and one for each accepted label. The four refusals did not reach the BIOS.
    EXPECT_EQ(fkey_calls().size(), 4u);
}

// ---------------------------------------------------------------------------
// The PC/AT label line

TEST_F(KeyboardAt, SetupDrawsTheLabelLineBelowTheLastRow) {
    EXPECT_EQ(function_keys.key_kind, 0);
    ASSERT_EQ(screen_ops.screen_last_row(), 23);
    // Each label takes six columns: a blank, then the five label bytes of the table entry.
    EXPECT_EQ(row_text(24),
              "     "
              " 環境 "
              " "
              "  F2  "
              " "
              " Memb "
              " "
              " SOLT "
              "  "
              " 付加 "
              " "
              " 時計 "
              " "
              " Stxt "
              " "
              " Ext  "
              "  "
              " 定型 "
              " "
              " 終了 "
              "    ");
    // Labels start seven columns apart, with one extra blank column after the fourth and the
    // eighth: 26 + 8 = 34 and 55 + 8 = 63.
    const int columns[] = {5, 12, 19, 26, 34, 41, 48, 55, 63, 70};
    for (int column : columns)
        for (int c = column; c < column + 6; ++c) {
            EXPECT_EQ(cell(c, 24).fg, 0) << c;
            EXPECT_EQ(cell(c, 24).bg, 15) << c;
        }
    for (int c : {4, 11, 32, 33, 62, 76}) EXPECT_EQ(cell(c, 24).bg, 0) << c;
    // Labels are drawn black on white, and the current attribute must be back at its former value
    // or later text would take the label colours.
    EXPECT_EQ(screen_state.current_attr, set_color(7, 0));
    EXPECT_EQ(row_text(23), std::string(80, ' '));

    // Nothing to save or put back on a PC/AT.
    program_fkeys();
    restore_fkeys();
    EXPECT_EQ(function_keys.fkeys_saved, 0);
    EXPECT_TRUE(machine.process.end_actions.empty());
}

TEST_F(KeyboardAt, LabelChangeRedrawsThatLabelOnly) {
    EXPECT_EQ(set_fkey_label(3, "Ab"), 1);
    // Two new bytes over "Memb " leave "Abmb ", shown behind the leading blank.
    EXPECT_EQ(row_text(24, 19, 6), " Abmb ");
    EXPECT_EQ(cell(19, 24).bg, 15);
    EXPECT_EQ(screen_state.current_attr, set_color(7, 0));

    // The SHIFT keys have no labels here: only the table changes.
    std::string line = row_text(24);
    // Key 13 is SHIFT+F3, entry 12 of the table. The call still returns 1 although nothing is
    // drawn.
    EXPECT_EQ(set_fkey_label(13, "X"), 1);
    EXPECT_EQ(function_keys.fkey_table[12 * 16 + 1], 'X');
    EXPECT_EQ(row_text(24), line);
}

TEST_F(KeyboardAt, LabelRowWritesStayOnThatRow) {
    EXPECT_EQ(put_fkey_label(76, "ABCDEF"), 1);
    // Columns 76 to 79 take ABCD, and the remaining two bytes are dropped instead of wrapping.
    EXPECT_EQ(row_text(24, 70), " 終了 ABCD");
    // A double-byte character that would start in the last column is left out.
    EXPECT_EQ(put_fkey_label(78, "x\x82\xA0"), 1);
    // Column 79 held D before and is now blank, so leaving the character out still clears its
    // column.
    EXPECT_EQ(row_text(24, 76), "ABx ");
    // A second half in the last column stays beside its first half, whatever its value.
    EXPECT_EQ(put_fkey_label(78, "ぁ"_sj), 1);
    // ぁ is 0x82 0x9F, and 0x9F also lies in the range of first bytes. Judged by value alone, the
    // last column would look like the start of a cut character.
    EXPECT_EQ(row_text(24, 76), "ABぁ");
    // Column 80 is already past the row, so the call is refused.
    EXPECT_EQ(put_fkey_label(80, "x"), 0);
}

TEST(Keyboard, LabelRowNeedsTheRowInTheShadowBuffer) {
    // This BIOS's shadow buffer ends with the last row.
    FakeMachine machine;
    FakeBios bios;
    bios.become(FakeBios::Kind::dosv);
    detect_machine(bios);
    bios.calls.clear();
    // Labels go in row 24, which this buffer does not contain, so the call fails without asking
    // for a screen refresh.
    EXPECT_EQ(put_fkey_label(5, "x"), 0);
    EXPECT_TRUE(bios.calls_of(0x10, 0xFF).empty());
    // Setup passes the failure on when its labels cannot be drawn.
    EXPECT_EQ(fkey_setup(), 0);
    EXPECT_FALSE(bios.bad_refresh);
}

TEST(Keyboard, LabelChangeBeforeSetupOnlyChangesTheTable) {
    FakeMachine machine;
    detect_machine(machine.screen_machine);
    EXPECT_EQ(set_fkey_label(1, "Z"), 1);
    EXPECT_EQ(function_keys.fkey_table[1], 'Z');
    platform::DisplayFrame frame;
    machine.screen_machine.frame(frame);
    for (int c = 0; c < 80; ++c) EXPECT_EQ(frame.at(c, 24).ch, U' ') << c;
    // The table and the editor state are global, so the reset also undoes the changed label. 0x8A
    // is the first byte of the default 環境.
    reset_function_keys();
    reset_line_editor();
    EXPECT_EQ(function_keys.fkey_table[1], 0x8A);
}

// ---------------------------------------------------------------------------
// The line editor

constexpr int LEFT = KEY_LEFT, RIGHT = KEY_RIGHT, DEL = KEY_DEL, BS = KEY_BS, ENTER = KEY_ENTER;

struct EditCase {
    const char* name;
    std::string text;
    std::vector<int> keys;
    int max;
    int result;
    std::string edited;
    // Byte offset into the text, not a count of characters or columns.
    int cursor;
};

class EditLine : public KeyboardAt, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditLine, EditsTheBuffer) {
    const EditCase& c = GetParam();
    std::vector<char> buf;
    EXPECT_EQ(edit(buf, c.text, c.keys, c.max), c.result);
    EXPECT_EQ(std::string(buf.data()), c.edited);
    EXPECT_EQ(view_state.edit_cursor, c.cursor);
    // No key may be left over: the editor has to take both bytes of an extended key, and the last
    // key given must be the one that ended it.
    EXPECT_TRUE(machine.input.keys.empty());
}

// Four bytes: あ occupies offsets 1 and 2, b is at 3 and the end is 4.
const std::string A_HIRA_B = "a" + std::string("あ"_sj) + "b";
const std::string AB = "ab";

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
// The cursor starts at the end of the text, so LEFT, LEFT in "a", あ, "b" goes 4, 3, 1. Text grows
// by typing only up to max - 2 bytes: with max 5, "ab" takes x and ignores y. A text that is
// longer from the start is kept, but RIGHT stops at max. The pair 0x00, 0x03 arrives as a single
// zero byte, which cuts "abc" to "a" at offset 1.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, EditLine,
    ::testing::Values(
        EditCase{"TypesAtTheEnd", "", {'a', 'b', 'c', ENTER}, 240, ENTER, "abc", 3},
        EditCase{"InsertsInTheMiddle", "abc", {LEFT, LEFT, 'X', ENTER}, 240, ENTER, "aXbc", 2},
        EditCase{"LeftStepsOverADoubleByteCharacter", A_HIRA_B, {LEFT, LEFT, ENTER}, 240, ENTER, A_HIRA_B, 1},
        EditCase{"LeftStopsAtTheStart", A_HIRA_B, {LEFT, LEFT, LEFT, LEFT, ENTER}, 240, ENTER, A_HIRA_B, 0},
        EditCase{"RightStepsOverADoubleByteCharacter",
                 A_HIRA_B,
                 {LEFT, LEFT, LEFT, RIGHT, RIGHT, ENTER},
                 240,
                 ENTER,
                 A_HIRA_B,
                 3},
        EditCase{"RightStopsAtTheEnd", AB, {RIGHT, ENTER}, 240, ENTER, AB, 2},
        EditCase{"RightStopsAtMax", "abcdef", {LEFT, LEFT, LEFT, RIGHT, RIGHT, ENTER}, 4, ENTER, "abcdef", 4},
        EditCase{"DelTakesTheDoubleByteCharacterAtTheCursor",
                 A_HIRA_B,
                 {LEFT, LEFT, DEL, ENTER},
                 240,
                 ENTER,
                 AB,
                 1},
        EditCase{"DelAtTheEndIsIgnored", AB, {DEL, ENTER}, 240, ENTER, AB, 2},
        EditCase{"BsTakesTheDoubleByteCharacterBefore", A_HIRA_B, {LEFT, BS, ENTER}, 240, ENTER, AB, 1},
        EditCase{"BsAtTheStartIsIgnored", AB, {LEFT, LEFT, BS, ENTER}, 240, ENTER, AB, 0},
        // 亜 ends in 0x9F, which with the '@' after it looks like a character.
        EditCase{"ASecondByteIsNotTakenForAFirst", "\x88\x9F@", {LEFT, ENTER}, 240, ENTER, "\x88\x9F@", 2},
        EditCase{"ADoubleByteCharacterTypedInTheMiddle",
                 AB,
                 {LEFT, 0x82, 0xA0, LEFT, ENTER},
                 240,
                 ENTER,
                 A_HIRA_B,
                 1},
        EditCase{"ControlBytesAreInserted", "", {0x01, 0x1F, ENTER}, 240, ENTER, "\x01\x1F", 2},
        EditCase{"ZeroEndsTheTextAtTheCursor", "abc", {LEFT, LEFT, 0x00, 0x03, ENTER}, 240, ENTER, "a", 1},
        EditCase{"EscEnds", AB, {LEFT, KEY_ESC}, 240, KEY_ESC, AB, 1},
        EditCase{"TabEnds", AB, {KEY_TAB}, 240, KEY_TAB, AB, 2},
        EditCase{"AnExtendedKeyEnds", AB, {LEFT, KEY_F1}, 240, KEY_F1, AB, 1},
        EditCase{"AFullTextIgnoresBytes", AB, {'x', 'y', ENTER}, 5, ENTER, "abx", 3},
        EditCase{"ASmallMaxTakesNothing", "", {'x', ENTER}, 1, ENTER, "", 0}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });
#pragma GCC diagnostic pop

TEST_F(KeyboardAt, EditorShowsTheTextAndBlanksWhatDeletionsLeave) {
    std::vector<char> buf;
    // The text reaches "abcde" and shrinks to "abc", so the columns of d and e must be blanked.
    edit(buf, "abcd", {'e', BS, BS, ENTER});
    EXPECT_EQ(row_text(21, 0, 8), "abc     ");
    EXPECT_EQ(cursor(), std::make_pair(3, 21));

    // Three steps left go 5, 4, 3, 1, onto the あ. Deleting it moves "bc" two columns left, and
    // both columns freed at the end must be blanked.
    edit(buf, "a" + std::string("あ"_sj) + "bc", {LEFT, LEFT, LEFT, DEL, ENTER});
    EXPECT_EQ(std::string(buf.data()), "abc");
    EXPECT_EQ(row_text(21, 0, 8), "abc     ");
}

TEST_F(KeyboardAt, ModifiedArrowsGoToTheCaller) {
    struct Case {
        uint8_t shift;
        int key;
        int result;
        int cursor;
    };
    // With shift state 0x01, 0x08 or 0x10 the arrow ends the editor and the cursor stays at 3.
    // With 0x00 or 0x02 the editor uses the arrow itself.
    const Case cases[] = {
        {0x01, LEFT, LEFT, 3},  {0x08, LEFT, LEFT, 3},   {0x10, LEFT, LEFT, 3},   {0x00, LEFT, ENTER, 2},
        {0x02, LEFT, ENTER, 2}, {0x01, RIGHT, RIGHT, 3}, {0x00, RIGHT, ENTER, 3},
    };
    for (const Case& c : cases) {
        machine.screen_machine.set_shift_state(c.shift);
        std::vector<char> buf;
        std::vector<int> keys = {c.key};
        // An arrow handled by the editor does not end it, so ENTER has to follow.
        if (c.result == ENTER) keys.push_back(ENTER);
        EXPECT_EQ(edit(buf, "abc", keys), c.result) << int(c.shift) << " " << c.key;
        EXPECT_EQ(view_state.edit_cursor, c.cursor) << int(c.shift) << " " << c.key;
        EXPECT_EQ(std::string(buf.data()), "abc");
    }
}

TEST_F(KeyboardAt, DoubleByteCharacterAtTheLastColumnStartsTheNextRow) {
    std::vector<std::pair<int, int>> cursors;
    // Records where the cursor stands each time the editor asks for input, which is the only view
    // of it between two keys.
    machine.input.on_poll = [&] { cursors.push_back(cursor()); };
    std::vector<char> buf;
    std::string text = std::string(79, 'a') + "あ"_sj;
    EXPECT_EQ(edit(buf, text, {LEFT, LEFT, ENTER}), ENTER);
    // LEFT is two bytes and ENTER one, so the three keys take 2 + 2 + 1 polls. Indexes 0, 2 and 4
    // are the moments when a new key is awaited.
    ASSERT_EQ(cursors.size(), 5u);
    EXPECT_EQ(cursors[0], std::make_pair(2, 22));  // behind the character
    EXPECT_EQ(cursors[2], std::make_pair(0, 22));  // on it
    EXPECT_EQ(cursors[4], std::make_pair(78, 21));
    EXPECT_EQ(view_state.edit_cursor, 78);
    // The 79 letters end in column 78. Column 79 stays blank because the two halves of あ may not
    // be parted over two rows.
    EXPECT_EQ(row_text(21), std::string(80, 'a').replace(79, 1, " "));
    EXPECT_EQ(row_text(22, 0, 3), "あ ");
    EXPECT_TRUE(cell(0, 22).flags & platform::DISPLAY_WIDE);
}

TEST_F(KeyboardAt, TextGrowsToTwoBytesBelowMax) {
    // Three keys more than fit: 240 - 2 = 238 are taken, the rest ignored, and ENTER still ends
    // the edit.
    std::vector<int> keys(241, 'x');
    keys.push_back(ENTER);
    std::vector<char> buf;
    EXPECT_EQ(edit(buf, "", keys), ENTER);
    EXPECT_EQ(buf.size(), 241u);
    EXPECT_EQ(std::string(buf.data()), std::string(238, 'x'));
    EXPECT_EQ(view_state.edit_cursor, 238);
    // Rows 21 and 22 hold 80 letters each, which leaves 238 - 160 = 78 for row 23.
    EXPECT_EQ(row_text(23), std::string(78, 'x') + "  ");
}

// The console bytes of pasted text, each marked as pasted, then the keys of after.
std::vector<int> pasted(const std::string& sjis, std::vector<int> after = {}) {
    std::vector<int> keys;
    // The cast comes before the |, because a char of 0x80 or more could be negative and its sign
    // extension would set all the higher bits.
    for (char c : sjis) keys.push_back(static_cast<uint8_t>(c) | KEY_PASTED);
    keys.insert(keys.end(), after.begin(), after.end());
    return keys;
}

// A pasted line that does not fit is cut between characters with one bell;
// typed bytes that do not fit are ignored without one. Max 8: six bytes of text.
TEST_F(KeyboardAt, APastedLineThatDoesNotFitIsCutWithTheBell) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> keys;
        std::string edited;
        long bells;
    };
    // Marked by hand, since pasted() leaves the keys of its second argument as they are.
    const int z = 'z' | KEY_PASTED, pasted_enter = ENTER | KEY_PASTED;
    // In the second case あ would need bytes 6 and 7, so it is dropped whole, and the z after it is
    // dropped too although one byte is free. In the fourth, x fills the text and y is cut with the
    // bell. The typed BS then removes x and ends the cutting, so the pasted z fits again.
    const Case cases[] = {
        {"cut where the text is full", "abcd", pasted("xyz\r"), "abcdxy", 1},
        {"never inside a character", "abcde", pasted("あz\r"_sj), "abcde", 1},
        // ム is 0x83 0x80: its second byte looks like a first one
        {"a character that just fits", "abcd", pasted("ム\r"_sj), "abcdム"_sj, 0},
        {"a typed key ends the cut", "abcde", pasted("xy", {BS, z, pasted_enter}), "abcdez", 1},
        {"typed bytes ring nothing", "abcdef", {'x', ENTER}, "abcdef", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine.console.out.clear();
        std::vector<char> buf(9, '\0');
        std::memcpy(buf.data(), c.text.data(), c.text.size());
        // Queued directly, because edit() would pass the marked codes through at_bytes, which
        // splits codes above 0xFF.
        machine.input.keys.assign(c.keys.begin(), c.keys.end());
        // A pasted Enter ends the editor as plain ENTER, without the mark.
        EXPECT_EQ(edit_line(buf.data(), 0, 21, 8), ENTER);
        EXPECT_EQ(std::string(buf.data()), c.edited);
        EXPECT_EQ(std::ranges::count(machine.console.out, '\a'), c.bells);
    }
}

TEST_F(KeyboardAt, EveryKeyRestartsTheIdleCut) {
    ASSERT_EQ(take_timer(1), 1);
    // Loads a value that no reload in this test produces, so a slot still at 5 seconds means that
    // nothing restarted it.
    auto set_slot = [] {
        TimerFieldsLock hold;
        timer_state.timer_slots[1]->hours = 0;
        timer_state.timer_slots[1]->minutes = 0;
        timer_state.timer_slots[1]->seconds = 5;
    };
    auto slot = [] {
        TimerReading t = read_timer(1);
        return std::vector<int>{t.hours, t.minutes, t.seconds};
    };
    set_slot();
    settings.a_cut_1 = 10;
    std::vector<std::vector<int>> at_poll;
    // Each poll notes the slot and then sets it back to 5 seconds, so every entry tells whether a
    // reload happened since the poll before.
    machine.input.on_poll = [&] {
        at_poll.push_back(slot());
        set_slot();
    };
    std::vector<char> buf;
    // An ignored BS, a byte, a cursor move, the ending key.
    EXPECT_EQ(edit(buf, "", {BS, 'a', LEFT, KEY_F1}), KEY_F1);
    // The setting counts minutes: 10 gives 0:10:00, and 90 below gives 1:30:00.
    const std::vector<int> reloaded = {0, 10, 0}, untouched = {0, 0, 5};
    EXPECT_EQ(at_poll,
              (std::vector<std::vector<int>>{untouched, reloaded, reloaded, untouched, reloaded, untouched}));
    // The six polls take BS, 'a' and the two bytes each of LEFT and KEY_F1. The reload comes once
    // per whole key, so the second byte of a pair finds the slot untouched. The reload by the last
    // key has no poll after it and is checked here.
    EXPECT_EQ(slot(), reloaded);

    // The hook writes through timer_slots[1], which is null once the timer is released below, so
    // it has to be gone by then.
    machine.input.on_poll = nullptr;
    settings.a_cut_1 = 90;
    edit(buf, "", {ENTER});
    EXPECT_EQ(slot(), (std::vector<int>{1, 30, 0}));

    set_slot();
    // A setting of 0 turns the reload off, and the slot keeps its 5 seconds.
    settings.a_cut_1 = 0;
    edit(buf, "", {ENTER});
    EXPECT_EQ(slot(), untouched);

    // Without a timer in the slot the editor must still run, and it must not take one itself.
    release_timer(1);
    settings.a_cut_1 = 10;
    edit(buf, "", {ENTER});
    EXPECT_EQ(timer_state.timer_slots[1], nullptr);
}

}  // namespace
