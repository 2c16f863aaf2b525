// The usage-time record: the line byte for byte with the start date and
// time, the elapsed-time clock and the 16-bit charge; a file created by the
// first record and appended to by the next; a file that cannot be opened;
// and the end of the program recording only for a child with the record on.
#include "automation/usage_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "core/commands.h"
#include "receive/timers.h"
#include "tests/chat_line.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

namespace {

// Every expected line ends with these same bytes, in Shift_JIS like the record itself and closed
// by CR LF.
const std::string TAIL = " 円 PC-VAN OLT by Ｌ☆ＢＮ(^^*)\r\n"_sj;

class UsageRecord : public ::testing::Test {
protected:
    // The start time and the timer slots are globals, so the destructor puts them back for the
    // next test. Slot 0 has to be taken here because elapsed() writes through its pointer without
    // a check.
    UsageRecord() {
        automation_state.start_time = {1996, 12, 19, 21, 3, 5};
        take_timer(0);
        timer_state.timer_slots[0]->counts_up = 1;
    }
    ~UsageRecord() override {
        reset_timers();
        automation_state.start_time = {};
    }
    void elapsed(int hours, int minutes, int seconds) {
        timer_state.timer_slots[0]->hours = static_cast<int16_t>(hours);
        timer_state.timer_slots[0]->minutes = static_cast<int8_t>(minutes);
        timer_state.timer_slots[0]->seconds = static_cast<int8_t>(seconds);
    }
    FakeMachine machine;
};

// The charge is whole minutes * 20 / 3, rounded down, with the seconds ignored: 0:02:00 gives 40 /
// 3 = 13, and 23:59:59 gives 1439 * 20 = 28780, / 3 = 9593. That product still fits a signed
// 16-bit integer.
TEST_F(UsageRecord, TheLineWithTheChargeAt20YenPer3Minutes) {
    struct Case {
        int h, m, s;
        std::string fields;
    };
    const std::vector<Case> cases = {
        {1, 30, 59, "01:30:59   600"}, {0, 0, 59, "00:00:59     0"}, {0, 1, 0, "00:01:00     6"},
        {0, 2, 0, "00:02:00    13"},   {1, 0, 0, "01:00:00   400"},  {23, 59, 59, "23:59:59  9593"},
    };
    for (const Case& c : cases) {
        // Records are appended, so without this the second case would find two lines in the file.
        machine.files.files.clear();
        elapsed(c.h, c.m, c.s);
        EXPECT_EQ(write_usage_record("lbn_time.log"), 1);
        EXPECT_EQ(machine.files.files["lbn_time.log"], "1996-12-19 21:03:05 " + c.fields + TAIL);
    }
}

TEST_F(UsageRecord, CreatedByTheFirstRecordAppendedByTheNext) {
    elapsed(0, 10, 0);
    EXPECT_EQ(write_usage_record("rec.log"), 1);
    elapsed(0, 45, 30);
    EXPECT_EQ(write_usage_record("rec.log"), 1);
    // Both lines carry the same start time; only the elapsed time and the charge differ, 200 / 3 =
    // 66 and 900 / 3 = 300.
    EXPECT_EQ(machine.files.files["rec.log"],
              "1996-12-19 21:03:05 00:10:00    66" + TAIL + "1996-12-19 21:03:05 00:45:30   300" + TAIL);
}

TEST_F(UsageRecord, NothingWithoutAFileToOpen) {
    machine.files.unwritable.insert("/no/such/dir/rec.log");
    EXPECT_EQ(write_usage_record("/no/such/dir/rec.log"), 0);
    EXPECT_EQ(write_usage_record(""), 0);
    EXPECT_EQ(write_usage_record(nullptr), 0);
    EXPECT_TRUE(machine.files.files.empty());
}

TEST_F(UsageRecord, TheEndOfTheProgramRecordsOnlyForAChildWithTheRecordOn) {
    ChatLine line{machine};
    settings.w_otime_file = "rec.log";
    elapsed(0, 3, 0);
    struct Case {
        int16_t mode;
        int8_t child;
        int key;
        int ends;
        bool recorded;
    };
    const std::vector<Case> cases = {
        {1, 1, 'y', 1, true},
        {1, 0, 'y', 1, false},
        {0, 1, 'y', 1, false},
        {1, 1, 'n', 0, false},
    };
    for (const Case& c : cases) {
        // The first case leaves a file behind, which would make the later ones look recorded.
        machine.files.files.erase("rec.log");
        settings.w_otime_mode = c.mode;
        settings.child_mode = c.child;
        machine.input.keys = {c.key};
        EXPECT_EQ(confirm_end(), c.ends);
        // count() is used because operator[] would itself create the missing entry.
        EXPECT_EQ(machine.files.files.count("rec.log"), c.recorded ? 1u : 0u)
            << c.mode << " " << int{c.child} << " " << char(c.key);
    }
    // The loop's last case left no file, so the content is exactly one line: 3 * 20 / 3 = 20.
    settings.w_otime_mode = 1;
    settings.child_mode = 1;
    machine.input.keys = {'y'};
    EXPECT_EQ(confirm_end(), 1);
    EXPECT_EQ(machine.files.files["rec.log"], "1996-12-19 21:03:05 00:03:00    20" + TAIL);
}

}  // namespace
