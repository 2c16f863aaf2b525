// The user-list reader through the receive pump: the states a reply walks
// through, users one or two to a line, scramble channels, entries looked up
// by ID, lines that are too short for a user, nothing taken before the
// header or while no list is wanted, and the simulated host's own reply.
#include "automation/user_list.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "charset/encoding.h"
#include "config/settings.h"
#include "core/commands.h"
#include "host/olt_forms.h"
#include "receive/line_ring.h"
#include "receive/watchers.h"
#include "tests/chat_line.h"
#include "text/sjis_literal.h"

namespace {

const std::string TITLE = "-------- 現在のご利用者一覧\r\n"_sj;
const std::string HEADER = "チャンネル数 1  ご利用者数 3 名  (21:00 現在)\r\n"_sj;

// One user's 38 bytes: ID(8), " [", channel(2), ":", number(3), ":", handle(12), "] (HH:MM)".
std::string user(const std::string& id8, const std::string& channel2, const std::string& number3,
                 const std::string& handle12) {
    return id8 + " [" + channel2 + ":" + number3 + ":" + handle12 + "] (21:00)";
}

struct Entry {
    std::string id;
    int channel;
    int number;
    std::string handle;
};
bool operator==(const Entry& a, const Entry& b) {
    return a.id == b.id && a.channel == b.channel && a.number == b.number && a.handle == b.handle;
}
void PrintTo(const Entry& e, std::ostream* os) {
    *os << "{" << e.id << ", " << e.channel << ", " << e.number << ", " << e.handle << "}";
}

std::vector<Entry> entries() {
    std::vector<Entry> out;
    for (UserEntry* e = automation_state.user_list; e; e = e->next)
        out.push_back({e->id, e->channel, e->number, e->handle});
    return out;
}

class UserListTest : public ::testing::Test {
protected:
    UserListTest() { register_watcher(WATCH_LINE, read_user_list); }

    void receive(const std::string& bytes) { chat.receive(bytes); }

    // Columns [from, from + n) of a screen row, as UTF-8.
    std::string screen_text(int row, int from, int n) {
        platform::DisplayFrame f;
        machine.screen_machine.frame(f);
        std::string out;
        for (int x = from; x < from + n && x < f.columns; ++x)
            if (f.at(x, row).ch) platform::append_utf8(out, f.at(x, row).ch);
        return out;
    }

    FakeMachine machine;
    ChatLine chat{machine};
};

TEST_F(UserListTest, ReplyWalksTheStatesAndFillsTheList) {
    automation_state.user_list_state = 1;
    struct Step {
        std::string line;
        int state;  // after the line
    };
    const Step steps[] = {
        {"/U\r\n", 1},
        {"\r\n", 1},  // before the header an empty line does not count
        {TITLE, 3},
        {user("NOTAUSER", "01", "001", "x           ") + "\r\n", 3},
        {HEADER, 5},
        {user("HNK10077", "01", "007", "はなこ      "_sj) + "  " +
             user("JKL66071", "S3", "071", "Dr. Jekyll  ") + "\r\n",
         5},
        {user("LBNUSER1", "12", "201", "ゆうき      "_sj) + "\r\n", 5},
        {"\r\n", 6},
        {"\r\n", 0},
    };
    for (const Step& s : steps) {
        receive(s.line);
        EXPECT_EQ(automation_state.user_list_state, s.state) << s.line;
    }
    EXPECT_EQ(entries(), (std::vector<Entry>{{"HNK10077", 1, 7, "はなこ      "_sj},
                                             {"JKL66071", 103, 71, "Dr. Jekyll  "},
                                             {"LBNUSER1", 12, 201, "ゆうき      "_sj}}));
    // Ended: a further list is not read.
    receive(TITLE);
    receive(HEADER);
    EXPECT_EQ(automation_state.user_list_state, 0);
}

TEST_F(UserListTest, LaterListsUpdateEntriesByIdAndAppendNewOnes) {
    automation_state.user_list_state = 3;
    for (const std::string& line : {TITLE, HEADER,
                                    user("AAA00001", "01", "010", "aaa         ") + "  " +
                                        user("BBB00002", "02", "020", "bbb         ") + "\r\n",
                                    std::string("\r\n"), std::string("\r\n")})
        receive(line);
    automation_state.user_list_state = 1;
    for (const std::string& line : {TITLE, HEADER,
                                    user("CCC00003", "S1", "030", "ccc         ") + "  " +
                                        user("AAA00001", "05", "011", "aaa2        ") + "\r\n",
                                    std::string("\r\n"), std::string("\r\n")})
        receive(line);
    EXPECT_EQ(automation_state.user_list_state, 0);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"AAA00001", 5, 11, "aaa2        "},
                                             {"BBB00002", 2, 20, "bbb         "},
                                             {"CCC00003", 101, 30, "ccc         "}}));
}

