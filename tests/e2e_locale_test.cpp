// End to end: the screen drawn in the locale's character set. Under a
// Shift-JIS or EUC-JP locale (built for the test with localedef, found
// through LOCPATH) what lbn writes is text of that codeset, and a terminal
// that reads it so shows the title, the bars and received Japanese text in
// their columns; text typed in the codeset reaches the line.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "tests/e2e_harness.h"
#include "text/sjis_literal.h"

namespace fs = std::filesystem;

namespace {

struct Locale {
    const char* name;     // as LC_ALL names it
    const char* charmap;  // localedef's
    const char* reader;   // how a terminal in it reads the bytes
    const char* typed;    // "やあｱ" as the terminal sends it
};

// The output as a terminal in the codeset shows it; empty when the bytes are
// no text of it.
std::string as_utf8(const std::string& out, const char* codeset) {
    iconv_t cd = iconv_open("UTF-8", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in = out, result(out.size() * 4 + 16, '\0');
    char* ip = in.data();
    char* op = result.data();
    size_t il = in.size(), ol = result.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return {};
    result.resize(result.size() - ol);
    return result;
}

class LocaleEndToEnd : public ::testing::TestWithParam<Locale> {
protected:
    // One directory of locales for the suite, built once.
    static void SetUpTestSuite() {
        std::string pattern = "/tmp/lbn-locales-XXXXXX";
        if (::mkdtemp(pattern.data())) locales_ = pattern;
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (!locales_.empty()) fs::remove_all(locales_, ignored);
    }

    void SetUp() override {
        const Locale& l = GetParam();
        fs::path built = locales_ / l.name;
        if (!locales_.empty() && !fs::exists(built)) {
            std::string command = std::string("localedef --no-warnings=ascii -i ja_JP -f ") + l.charmap +
                                  " " + built.string() + " >/dev/null 2>&1";
            (void)std::system(command.c_str());
        }
        if (!fs::exists(built)) GTEST_SKIP() << "localedef cannot build " << l.name;
    }

    // The screen a terminal reading the codeset shows for everything written so far.
    std::unique_ptr<VtermScreen> shown(const LbnSession& s) const {
        auto screen = std::make_unique<VtermScreen>(80, 25);
        screen->feed(as_utf8(s.output(), GetParam().reader));
        return screen;
    }

    static fs::path locales_;
};

fs::path LocaleEndToEnd::locales_;

TEST_P(LocaleEndToEnd, TheScreenIsDrawnInTheLocalesCodeset) {
    ScriptedPeer peer;
    SessionOptions options;
    options.args = {peer.line_argument()};
    options.env = {"LOCPATH=" + locales_.string(), std::string("LC_ALL=") + GetParam().name};
    LbnSession s(options);
    ASSERT_TRUE(s.wait_for_row(s.last_row() / 2 - 1, "Hit Any Key")) << s.output();
    s.type("x");
    ASSERT_TRUE(peer.wait_connected());
    ASSERT_TRUE(peer.send("[01:023:ﾗﾝﾀﾝ        ] こんばんは～☆\r\n"_sj));
    std::unique_ptr<VtermScreen> t;
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) {
        t = shown(s);
        return t->cell(0, 0).ch == U'☆' && t->row_text(1).find("こんばんは") != std::string::npos;
    })) << (t ? t->row_text(0) + "\n" + t->row_text(1) : "");

    // The bars: the product name with ☆ and β in their columns.
    const int bottom = s.last_row() - 3;
    for (auto [column, row, ch] : {std::tuple{17, 0, U'L'},
                                   {25, 0, U'☆'},
                                   {28, 0, U'B'},
                                   {56, 0, U'β'},
                                   {58, 0, U'1'},
                                   {3, bottom, U'L'},
                                   {11, bottom, U'☆'},
                                   {14, bottom, U'B'}})
        EXPECT_EQ(t->cell(column, row).ch, ch) << column << "," << row;
    EXPECT_EQ(t->cell(8, 1).ch, U'ﾗ');  // half-width katakana, one column each
    EXPECT_EQ(t->cell(11, 1).ch, U'ﾝ');
    EXPECT_EQ(t->cell(20, 1).ch, U']');
    EXPECT_EQ(t->cell(22, 1).ch, U'こ');  // then two columns each
    EXPECT_EQ(t->cell(24, 1).ch, U'ん');
    EXPECT_EQ(t->cell(32, 1).ch, GetParam().reader == std::string("EUC-JP") ? U'〜' : U'～');
    EXPECT_EQ(t->cell(34, 1).ch, U'☆');
    EXPECT_EQ(s.output().find("\xe2\x98\x86"), std::string::npos) << "☆ went out in UTF-8";

    // Keys typed in the codeset: the line shows them and goes out in Shift-JIS.
    s.type(GetParam().typed);
    int input_row = s.last_row() - 2;
    ASSERT_TRUE(s.wait_for([&](const VtermScreen&) {
        t = shown(s);
        return t->row_text(input_row).find("やあｱ") != std::string::npos;
    })) << (t ? t->row_text(input_row) : "");
    s.type("\r");
    EXPECT_TRUE(peer.wait_received("やあｱ\r"_sj)) << peer.received();
}

void PrintTo(const Locale& l, std::ostream* os) { *os << l.name; }

std::string locale_name(const ::testing::TestParamInfo<Locale>& p) {
    return p.param.charmap[0] == 'E' ? "euc_jp" : "shift_jis";
}

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(Codesets, LocaleEndToEnd,
                         ::testing::Values(Locale{"ja_JP.SJIS", "SHIFT_JIS", "CP932", "\x82\xe2\x82\xa0\xb1"},
                                           Locale{"ja_JP.eucJP", "EUC-JP", "EUC-JP",
                                                  "\xa4\xe4\xa4\xa2\x8e\xb1"}),
                         locale_name);
#pragma GCC diagnostic pop

}  // namespace
