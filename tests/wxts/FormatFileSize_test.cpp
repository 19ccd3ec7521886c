// Byte counts with a binary unit word, in the interface language.
#include "TranslateTestSupport.h"

#include "support/ScopedLocale.h"
#include "wxts/FormatFileSize.h"

namespace
{

using FormatFileSizeTest = trtest::LanguageFixture;

TEST_F(FormatFileSizeTest, LargestUnitNotAboveTheCount)
{
    // The unit is chosen before rounding: MB - 1 is still below a megabyte, so it stays in KB
    // although 1023.999 rounds to 1024. UINT64_MAX is just under 2^64, and 2^64 / 2^40 gives the
    // 16777216 TB.
    const uint64_t KB = 1024, MB = KB * KB, GB = MB * KB, TB = GB * KB;
    const struct
    {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 bytes"},
        {1023, "1023 bytes"},
        {KB, "1 KB"},
        {1536, "1.5 KB"},
        {MB - 1, "1024 KB"}, // rounded to two decimals
        {MB + MB / 4, "1.25 MB"},
        {3 * GB + GB / 3, "3.33 GB"},
        {5 * TB, "5 TB"},
        {3 * KB * TB, "3072 TB"}, // nothing beyond TB
        {UINT64_MAX, "16777216 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFileSize(c.bytes), c.text) << c.bytes;
}

TEST_F(FormatFileSizeTest, UnitWordAndDecimalsFollowTheInterface)
{
    SetUILanguage(11); // French
    EXPECT_EQ(FormatFileSize(512), "512 octets");
    EXPECT_EQ(FormatFileSize(2048), "2 Ko");
    amtest::ScopedLocale comma("de_DE.UTF-8");
    // Two settings meet here: the unit word comes from the interface language, the decimal
    // separator from the C locale.
    if (comma.Ok())
        EXPECT_EQ(FormatFileSize(1536), "1,5 Ko");
}

} // namespace
