// The save options: loaded from the maker's shared settings with their
// ranges and texts, kept when a stored value is out of range or missing.
#include "formats/SaveFormatSettings.h"

#include "support/ConfigSandbox.h"
#include "wxts/ConfigHelpers.h"

#include <gtest/gtest.h>

namespace
{

// Drives the loading of save options through a configuration sandbox: a test writes shared
// settings, calls a load function and inspects the settings it gets back. Those settings are
// shared by the whole program, so they are put back to their defaults before and after each test.
// Loading changes them in place, which is why a rejected value shows up as the one set before.
class SaveFormatSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { SetSaveFormatSettings(SaveFormatSettings()); }
    void TearDown() override { SetSaveFormatSettings(SaveFormatSettings()); }

    amtest::ConfigSandbox m_sandbox;
};

TEST_F(SaveFormatSettingsTest, DefaultsWithoutStoredValues)
{
    LoadSaveFormatSettings();
    const SaveFormatSettings s = GetSaveFormatSettings();
    EXPECT_EQ(s.jpegQuality, 100);
    EXPECT_EQ(s.pngCompression, 1);
    // Without a stored text the compression stays at a value of its own, distinct from a stored
    // "none".
    EXPECT_EQ(s.tiffCompression, kTiffCompressionUnset);
    EXPECT_EQ(s.tiffJpegQuality, 100);
    EXPECT_EQ(s.tiffByteOrder, 'l');
}

TEST_F(SaveFormatSettingsTest, StoredValuesAreTaken)
{
    ASSERT_TRUE(WriteSharedSettingInt("/Image Formats/JPEG/Quality", 85, true));
    ASSERT_TRUE(WriteSharedSettingInt("/Image Formats/PNG/Compression", 9, true));
    ASSERT_TRUE(WriteSharedSettingString("/Image Formats/TIFF/Compression", "ZIP", true));
    // Zero is the lowest quality accepted here and must not be taken for a missing value.
    ASSERT_TRUE(WriteSharedSettingInt("/Image Formats/TIFF/JpegQuality", 0, true));
    ASSERT_TRUE(WriteSharedSettingString("/Image Formats/TIFF/ByteOrder", "be", true));
    LoadSaveFormatSettings();
    const SaveFormatSettings s = GetSaveFormatSettings();
    EXPECT_EQ(s.jpegQuality, 85);
    EXPECT_EQ(s.pngCompression, 9);
    EXPECT_EQ(s.tiffCompression, kTiffCompressionZip);
    EXPECT_EQ(s.tiffJpegQuality, 0);
    EXPECT_EQ(s.tiffByteOrder, 'b');
}

TEST_F(SaveFormatSettingsTest, CompressionTexts)
{
    struct Case
    {
        const char* text;
        int choice;
    };
    // The settings carry over from one text to the next, so "zip" has to replace the LZW choice
    // loaded just before it. "Jpeg" shows that case does not matter, and "packbits" that an
    // unknown text ends up as no compression.
    for (const Case& c : {Case{"lzw", kTiffCompressionLzw}, Case{"zip", kTiffCompressionZip},
                          Case{"Jpeg", kTiffCompressionJpeg}, Case{"none", kTiffCompressionNone},
                          Case{"packbits", kTiffCompressionNone}})
    {
        ASSERT_TRUE(WriteSharedSettingString("/Image Formats/TIFF/Compression", c.text, true));
        LoadTiffSaveSettings();
        EXPECT_EQ(GetSaveFormatSettings().tiffCompression, c.choice) << c.text;
    }
}

TEST_F(SaveFormatSettingsTest, OutOfRangeKeepsThePreviousValue)
{
    SaveFormatSettings s;
    // These values differ from the defaults 100, 1 and 100, so falling back to a default would be
    // noticed.
    s.jpegQuality = 70;
    s.pngCompression = 4;
    s.tiffJpegQuality = 60;
    SetSaveFormatSettings(s);
    ASSERT_TRUE(WriteSharedSettingInt("/Image Formats/JPEG/Quality", 150, true));
    // One above the 9 that StoredValuesAreTaken accepts; the -1 below is likewise one under the
    // accepted 0.
    ASSERT_TRUE(WriteSharedSettingInt("/Image Formats/PNG/Compression", 10, true));
    ASSERT_TRUE(WriteSharedSettingInt("/Image Formats/TIFF/JpegQuality", -1, true));
    ASSERT_TRUE(WriteSharedSettingString("/Image Formats/TIFF/ByteOrder", "LE", true));
    LoadSaveFormatSettings();
    const SaveFormatSettings loaded = GetSaveFormatSettings();
    EXPECT_EQ(loaded.jpegQuality, 70);
    EXPECT_EQ(loaded.pngCompression, 4);
    EXPECT_EQ(loaded.tiffJpegQuality, 60);
    EXPECT_EQ(loaded.tiffByteOrder, 'l');
}

} // namespace
