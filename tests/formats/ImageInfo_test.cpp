// The image information record: defaults, palette rule, resolutions, the
// missing-resolution rule, ICC profile checks, copying, and image lines.
#include "formats/ExivMetadata.h"
#include "formats/ImageInfo.h"
#include "formats/ImageLine.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <climits>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Builds image records and single image lines, changes them through their setters, and reads back
// what they kept. The table-driven tests use a new record for each case, so no case inherits a
// palette, profile or density from the one before. For the ICC tests, profiles are built with lcms
// and saved to bytes, then given to a record whose pixel format is already set, because the format
// decides whether the profile stays. The copy tests compare contents as well as pointers, since a
// copy must hold equal data in its own storage.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Takes over the handle and closes it, so callers can pass a newly created profile inline. A null
// handle or a failed size query gives an empty vector, which the ICC table test asserts against.
std::vector<uint8_t> SaveProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    std::vector<uint8_t> bytes;
    // Called with a null buffer, lcms only reports the size needed; the second call fills the
    // buffer once it has been resized.
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(size);
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    if (profile)
        cmsCloseProfile(profile);
    return bytes;
}

// A profile whose data colour space is space (only the header matters here).
std::vector<uint8_t> MakeProfile(cmsColorSpaceSignature space)
{
    if (space == cmsSigRgbData)
        return SaveProfile(cmsCreate_sRGBProfile());
    if (space == cmsSigGrayData) {
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
        // The profile is saved and closed inside this statement, while the curve still belongs to
        // this function and is freed separately afterwards.
        std::vector<uint8_t> bytes = SaveProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
        cmsFreeToneCurve(curve);
        return bytes;
    }
    if (space == cmsSigLabData)
        return SaveProfile(cmsCreateLab4Profile(nullptr));
    // The remaining spaces, CMY and CMYK in these tests, get an empty placeholder with just its
    // class, colour space and connection space set. It has no tags, so it could not drive a real
    // colour transform.
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, space);
    cmsSetPCS(profile, cmsSigLabData);
    return SaveProfile(profile);
}

// A new record has format code 0 and zero densities, yet both units already read as dots per inch.
// Absent extras are null pointers, so callers must test them before use.
TEST(BasicImageInfo, DefaultRecord)
{
    hv::ImageInfo info;
    EXPECT_EQ(info.GetWidth(), 0u);
    EXPECT_EQ(info.GetHeight(), 0u);
    EXPECT_EQ(info.GetPixelFormat().GetCode(), 0);
    EXPECT_EQ(info.GetXDpi(), 0.0);
    EXPECT_EQ(info.GetXResolutionUnit(), kUnitDotsPerInch);
    EXPECT_EQ(info.GetYResolutionUnit(), kUnitDotsPerInch);
    EXPECT_EQ(info.GetAlphaKind(), hv::kAlphaUnknown);
    EXPECT_EQ(info.GetPalette(), nullptr);
    EXPECT_EQ(info.GetIccProfile(), nullptr);
    EXPECT_EQ(info.GetMetadata(), nullptr);
    EXPECT_EQ(info.GetPhotoshopResources(), nullptr);
}

// Setting the format creates or removes the palette. Codes 2 to 5 give 2, 4, 16 and 256 entries,
// while 8-bit grey (10) and 24-bit RGB (20) have none.
TEST(BasicImageInfo, PaletteFollowsThePixelFormat)
{
    struct Case
    {
        int format;
        uint32_t entries;
    } cases[] = {{2, 2}, {3, 4}, {4, 16}, {5, 256}, {20, 0}, {10, 0}};
    for (const Case& c : cases) {
        hv::BasicImageInfo info;
        info.SetSize(7, 3, c.format);
        if (c.entries == 0) {
            EXPECT_EQ(info.GetPalette(), nullptr) << c.format;
        } else {
            ASSERT_NE(info.GetPalette(), nullptr) << c.format;
            EXPECT_EQ(info.GetPalette()->GetEntryCount(), c.entries);
            EXPECT_EQ(info.GetPalette()->GetEntrySize(), 4u);
            // Indices a file's table does not cover must not show stale memory.
            for (uint32_t i = 0; i < c.entries; ++i)
                EXPECT_EQ(info.GetPalette()->GetEntry(i), 0u) << c.format << " entry " << i;
        }
    }
    // The loop starts each case from a new record, so the change from a paletted to an unpaletted
    // format on one record is checked here: the old palette must go.
    hv::BasicImageInfo info;
    info.SetPixelFormat(5);
    info.SetPixelFormat(20);
    EXPECT_EQ(info.GetPalette(), nullptr);
}