TEST_F(UserListTest, UsersAreTakenOnlyWhereTheLineReachesTheirFields) {
    const std::string first = user("ID000001", "01", "001", "first       ");
    const std::string second = user("ID000002", "02", "002", "second      ");
    struct Case {
        std::string line;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {first.substr(0, 28), {}},            // the handle's last byte missing
        {first.substr(0, 29), {"ID000001"}},  // up to the handle
        {first + "  " + second.substr(0, 28), {"ID000001"}},
        {first + "  " + second.substr(0, 29), {"ID000001", "ID000002"}},
        {first + "X" + first.substr(1, 1) + second, {"ID000001", "ID000002"}},  // bytes 38, 39 not read
    };
    for (const Case& c : cases) {
        reset_user_list();
        automation_state.user_list_state = 5;
        receive(c.line + "\r\n");
        std::vector<std::string> ids;
        for (const Entry& e : entries()) ids.push_back(e.id);
        EXPECT_EQ(ids, c.ids) << c.line;
    }
}

TEST_F(UserListTest, FieldsConvertAsNumbers) {
    automation_state.user_list_state = 5;
    receive(user("ID000001", " 7", "  9", "h           ") + "  " +
            user("ID000002", "S ", "abc", "h           ") + "\r\n");
    receive(user("ID000003", "Sx", "1 2", "h           ") + "\r\n");
    EXPECT_EQ(entries(), (std::vector<Entry>{{"ID000001", 7, 9, "h           "},
                                             {"ID000002", 100, 0, "h           "},
                                             {"ID000003", 100, 1, "h           "}}));
}

TEST_F(UserListTest, NothingIsReadWhileNoListIsWanted) {
    for (const std::string& line : {TITLE, HEADER, user("ID000001", "01", "001", "x           ") + "\r\n"})
        receive(line);
    EXPECT_EQ(automation_state.user_list, nullptr);
    EXPECT_EQ(automation_state.user_list_state, 0);
}

TEST_F(UserListTest, TheChannelPromptsEchoIsNotTheHeader) {
    // After the channel typed at the host's prompt the echo completes the
    // prompt's line; the list follows.
    automation_state.user_list_state = 3;
    receive("チャンネル番号またはコマンド (1-50, S1-S9, /U, /E) : 12\r\n"_sj);
    EXPECT_EQ(automation_state.user_list_state, 3);
    receive("[12:023:abc         ] こんばんは\r\n"_sj);
    EXPECT_EQ(automation_state.user_list, nullptr);
}

// Called directly: in debug mode the pump writes its own trace over the
// same row once the watchers have seen the line.
TEST_F(UserListTest, DebugModeShowsTheStateOnTheBottomBar) {
    settings.debug_mode = 1;
    automation_state.user_list_state = 1;
    int row = screen_ops.screen_last_row() - 3;
    auto read = [](std::string line) {
        line_store.line_ready = 1;
        read_user_list(line.data());
        line_store.line_ready = 0;
    };
    read("/U\r\n");
    EXPECT_EQ(screen_text(row, 60, 3), "   ");
    const std::pair<std::string, std::string> steps[] = {
        {TITLE, "[3]"},  {HEADER, "[5]"}, {user("ID000001", "01", "001", "x           ") + "\r\n", "[5]"},
        {"\r\n", "[6]"}, {"\r\n", "[0]"},
    };
    for (const auto& [line, shown] : steps) {
        screen_ops.put_text(0, 60, static_cast<int16_t>(row), "   ");
        read(line);
        EXPECT_EQ(screen_text(row, 60, 3), shown) << line;
    }
}

// The simulated host's reply as it comes after "/U": the reader takes every
// user it names, the scramble channel and the odd last line included.
TEST_F(UserListTest, TakesTheSimulatedHostsReply) {
    const std::vector<olt::ListEntry> listed = {
        {"HNK10077", 1, 7, "はなこ"_sj, 1260},   {"JKL66071", 1, 71, "Dr. Jekyll", 1262},
        {"LBNUSER1", 1, 201, "ゆうき"_sj, 1263}, {"HRO51145", 2, 45, "ひろ　くん"_sj, 1200},
        {"MRN34090", 103, 90, "ﾏﾘﾝ"_sj, 1201},
    };
    automation_state.user_list_state = 1;
    receive("/U\r\n" + olt::user_list(listed, 1265));
    EXPECT_EQ(automation_state.user_list_state, 0);
    std::vector<Entry> want;
    for (const olt::ListEntry& e : listed)
        want.push_back({olt::fit_field(e.id, 8), e.channel, e.number, olt::fit_field(e.handle, 12)});
    EXPECT_EQ(entries(), want);
}

}  // namespace
