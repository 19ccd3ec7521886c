/*
 * Checks a settings store that is addressed by position in a fixed key table instead of by name.
 * The index picks the key, and the read or write then goes to the configuration of the given
 * product, below an optional sub-path. The table is passed together with its length, which is the
 * bound each index is held to. Results are checked through the store and in the text of the file.
 */
#include "ConfigTestEnv.h"

#include "wxts/ProductCatalogue.h"

namespace
{

// A slash separates group and entry in the toolkit's paths, so the last key means Size in the
// group Window.
constexpr const wchar_t* kKeys[] = {L"AutoPreview", L"OutputFormat", L"Window/Size"};

} // namespace

TEST_F(ConfigTest, StoreReadsAndWritesByIndex)
{
    SettingKeyList store(kKeys, std::size(kKeys), "", "");
    ASSERT_TRUE(store.WriteBool(0, false));
    ASSERT_TRUE(store.WriteString(1, "png"));
    ASSERT_TRUE(store.WriteString(2, "640x480"));

    // The flag starts as the opposite of the stored value, so a read that reports success without
    // assigning is noticed.
    bool autoPreview = true;
    wxString format, size;
    EXPECT_TRUE(store.ReadBool(0, autoPreview));
    EXPECT_FALSE(autoPreview);
    EXPECT_TRUE(store.ReadString(1, format));
    EXPECT_EQ(format, "png");
    EXPECT_TRUE(store.ReadString(2, size, "default"));
    EXPECT_EQ(size, "640x480");
    EXPECT_NE(ProductFileText().find("AutoPreview=0"), std::string::npos) << ProductFileText();

    EXPECT_TRUE(store.DeleteEntry(0));
    autoPreview = true;
    EXPECT_FALSE(store.ReadBool(0, autoPreview));
    EXPECT_TRUE(autoPreview) << "a missing key leaves the flag alone";
}

TEST_F(ConfigTest, StoreIndexOutsideTheTableTouchesNoFile)
{
    SettingKeyList store(kKeys, std::size(kKeys), "", "");
    // The table's length is the first invalid index. The largest 64-bit value would wrap to 0 if a
    // check added 1 to it.
    const uint64_t outside[] = {std::size(kKeys), 1000, UINT64_MAX};
    for (uint64_t index : outside)
    {
        wxString text = "kept";
        bool flag = true;
        // Not even the default is assigned for a bad index; the caller's text stays as it was.
        EXPECT_FALSE(store.ReadString(index, text, "default"));
        EXPECT_EQ(text, "kept");
        EXPECT_FALSE(store.ReadBool(index, flag));
        EXPECT_FALSE(store.WriteString(index, "x"));
        EXPECT_FALSE(store.WriteBool(index, false));
        EXPECT_FALSE(store.DeleteEntry(index));
        EXPECT_TRUE(store.GetKey(index).empty());
    }
    EXPECT_FALSE(std::filesystem::exists(FileOf("Ampliora Solo 9")));
}

TEST_F(ConfigTest, StoreProductNameAndSubPath)
{
    // An empty product name means the running product's configuration.
    {
        SettingKeyList store(kKeys, std::size(kKeys), "", "");
        ASSERT_TRUE(store.WriteString(1, "jpg"));
        EXPECT_NE(ProductFileText().find("OutputFormat=jpg"), std::string::npos);
    }
    {
        SettingKeyList store(kKeys, std::size(kKeys), "Other Product", "Batch");
        ASSERT_TRUE(store.WriteString(1, "tif"));
        // The plain application setting follows the store to the other product's file. Its leading
        // slash puts it at the top level, ahead of the Batch group, although it is written second.
        ASSERT_TRUE(WriteAppSettingInt("/Appearance", 2));
        const std::string text = amtest::ReadFileBytes(FileOf("Other Product"));
        EXPECT_NE(text.find("Appearance=2\n[Batch]\nOutputFormat=tif"), std::string::npos) << text;
    }
    // Without a catalogue entry the toolkit's application name names the product.
    app.productId = kNoProductCode;
    app.SetAppName("Bare Name");
    SettingKeyList store(kKeys, std::size(kKeys), "", "");
    ASSERT_TRUE(store.WriteBool(0, true));
    EXPECT_TRUE(std::filesystem::exists(FileOf("Bare Name")));
    EXPECT_EQ(GetProductConfigName(), "Bare Name");
}