TEST(BasicImageInfo, CopyCarriesThePalette)
{
    hv::BasicImageInfo source;
    // Format 2 brings a two-entry palette, so entries 0 and 1 are the whole table. The two
    // densities differ so that a swap of the axes would show in the copy.
    source.Init(17, 2, 2, 300, 150);
    source.GetPalette()->SetEntry(0, 0xFF000000);
    source.GetPalette()->SetEntry(1, 0xFF12AB34);
    hv::BasicImageInfo copy(source);
    ASSERT_NE(copy.GetPalette(), nullptr);
    EXPECT_NE(copy.GetPalette(), source.GetPalette());
    EXPECT_EQ(copy.GetPalette()->GetEntryCount(), 2u);
    EXPECT_EQ(copy.GetPalette()->GetEntry(1), 0xFF12AB34u);
    EXPECT_EQ(copy.GetWidth(), 17u);
    EXPECT_EQ(copy.GetYDpi(), 150.0);
    // Entries are stored little-endian: blue, green, red, alpha.
    EXPECT_EQ(copy.GetPalette()->GetData()[4], 0x34);
    // Entries take four bytes, so entry 1 starts at byte 4. 0xFF12AB34 is stored as 34 AB 12 FF,
    // which puts red at byte 6.
    EXPECT_EQ(copy.GetPalette()->GetData()[6], 0x12);
    EXPECT_EQ(copy.GetPalette()->GetEntry(2), 0u) << "outside the table";
}

TEST(BasicImageInfo, ResolutionUnitsAndConversion)
{
    hv::BasicImageInfo info;
    // 118.11 per cm times 2.54 is 299.9994 per inch, hence the tolerance on the exact value and
    // 300 for the rounded one.
    info.SetXResolution(kUnitDotsPerCm, 118.11);
    EXPECT_EQ(info.GetXResolutionUnit(), kUnitDotsPerCm);
    EXPECT_NEAR(info.GetXDpi(), 300.0, 0.01);
    EXPECT_EQ(info.GetXResolutionRounded(kUnitDotsPerInch), 300);
    // Reading with kUnitKeep returns the stored number without conversion, so exact equality
    // holds.
    EXPECT_EQ(info.GetXResolution(kUnitKeep), 118.11);
    // Writing with kUnitKeep replaces the number but not the unit: the record now holds 300 dots
    // per cm, not 300 per inch.
    info.SetXResolution(kUnitKeep, 300);
    EXPECT_EQ(info.GetXResolutionUnit(), kUnitDotsPerCm) << "11 keeps the unit";
    EXPECT_EQ(info.GetXResolution(kUnitDotsPerCm), 300.0);
    info.SetYResolution(kUnitDotsPerInch, 254);
    EXPECT_NEAR(info.GetYResolution(kUnitDotsPerCm), 100.0, 1e-9);
    EXPECT_EQ(info.GetYResolutionRounded(kUnitDotsPerCm), 100);
}

// Halves round up, values beyond int stop at its limits, and NaN gives 0. A plain cast of such
// doubles to int would be undefined behaviour.
TEST(BasicImageInfo, RoundedResolutionSaturates)
{
    // Densities read from headers can be anything; rounding never overflows.
    struct Case
    {
        double value;
        int rounded;
    } cases[] = {{299.5, 300}, {299.49, 299}, {0, 0},           {1e12, INT_MAX},
                 {-1e12, INT_MIN}, {kInf, INT_MAX}, {-kInf, INT_MIN}, {kNaN, 0}};
    for (const Case& c : cases) {
        hv::BasicImageInfo info;
        info.SetXResolution(kUnitDotsPerInch, c.value);
        info.SetYResolution(kUnitDotsPerInch, c.value);
        EXPECT_EQ(info.GetXResolutionRounded(kUnitDotsPerInch), c.rounded) << c.value;
        // X is read in a named unit and Y through kUnitKeep, so both ways of asking must saturate
        // alike.
        EXPECT_EQ(info.GetYResolutionRounded(kUnitKeep), c.rounded) << c.value;
    }
}

TEST(BasicImageInfo, BytesPerLineIn64Bits)
{
    hv::BasicImageInfo info;
    // Format 7 packs one bit per pixel: 17 pixels need 17 bits, rounded up to 3 bytes.
    info.SetSize(17, 1, 7);
    EXPECT_EQ(info.GetBytesPerLine(), 3u);
    info.SetSize(0xFFFFFFFFu, 1, 27);
    // At 8 bytes a pixel the widest line takes 34359738360 bytes, which 32 bits cannot hold. The
    // cast keeps the expected value itself from wrapping.
    EXPECT_EQ(info.GetBytesPerLine(), uint64_t(0xFFFFFFFFu) * 8);
}

