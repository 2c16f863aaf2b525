// Tests of the Shift-JIS to JIS conversion the PC-98 writer uses, checked
// against the C library's own Shift-JIS to EUC-JP conversion for every
// double-byte code: EUC-JP is JIS X 0208 with the top bit set in both bytes.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>

#include "console/sjis_jis.h"

namespace {

TEST(ConsoleSjisToJis, KnownCodes) {
    struct Case {
        uint16_t sjis, jis;
    };
    for (Case c : {Case{0x82A0, 0x2422}, Case{0x889F, 0x3021}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.sjis);
        EXPECT_EQ(sjis_to_jis(c.sjis), c.jis);
    }
}

// The EUC-JP bytes iconv makes of one Shift-JIS code, or 0 when it refuses it.
uint16_t euc_of(iconv_t cd, uint16_t sjis, bool* two_bytes) {
    char in[2] = {static_cast<char>(sjis >> 8), static_cast<char>(sjis & 0xFF)};
    char out[8];
    char* in_p = in;
    char* out_p = out;
    std::size_t in_left = sizeof in, out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1) || in_left != 0)
        return 0;
    *two_bytes = out_p - out == 2;
    return static_cast<uint16_t>(static_cast<unsigned char>(out[0]) << 8 |
                                 static_cast<unsigned char>(out[1]));
}

TEST(ConsoleSjisToJis, AgreesWithTheCLibraryOnEveryDoubleByteCode) {
    iconv_t cd = iconv_open("EUC-JP", "SHIFT_JIS");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int compared = 0;
    for (int lead = 0x81; lead <= 0xEF; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            auto sjis = static_cast<uint16_t>(lead << 8 | trail);
            bool two_bytes = false;
            uint16_t euc = euc_of(cd, sjis, &two_bytes);
            if (euc == 0) continue;
            ASSERT_TRUE(two_bytes) << std::hex << sjis;
            ++compared;
            EXPECT_EQ(sjis_to_jis(sjis), euc - 0x8080) << std::hex << sjis;
        }
    }
    iconv_close(cd);
    RecordProperty("compared", compared);
    EXPECT_GT(compared, 6000);
}

}  // namespace
