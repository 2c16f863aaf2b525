// The UTF-8 copy of the log: its path beside the log, the lines of received
// text through the receive pump (stamped with the time each completed,
// converted, control bytes made harmless) while the log keeps exactly the
// bytes received, a line written into the log by another part, a long line
// without a line end cut between characters, the rest of a line when the log
// closes, LOG_UTF8 off, and a copy that cannot be opened.
#include "core/utf8_log.h"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "receive/received_log.h"
#include "tests/chat_line.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"
#include "views/dialogs.h"

namespace {

constexpr const char* COPY = "olt.utf8.log";

TEST(Utf8LogPath, TheLogsNameWithItsOwnEnding) {
    const struct {
        const char* log;
        const char* copy;
    } cases[] = {
        {"olt1219.log", "olt1219.utf8.log"},
        {"/home/me/logs/a.b.txt", "/home/me/logs/a.b.utf8.log"},
        {"/home/me/v1.2/TODAY", "/home/me/v1.2/TODAY.utf8.log"},
        {"/home/me/.log", "/home/me/.log.utf8.log"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_copy_path(c.log), c.copy) << c.log;
    EXPECT_EQ(utf8_copy_path("ログ/記録.log"_sj), "ログ/記録.utf8.log"_sj);
}

class Utf8LogTest : public ::testing::Test {
protected:
    Utf8LogTest() : chat(machine) {
        settings.log_utf8 = 1;
        received_log.log_file = with_utf8_copy(std::move(received_log.log_file), ChatLine::LOG);
    }
    const std::string& copy() { return machine.files.files[COPY]; }

    FakeMachine machine;
    ChatLine chat;
};

TEST_F(Utf8LogTest, EachCompletedLineStampedAndConvertedWhileTheLogKeepsItsBytes) {
    const std::string first = "[01:201:たろう      ] こんばんは～\n"_sj;
    const std::string second = "esc\x1b[2J bell\x07 tab\tend\n";
    chat.receive(first);
    machine.clock.advance(65);
    chat.receive(second);
    chat.receive("\n");
    EXPECT_EQ(chat.log(), std::string("[01:201:たろう      ] こんばんは～\r\n"_sj) +
                              "esc\x1b[2J bell\x07 tab\tend\r\n\r\n");
    EXPECT_EQ(copy(),
              "1996-12-19 21:30:00 [01:201:たろう      ] こんばんは～\n"
              "1996-12-19 21:31:05 esc\xEF\xBF\xBD[2J bell\xEF\xBF\xBD tab\tend\n"
              "1996-12-19 21:31:05 \n");
}

TEST_F(Utf8LogTest, ALineWrittenIntoTheLogElsewhereIsCopiedToo) {
    chat.receive("par");
    received_log.log_file->write("-- 21:30 --\n");  // as the time signal writes into the log
    chat.receive("tial\n");
    EXPECT_EQ(chat.log(), "par-- 21:30 --\ntial\r\n");
    EXPECT_EQ(copy(), "1996-12-19 21:30:00 par-- 21:30 --\n1996-12-19 21:30:00 tial\n");
}

TEST_F(Utf8LogTest, ALongLineGoesInPiecesCutBetweenCharacters) {
    // 1023 ASCII bytes and a double-byte character: the piece stops before it.
    std::string text = std::string(1023, 'a') + "あ"_sj + std::string(10, 'b');
    received_log.log_file->write(text + "\n");
    EXPECT_EQ(copy(), "1996-12-19 21:30:00 " + std::string(1023, 'a') + "\n1996-12-19 21:30:00 あ" +
                          std::string(10, 'b') + "\n");
}

TEST_F(Utf8LogTest, WhatIsLeftOfALineGoesInWhenTheLogCloses) {
    chat.receive("no line end yet");
    EXPECT_EQ(copy(), "");
    machine.clock.advance(1);
    close_log();
    EXPECT_EQ(copy(), "1996-12-19 21:30:01 no line end yet\n");
}

TEST(Utf8LogOff, NoCopyWithoutLogUtf8AndTheLogAloneWhenTheCopyCannotOpen) {
    FakeMachine machine;
    ChatLine chat(machine);
    received_log.log_file = with_utf8_copy(std::move(received_log.log_file), ChatLine::LOG);
    chat.receive("one\n");
    EXPECT_EQ(machine.files.files.count(COPY), 0u);

    settings.log_utf8 = 1;
    machine.files.unwritable.insert(COPY);
    machine.input.keys = {' '};
    received_log.log_file = with_utf8_copy(machine.files.open_append("two.log"), "olt.log");
    ASSERT_NE(received_log.log_file, nullptr);
    EXPECT_TRUE(machine.input.keys.empty()) << "the ERROR box waited for the key";
    EXPECT_EQ(std::string(view_state.box_text), "ERROR :  olt.utf8.log をオープン出来ません(;_;)"_sj);
    EXPECT_EQ(machine.files.files.count(COPY), 0u);
    received_log.log_file->write("two\n");
    EXPECT_EQ(machine.files.files["two.log"], "two\n");
}

}  // namespace