// One call of FillMissingResolution: the values and units passed in, then what the same four
// variables must hold afterwards.
struct FillCase
{
    double x;
    int xUnit;
    double y;
    int yUnit;
    double expectX;
    int expectXUnit;
    double expectY;
    int expectYUnit;
};

// With both axes missing, each becomes 96 per inch. With one missing, it is derived from the
// other, converted if it has a unit of its own: x missing in unit 8 beside y = 118 in unit 9
// becomes 118 * 2.54 = 299.72. A missing axis with unit 11 takes over the other's unit as well.
// Two usable densities stay as they are even when they differ, and 0.5 counts as missing.
TEST(FillMissingResolution, CompletesMissingAxes)
{
    const FillCase cases[] = {
        {0, 11, 0, 11, 96, 8, 96, 8},
        {72, 8, 0, 11, 72, 8, 72, 8},
        {0.5, 8, 0.5, 8, 96, 8, 96, 8},
        {0, 8, 118, 9, 118 * 2.54, 8, 118, 9},
        {300, 8, 0, 9, 300, 8, 300 / 2.54, 9},
        {200, 8, 100, 8, 200, 8, 100, 8},
        {-5, 8, 72, 8, 72, 8, 72, 8}, // a negative density counts as missing
        // Non-finite densities (a rational over 0, a damaged header) count as missing.
        {kInf, 8, 72, 8, 72, 8, 72, 8},
        {150, 9, kInf, 8, 150, 9, 150 * 2.54, 8},
        {kNaN, 8, kNaN, 11, 96, 8, 96, 8},
        {kInf, 8, -kInf, 8, 96, 8, 96, 8},
    };
    for (const FillCase& c : cases) {
        // The function changes its arguments in place, so it works on copies and the failure
        // messages can still print the original input.
        double x = c.x, y = c.y;
        int xu = c.xUnit, yu = c.yUnit;
        FillMissingResolution(x, xu, y, yu);
        EXPECT_NEAR(x, c.expectX, 1e-9) << c.x << "," << c.y;
        EXPECT_EQ(xu, c.expectXUnit);
        EXPECT_NEAR(y, c.expectY, 1e-9) << c.x << "," << c.y;
        EXPECT_EQ(yu, c.expectYUnit);
    }
}

// A profile's colour space, the pixel format code of the record receiving it, and whether the
// record should still hold the profile afterwards.
struct IccCase
{
    cmsColorSpaceSignature space;
    int format;
    bool kept;
};

// SetIccProfile returns true even when it drops an unsuitable profile, so only GetIccProfile tells
// whether it was kept. A paletted format refuses an RGB profile although its palette holds RGB
// colours.
TEST(ImageInfoIcc, ProfileKeptOnlyWhenItsColourSpaceFits)
{
    const PixelFormat cmyk8 = PixelFormat::FromLcmsType(0x60021);
    const IccCase cases[] = {
        {cmsSigRgbData, 20, true},   {cmsSigRgbData, 19, true},   {cmsSigRgbData, 22, true},
        {cmsSigRgbData, 27, true},   {cmsSigRgbData, 10, false},  {cmsSigGrayData, 10, true},
        {cmsSigGrayData, 12, true},  {cmsSigGrayData, 20, false}, {cmsSigCmyData, 23, true},
        {cmsSigCmykData, 28, true},  {cmsSigCmykData, 20, false}, {cmsSigLabData, 20, false},
        {cmsSigRgbData, 5, false}, // paletted
        {cmsSigRgbData, 0, false}, // none
    };
    for (const IccCase& c : cases) {
        const std::vector<uint8_t> profile = MakeProfile(c.space);
        // Without this, a profile that could not be built might pass for a refusal in the cases
        // that expect none to be kept.
        ASSERT_FALSE(profile.empty());
        hv::ImageInfo info;
        info.SetSize(4, 4, c.format);
        EXPECT_TRUE(info.SetIccProfile(profile.data(), static_cast<uint32_t>(profile.size()), "mine"));
        EXPECT_EQ(info.GetIccProfile() != nullptr, c.kept) << c.format;
    }
    // This format comes from an lcms type value instead of one of the int codes in the table, so
    // it is checked on its own.
    hv::ImageInfo cmyk;
    cmyk.SetSize(4, 4, cmyk8);
    const std::vector<uint8_t> profile = MakeProfile(cmsSigCmykData);
    EXPECT_TRUE(cmyk.SetIccProfile(profile.data(), static_cast<uint32_t>(profile.size()), nullptr));
    EXPECT_NE(cmyk.GetIccProfile(), nullptr) << "lcms-described CMYK";
}

