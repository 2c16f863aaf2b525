// End to end: double-byte characters as received lines carry them, through
// the real program on both machines, read back through libvterm. A character
// whose second half lies in the first-half ranges stays whole at the end of a
// row, the last character of a line that has not ended yet shows at once,
// and a lead byte left alone by its line end shows as one placeholder while
// the line end still takes the next line to column 0.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e_harness.h"
#include "text/sjis_literal.h"

namespace {

// A conversation row that shows the received line: on DOS/V the end of each
// line is marked where the CR was (the ESC cell, drawn as an arrow).
bool shows_line(const std::string& row, const std::string& line) { return row == line || row == line + "←"; }

class DoubleByteEndToEnd : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        SessionOptions options;
        options.machine = GetParam();
        options.args = {peer_.line_argument()};
        session_ = std::make_unique<LbnSession>(options);
        ASSERT_TRUE(session_->reach_main_loop()) << screen_dump();
        ASSERT_TRUE(peer_.wait_connected());
    }

    std::string screen_dump() const {
        std::string text;
        for (int row = 0; row < session_->screen().rows(); ++row)
            text += std::to_string(row) + "|" + session_->row_text(row) + "\n";
        return text;
    }

    // The first conversation row (as on the screen) that contains text; -1 for none.
    int row_with(std::string_view text) const {
        std::vector<std::string> rows = session_->conversation();
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r].find(text) != std::string::npos) return static_cast<int>(r) + 1;
        return -1;
    }

    bool wait_shown(std::string_view text) {
        return session_->wait_for([&](const VtermScreen&) { return row_with(text) > 0; });
    }

    ScriptedPeer peer_;
    std::unique_ptr<LbnSession> session_;
};

TEST_P(DoubleByteEndToEnd, SecondHalfInTheFirstHalfRangeEndsTheRow) {
    // ぁ is 0x82 0x9F: its second half lands in the last column.
    const std::string xs(78, 'x');
    ASSERT_TRUE(peer_.send(xs + "ぁ"_sj + "Q\r\nend\r\n"));
    ASSERT_TRUE(wait_shown("end")) << screen_dump();
    int row = row_with(xs);
    ASSERT_GT(row, 0) << screen_dump();
    EXPECT_EQ(session_->row_text(row), xs + "ぁ") << screen_dump();
    EXPECT_TRUE(shows_line(session_->row_text(row + 1), "Q")) << screen_dump();
}

TEST_P(DoubleByteEndToEnd, LastCharacterOfAnUnendedLineShowsAtOnce) {
    // 中 is 0x92 0x86: its second half is in the first-half range too.
    ASSERT_TRUE(peer_.send("PARTIAL-行の途中"_sj));
    ASSERT_TRUE(wait_shown("PARTIAL-行の途中")) << screen_dump();
}

TEST_P(DoubleByteEndToEnd, LoneLeadByteBeforeTheLineEndIsOnePlaceholder) {
    ASSERT_TRUE(peer_.send("ab\x82\r\nnext\r\n"));
    ASSERT_TRUE(wait_shown("next")) << screen_dump();
    int row = row_with("next");
    EXPECT_TRUE(shows_line(session_->row_text(row), "next")) << screen_dump();
    EXPECT_TRUE(shows_line(session_->row_text(row - 1), "ab?")) << screen_dump();
    // The placeholder is drawn in reverse.
    const VtermScreen& t = session_->screen();
    EXPECT_NE(t.cell(2, row - 1).bg, t.cell(1, row - 1).bg) << screen_dump();
    EXPECT_EQ(t.cell(2, row - 1).bg, t.cell(1, row - 1).fg) << screen_dump();
    EXPECT_EQ(t.cell(2, row - 1).fg, t.cell(1, row - 1).bg) << screen_dump();
}

std::string machine_name(const ::testing::TestParamInfo<const char*>& param) { return param.param; }

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Machines, DoubleByteEndToEnd, ::testing::Values("dosv", "pc98"), machine_name);
#pragma GCC diagnostic pop

}  // namespace
