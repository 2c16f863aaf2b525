// The configuration a new user starts from reads without an error, sets
// what its comments say, and its automatic answers answer the questions the
// demo's members ask.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "charset/text_file.h"
#include "config/config_reader.h"
#include "config/menu_items.h"
#include "config/settings.h"
#include "host/olt_members.h"
#include "receive/auto_answer.h"
#include "tests/fakes.h"
#include "text/sjis_literal.h"

namespace {

TEST(ExampleConfig, ReadsCleanly) {
    FakeMachine machine;
    std::ifstream in(std::string(LBN_SOURCE_DIR) + "/examples/lbn.cfg", std::ios::binary);
    ASSERT_TRUE(in);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    platform::TextFile file(platform::decode_text_file(bytes.str()));
    ASSERT_EQ(exit_code_of([&] { read_config(file); }), -1) << machine.console.err;
    EXPECT_EQ(settings.rs_speed, 7);
    EXPECT_EQ(settings.back_lines, 1000);
    EXPECT_EQ(settings.now_clock_place, 1);
    EXPECT_EQ(settings.now_clock_style, 1);
    // Greetings and answers on, so that the demo shows them within minutes;
    // the time signal every full hour.
    EXPECT_EQ(settings.aeg_mode, 1);
    EXPECT_EQ(settings.aeg_str_1.size(), 2u);
    EXPECT_EQ(settings.aeg_str_2.size(), 1u);
    EXPECT_EQ(settings.aeg_str_3.size(), 2u);
    EXPECT_EQ(settings.aeg_str_back.size(), 1u);
    EXPECT_EQ(settings.sbm_flag, 1);
    EXPECT_EQ(settings.jiho_mode, 1);
    EXPECT_EQ(settings.jiho_kind, 1);
    EXPECT_EQ(settings.jiho_minutes, 60);
    EXPECT_TRUE(settings.jiho_clock_msg.has_value());
    ASSERT_EQ(settings.sbm.size(), 2u);
    // The questions the demo's members ask are what its rules answer.
    std::vector<std::string> answered;
    for (std::string_view q : olt::question_lines())
        for (const SbmRule& rule : settings.sbm)
            if (rule_matches(rule, std::string(q).c_str())) answered.emplace_back(q);
    EXPECT_EQ(answered.size(), olt::question_lines().size());
    EXPECT_EQ(settings.teikei.size(), 3u);
    EXPECT_EQ(settings.teikei[0], "こんばんは～☆"_sj);
    EXPECT_FALSE(settings.auto_pw.has_value());
    int items = 0;
    for (MenuItem* item = menu_items; item; item = item->next) ++items;
    EXPECT_EQ(items, 10);  // the nine registering keys, JIHO_KIND giving two
}

}  // namespace