TEST(ImageInfoIcc, JunkBytesAndEmptyInput)
{
    hv::ImageInfo info;
    info.SetSize(4, 4, 20);
    const std::vector<uint8_t> rgb = MakeProfile(cmsSigRgbData);
    ASSERT_TRUE(info.SetIccProfile(rgb.data(), static_cast<uint32_t>(rgb.size()), ""));
    EXPECT_STREQ(info.GetIccProfile()->GetDescription().c_str(), "ICC Color Profile");
    // The order matters: the valid profile set above must survive null data here, so that the junk
    // below has something to replace.
    EXPECT_TRUE(info.SetIccProfile(nullptr, 10, "x"));
    EXPECT_NE(info.GetIccProfile(), nullptr) << "null data leaves the profile";
    const uint8_t junk[200] = {1, 2, 3};
    EXPECT_TRUE(info.SetIccProfile(junk, sizeof junk, "junk"));
    EXPECT_EQ(info.GetIccProfile(), nullptr) << "junk replaces and is dropped";
    // An ICC header is 128 bytes long, so 100 bytes cut a valid profile inside its header.
    std::vector<uint8_t> truncated(rgb.begin(), rgb.begin() + 100);
    EXPECT_FALSE(info.IsIccProfileCompatible(truncated.data(), static_cast<uint32_t>(truncated.size())));
}

// A copy owns separate resources and metadata. The profile bytes stay identical, but its
// description becomes the fixed "ICC Profile" instead of "Camera RGB".
TEST(ImageInfo, CopyCarriesExtrasAndRenamesTheProfile)
{
    hv::ImageInfo source;
    source.Init(10, 20, 22, 300, 300);
    source.SetAlphaKind(hv::kAlphaUnassociated);
    const std::vector<uint8_t> rgb = MakeProfile(cmsSigRgbData);
    ASSERT_TRUE(source.SetIccProfile(rgb.data(), static_cast<uint32_t>(rgb.size()), "Camera RGB"));
    EXPECT_STREQ(source.GetIccProfile()->GetDescription().c_str(), "Camera RGB");
    const uint8_t resources[] = {'8', 'B', 'I', 'M', 3, 0xED};
    ASSERT_TRUE(source.SetPhotoshopResources(resources, sizeof resources));
    hvExiv* metadata = hvExiv::New();
    metadata->GetExifData()["Exif.Image.Orientation"] = uint16_t(6);
    source.SetMetadata(metadata);

    hv::ImageInfo copy(source);
    EXPECT_EQ(copy.GetAlphaKind(), hv::kAlphaUnassociated);
    ASSERT_NE(copy.GetIccProfile(), nullptr);
    EXPECT_STREQ(copy.GetIccProfile()->GetDescription().c_str(), "ICC Profile");
    EXPECT_EQ(copy.GetIccProfileSize(), rgb.size());
    EXPECT_EQ(std::memcmp(copy.GetIccProfileData(), rgb.data(), rgb.size()), 0);
    ASSERT_NE(copy.GetPhotoshopResources(), nullptr);
    EXPECT_EQ(copy.GetPhotoshopResources()->GetSize(), sizeof resources);
    EXPECT_NE(copy.GetPhotoshopResources()->GetData(), source.GetPhotoshopResources()->GetData());
    ASSERT_NE(copy.GetMetadata(), nullptr);
    EXPECT_NE(copy.GetMetadata(), source.GetMetadata());
    int16_t orientation = 0;
    // 274 is the Exif tag number of Orientation, so the value set by name on the source is read
    // back by number from the copy.
    EXPECT_TRUE(copy.GetMetadata()->GetExifShort(274, orientation));
    EXPECT_EQ(orientation, 6);

    hv::ImageInfo assigned;
    // The target starts with a 4-byte block, so the size of 6 after the assignment proves that the
    // old block was replaced.
    assigned.SetPhotoshopResources(resources, 4);
    assigned = source;
    EXPECT_EQ(assigned.GetPhotoshopResources()->GetSize(), sizeof resources);
    EXPECT_EQ(assigned.GetWidth(), 10u);
    hv::ImageInfo& self = assigned;
    // An assignment that released its own parts before reading the source would lose them here.
    assigned = self;
    EXPECT_NE(assigned.GetMetadata(), nullptr) << "self-assignment keeps everything";
    EXPECT_NE(assigned.GetIccProfile(), nullptr);

    hv::ImageInfo plain;
    // Assigning a bare record must also clear: extras the source lacks may not linger in the
    // target.
    assigned = plain;
    EXPECT_EQ(assigned.GetMetadata(), nullptr);
    EXPECT_EQ(assigned.GetIccProfile(), nullptr);
    EXPECT_EQ(assigned.GetPhotoshopResources(), nullptr);
}

