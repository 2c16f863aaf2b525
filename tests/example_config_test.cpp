// The configuration a new user starts from reads without an error and sets
// what its comments say.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/config_reader.h"
#include "config/menu_items.h"
#include "config/settings.h"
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
    EXPECT_EQ(settings.jiho_kind, 1);
    EXPECT_EQ(settings.jiho_minutes, 60);
    EXPECT_EQ(settings.sbm.size(), 2u);
    EXPECT_EQ(settings.teikei.size(), 3u);
    EXPECT_EQ(settings.teikei[0], "こんばんは～☆"_sj);
    EXPECT_FALSE(settings.auto_pw.has_value());
    int items = 0;
    for (MenuItem* item = menu_items; item; item = item->next) ++items;
    EXPECT_EQ(items, 10);  // the nine registering keys, JIHO_KIND giving two
}

}  // namespace
