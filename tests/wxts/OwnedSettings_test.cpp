/*
 * Checks the typed accessors for appearance and update data against the text that is really
 * stored. Tests plant raw strings through the generic writers, or look into the product's file,
 * and compare both with what the accessors return. The fixture's app object supplies the vendor
 * name and the alternate scope, which two tests change to see lookups switched off or redirected.
 */
#include "ConfigTestEnv.h"

#include "wxts/Appearance.h"
#include "wxts/UpdateCheckSettings.h"

#include <ctime>
#include <fstream>

TEST_F(ConfigTest, AppearanceKeepsOnlyValuesInRange)
{
    struct Case
    {
        const char* stored;
        int expected;
    };
    // Both neighbours of the range 0 to 2 are tried, then text and an empty value. They fall back
    // to 0 and are not clamped: "3" gives 0, not 2.
    const Case cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 0}, {"-1", 0}, {"dark", 0}, {"", 0}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(WriteAppSettingString("/Appearance", c.stored));
        EXPECT_EQ(GetAppearance(), c.expected) << c.stored;
    }
}

TEST_F(ConfigTest, SettingAppearanceZeroDeletesTheEntry)
{
    ASSERT_TRUE(SetAppearance(2));
    EXPECT_EQ(GetAppearance(), 2);
    ASSERT_TRUE(SetAppearance(0));
    EXPECT_EQ(ProductFileText().find("Appearance"), std::string::npos);
    // The setter refuses 3 itself, while the getter filters values that reached the file another
    // way.
    EXPECT_FALSE(SetAppearance(3));
    EXPECT_EQ(GetAppearance(), 0);
}

TEST_F(ConfigTest, AppearanceNeedsAVendorName)
{
    ASSERT_TRUE(SetAppearance(1));
    // The 1 is stored while the vendor name is still set, so the 0 read next comes from the
    // emptied name and not from a missing entry.
    app.SetVendorName("");
    EXPECT_EQ(GetAppearance(), 0);
}

TEST_F(ConfigTest, UpdateTimeStampsAreNowIn64Bits)
{
    EXPECT_EQ(ReadLastCheckForUpdate(), 0);
    // Clock readings on both sides bracket the writes, so a second that ticks over between the
    // calls does no harm.
    const int64_t before = std::time(nullptr);
    ASSERT_TRUE(WriteLastCheckForUpdate());
    ASSERT_TRUE(WriteLastAskedCheckForUpdate());
    const int64_t after = std::time(nullptr);
    EXPECT_GE(ReadLastCheckForUpdate(), before);
    EXPECT_LE(ReadLastCheckForUpdate(), after);
    EXPECT_GE(ReadLastAskedCheckForUpdate(), before);

    // 2 to the power 33 is 8589934592; cut to 32 bits it would be 0, so a narrowed value cannot
    // pass.
    const int64_t past2038 = int64_t(1) << 33;
    ASSERT_TRUE(WriteUpgradeData(past2038));
    EXPECT_EQ(ReadUpgradeData(), past2038);
    ASSERT_TRUE(WriteUpgradeInfo(wxString::FromUTF8("Version 9.1 – ready")));
    EXPECT_EQ(ReadUpgradeInfo(), wxString::FromUTF8("Version 9.1 – ready"));
    EXPECT_NE(ProductFileText().find("UpgradeData=8589934592"), std::string::npos);
}

TEST_F(ConfigTest, UpdateDataThatIsNoNumberReadsAsZero)
{
    // Trailing text spoils the whole number: "12abc" gives 0, not 12. The run of nines is too
    // large for 64 bits.
    for (const char* stored : {"soon", "12abc", "", "99999999999999999999999"})
    {
        ASSERT_TRUE(WriteAppSettingString("LastCheckForUpdate", stored));
        ASSERT_TRUE(WriteAppSettingString("UpgradeData", stored));
        EXPECT_EQ(ReadLastCheckForUpdate(), 0) << stored;
        EXPECT_EQ(ReadUpgradeData(), 0) << stored;
    }
    EXPECT_TRUE(ReadUpgradeInfo().empty());
}

TEST_F(ConfigTest, UpdateDataGoesToTheAlternateScopeWhenTheApplicationNamesOne)
{
    app.altSettingsName = "Ampliora Alt";
    ASSERT_TRUE(WriteUpgradeInfo("alt"));
    EXPECT_NE(amtest::ReadFileBytes(FileOf("Ampliora Alt")).find("UpgradeInfo=alt"), std::string::npos);
    // The product's usual file must not even be created.
    EXPECT_FALSE(std::filesystem::exists(FileOf("Ampliora Solo 9")));
    EXPECT_EQ(ReadUpgradeInfo(), "alt");
}