// A zero size or a null pointer is accepted with true but changes nothing, so neither call can be
// used to remove the block.
TEST(ImageInfo, EmptyPhotoshopResourcesLeaveTheBlock)
{
    hv::ImageInfo info;
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_TRUE(info.SetPhotoshopResources(bytes, 3));
    EXPECT_TRUE(info.SetPhotoshopResources(bytes, 0));
    EXPECT_TRUE(info.SetPhotoshopResources(nullptr, 3));
    ASSERT_NE(info.GetPhotoshopResources(), nullptr);
    EXPECT_EQ(info.GetPhotoshopResources()->GetSize(), 3u);
}

TEST(ImageLine, OwnedAndViewedBuffers)
{
    ImageLine line(17, 7);
    EXPECT_TRUE(line.OwnsData());
    ASSERT_NE(line.GetData(), nullptr);
    EXPECT_EQ(line.GetByteWidth(), 3u);
    // Matches the line's byte width of 3. The array is on the stack, so once the line views it,
    // the line must not free it.
    uint8_t outside[3] = {0};
    line.SetData(outside);
    EXPECT_FALSE(line.OwnsData());
    EXPECT_EQ(line.GetData(), outside);

    ImageLine empty;
    EXPECT_EQ(empty.GetWidth(), 0u);
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetPixelFormat().GetCode(), 0);
}

TEST(ImageLine, FromARecordCarriesItsPalette)
{
    hv::BasicImageInfo info;
    info.SetSize(9, 1, 4);
    info.GetPalette()->SetEntry(15, 0xFF00FF00);
    ImageLine line(info);
    EXPECT_EQ(line.GetWidth(), 9u);
    // Sixteen palette entries mean 4 bits a pixel: 9 pixels take 36 bits, rounded up to 5 bytes.
    EXPECT_EQ(line.GetByteWidth(), 5u);
    ASSERT_NE(line.GetPalette(), nullptr);
    EXPECT_EQ(line.GetPalette()->GetEntry(15), 0xFF00FF00u);
    ImageLine rgb(9, 20, nullptr, info.GetPalette());
    EXPECT_EQ(rgb.GetPalette(), nullptr) << "only paletted lines keep a palette";
}

TEST(ImageLine, CopyAndConvert)
{
    // Two 8-bit grey pixels to 24-bit RGB, and a paletted row through its palette.
    uint8_t grey[2] = {0x10, 0xF0};
    ImageLine source(2, 10, grey);
    // Constructing from another line with a format converts into a buffer of its own, even though
    // the source only views grey.
    ImageLine rgb(source, 20);
    EXPECT_TRUE(rgb.OwnsData());
    EXPECT_EQ(rgb.GetPixelFormat().GetCode(), 20);
    const uint8_t expected[6] = {0x10, 0x10, 0x10, 0xF0, 0xF0, 0xF0};
    EXPECT_EQ(std::memcmp(rgb.GetData(), expected, 6), 0);

    // An empty format means the source's own format, but the pixels are still copied into a new
    // buffer instead of being viewed.
    ImageLine copy(source, PixelFormat());
    EXPECT_EQ(copy.GetPixelFormat().GetCode(), 10);
    EXPECT_NE(copy.GetData(), grey);
    EXPECT_EQ(std::memcmp(copy.GetData(), grey, 2), 0);

    ImagePalette palette(256, 4);
    palette.SetEntry(1, 0xFF0000FF);
    palette.SetEntry(2, 0xFFFF0000);
    uint8_t indices[2] = {1, 2};
    ImageLine paletted(2, 5, indices, &palette);
    // Converts in place: indices 1 and 2 become the colours of those entries. The line leaves the
    // viewed buffer for a new one and drops its palette, since format 22 stores colours directly.
    ASSERT_TRUE(paletted.ConvertTo(22));
    EXPECT_EQ(paletted.GetPalette(), nullptr);
    uint32_t argb[2];
    std::memcpy(argb, paletted.GetData(), 8);
    EXPECT_EQ(argb[0], 0xFF0000FFu);
    EXPECT_EQ(argb[1], 0xFFFF0000u);
    EXPECT_EQ(indices[0], 1) << "the viewed buffer is not written";
}

} // namespace
