/*
 * Checks the conversion between four-character texts and 32-bit method ids in both directions, and
 * the arithmetic of the hash mixing step with values worked out by hand.
 */
#include "common/MethodHash.h"
#include "common/MethodId.h"

#include "tessary/Hash.h"

#include <gtest/gtest.h>

TEST(MethodIdTest, BytesSpellTheIdMostSignificantFirst)
{
    EXPECT_EQ(MakeMethodId("krxl"), 0x6B72786Cu);
    // A short name is filled up with spaces: 'n' is 0x6E and a space 0x20, so "nn" gives
    // 0x6E6E2020.
    EXPECT_EQ(methodid::kNearest, 0x6E6E2020u);
    EXPECT_EQ(methodid::kLanczos, 0x6C616E63u);
    const uint32_t ids[] = {methodid::kNearest, methodid::kBilinear, methodid::kHermite, methodid::kBell,
                            methodid::kMitchell, methodid::kCatmullRom, methodid::kBSpline, methodid::kBicubic,
                            methodid::kLanczos, methodid::kKRibbon, methodid::kKRibbonXL, methodid::kKRibbonMax,
                            methodid::kExternal, methodid::kPreferred};
    const char* texts[] = {"nn  ", "bili", "hrmt", "bell", "mtch", "ctmr", "bspl",
                           "bicu", "lanc", "krbn", "krxl", "krmx", "extr", "krx2"};
    for (size_t i = 0; i < std::size(ids); ++i)
    {
        EXPECT_EQ(MethodIdToText(ids[i]), texts[i]);
        uint32_t back = 0;
        ASSERT_TRUE(MethodIdFromText(texts[i], back));
        EXPECT_EQ(back, ids[i]);
    }
}

TEST(MethodIdTest, TextsOfOtherLengthsAreRefused)
{
    uint32_t id = 7;
    EXPECT_FALSE(MethodIdFromText("abc", id));
    EXPECT_FALSE(MethodIdFromText("abcde", id));
    EXPECT_FALSE(MethodIdFromText("", id));
    // A refused text leaves the output as it was, hence the start value of 7.
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(MethodIdToText(0), std::string(4, '\0'));
}

TEST(MethodHashTest, MixingStepIsRotateXorPlus666)
{
    EXPECT_EQ(HashMixInt(0, 1), 2714u); // rotl(1, 11) + 666
    // Bit 31 rotated left by 11 comes round to bit 10, which a plain shift would lose.
    EXPECT_EQ(HashMixInt(0x80000000u, 0), (1u << 10) + 666u);
    // Equal inputs cancel in the xor, which comes before the rotation, so just the added 666 is
    // left.
    EXPECT_EQ(HashMixInt(5, 5), 666u);
    // The sum wraps at 32 bits and gives 665.
    EXPECT_EQ(HashMixInt(0xFFFFFFFFu, 0), 0xFFFFFFFFu + 666u);
    const float value = 2.5f;
    EXPECT_EQ(HashMixData(17, &value, 4), HashMixInt(17, HashBuffer(&value, 4)));
    EXPECT_EQ(HashMixData(17, nullptr, 0), HashMixInt(17, 0));
}
