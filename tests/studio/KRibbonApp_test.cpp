/*
 * Checks that constructing the application object sets the product's names, code and setting keys,
 * and that the free accessor functions then work on the product's preferences file. The fixture
 * points HOME and XDG_CONFIG_HOME at a temporary folder, so a test starts without stored settings.
 * The accessors take no application argument: two tests construct a KRibbonApp first, the last one
 * leaves it out to see the defaults.
 */
#include "studio/AppSettings.h"
#include "studio/KRibbonApp.h"

#include "support/TempDir.h"
#include "wxts/Appearance.h"
#include "wxts/ConfigHelpers.h"
#include "wxts/ProductCatalogue.h"
#include "wxts/SettingKeyList.h"
#include "wxts/Units.h"

#include <wx/fileconf.h>

#include <gtest/gtest.h>

namespace
{

class KRibbonAppTest : public ::testing::Test
{
protected:
    std::string ProductFileText() const
    {
        return amtest::ReadFileBytes(dir / "config/Halvorn/Ampliora Solo 9 Preferences");
    }

    // Must come before the two environment guards, whose initialisers use its path. Destruction
    // runs in reverse, so both variables are restored before the folder is removed.
    amtest::TempDir dir;
    amtest::ScopedEnv home{"HOME", dir.Path().string()};
    amtest::ScopedEnv xdg{"XDG_CONFIG_HOME", (dir / "config").string()};
};

} // namespace

TEST_F(KRibbonAppTest, ConstructionNamesTheProductAndSetsUpTheStore)
{
    KRibbonApp app;
    EXPECT_EQ(app.GetVendorName(), "Halvorn");
    EXPECT_EQ(app.GetAppName(), "Ampliora Solo 9");
    EXPECT_EQ(app.GetAppDisplayName(), "Ampliora Solo 9");
    EXPECT_EQ(app.GetVersion(), "9.0.2");
    EXPECT_EQ(GetSizeUnitKind(), kSizeUnitKind);
    EXPECT_EQ(GetRunningProductCode(), 16);
    EXPECT_EQ(LookupNameString(FindProductRelease(kRunningProductCode)), "Ampliora Solo 9");
    EXPECT_EQ(GetProductConfigName(), "Ampliora Solo 9");

    const SettingKeyList* store = app.GetSettingsStore();
    ASSERT_NE(store, nullptr);
    const char* const keys[] = {"AutoPreview", "OutputFormat", "SizeUnit", "DensityUnit",
                                "ShowResizeMethodSettings"};
    // Fatal on a mismatch, since the loop below indexes the store by the expected count.
    ASSERT_EQ(store->GetCount(), std::size(keys));
    for (size_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(store->GetKey(i), keys[i]);
}

TEST_F(KRibbonAppTest, StoreAccessorsUseTheProductConfiguration)
{
    KRibbonApp app;
    EXPECT_TRUE(ReadStoreBool(kAutoPreviewSetting, true)) << "missing means on";
    ASSERT_TRUE(WriteStoreBool(kAutoPreviewSetting, false));
    EXPECT_FALSE(ReadStoreBool(kAutoPreviewSetting, true));
    // Checked while the application is still alive: the write has to reach the file by itself, and
    // false is stored as the digit 0.
    EXPECT_NE(ProductFileText().find("AutoPreview=0"), std::string::npos) << ProductFileText();

    // The old text shows that a failed read still overwrites the output.
    wxString format = "before";
    EXPECT_FALSE(ReadStoreString(kOutputFormatSetting, format, ""));
    EXPECT_TRUE(format.empty()) << "the default when missing";
    ASSERT_TRUE(WriteStoreString(kOutputFormatSetting, "tif"));
    EXPECT_TRUE(ReadStoreString(kOutputFormatSetting, format, ""));
    EXPECT_EQ(format, "tif");

    std::unique_ptr<wxFileConfig> config = OpenProductConfig();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->Read("OutputFormat", ""), "tif");

    ASSERT_TRUE(SetAppearance(2));
    EXPECT_EQ(GetAppearance(), 2);
}

TEST_F(KRibbonAppTest, WithoutAnApplicationTheAccessorsGiveDefaults)
{
    wxString text;
    EXPECT_FALSE(ReadStoreString(kSizeUnitSetting, text, "inch"));
    EXPECT_EQ(text, "inch");
    EXPECT_TRUE(ReadStoreBool(kAutoPreviewSetting, true));
    EXPECT_FALSE(WriteStoreBool(kAutoPreviewSetting, false));
    EXPECT_EQ(GetRunningProductCode(), kNoProductCode);
    EXPECT_EQ(GetAppearance(), 0);
    EXPECT_FALSE(OpenProductConfig());
}
