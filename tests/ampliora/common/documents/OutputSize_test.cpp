// The output size rule: every mode and unit, the clamp and the echo of
// stored values, no-size states instead of NaN, whole pixels and the fit
// box, and which settings are complete.
#include "DocumentTestSupport.h"

#include "TestMethod.h"

#include "documents/FilterDoc.h"
#include "formats/ImageInfo.h"

#include <cmath>
#include <limits>

namespace
{

// The size rule reads just the header data, so no pixels are needed and sources as large as 4000 x
// 3000 cost nothing. The one dpi value serves both axes.
hv::BasicImageInfo SourceInfo(uint32_t width, uint32_t height, double dpi)
{
    hv::BasicImageInfo info;
    info.Init(width, height, PixelFormat(PF_BGR24), dpi, dpi);
    return info;
}

// One call of SetValue. The index is the field number: 0 width, 1 height, 2 print width, 3 print
// height, 4 and 5 the horizontal and vertical resolution.
struct Value
{
    int index, unit;
    double value;
};

struct Outputs
{
    // No expected result is -7, so an output that ComputeOutputSize leaves unwritten is noticed.
    // This matters most where the expected value is 0.
    double width = -7, height = -7, printWidth = -7, printHeight = -7, resolution = -7;
    bool sized = false;
};

Outputs Compute(const amSizeSettings& s, const hv::BasicImageInfo& source, int pixelUnit, int printUnit,
                int resolutionUnit)
{
    Outputs o;
    // Every output is a pointer paired with the unit it is wanted in. Width and height share one
    // unit here, as do the two print sizes.
    o.sized =
        s.ComputeOutputSize(source, {&o.width, pixelUnit}, {&o.height, pixelUnit}, {&o.printWidth, printUnit},
                            {&o.printHeight, printUnit}, {&o.resolution, resolutionUnit});
    return o;
}

// Each row sets some fields and a mode and compares five outputs. 10 inch at 300 dpi make 3000
// pixels, and the 4:3 source then gives 2250 and 7.5 inch. Where 1000 pixels on 5 inch make 200
// dpi, the unset height keeps its printed 3000 / 300 = 10 inch and so becomes 2000 pixels. A width
// of 2000000 is computed as 1000000, which shows in the print size, while the width reported is
// the stored one.
TEST(OutputSizeTest, RuleTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct Case
    {
        const char* what;
        uint32_t width, height;
        double dpi;
        // Fields not listed stay unset and are derived from the others or from the source. A
        // resolution of 100 per cm alone is 254 dpi, so 1000 pixels at 100 dpi, 10 inch wide,
        // become 2540.
        std::vector<Value> values;
        int mode;
        // The units the answers are asked in, independent of those of the stored values. An output
        // asked in a unit of the wrong kind comes back as 0.
        int pixelUnit, printUnit, resolutionUnit;
        double w, h, pw, ph, r; // expected outputs (NaN: not checked)
    } cases[] = {
        {"nothing set",
         4000,
         3000,
         300,
         {},
         kSizeModeFree,
         kUnitPixels,
         kUnitInch,
         kUnitDpi,
         4000,
         3000,
         4000.0 / 300,
         10,
         300},
        {"unset units give the defaults of their kinds",
         4000,
         3000,
         300,
         {},
         kSizeModeFree,
         kUnitNone,
         kUnitNone,
         kUnitNone,
         4000,
         3000,
         4000.0 / 300,
         10,
         300},
        {"50% in mode 2",
         4000,
         3000,
         300,
         {{0, kUnitPixelPercent, 50}},
         kSizeModeHeightFollows,
         kUnitPixels,
         kUnitInch,
         kUnitDpi,
         2000,
         1500,
         nan,
         nan,
         300},
        {"50% asked in percent is the stored value",
         4000,
         3000,
         300,
         {{0, kUnitPixelPercent, 50}},
         kSizeModeHeightFollows,
         kUnitPixelPercent,
         kUnitPrintPercent,
         kUnitResolutionPercent,
         50,
         50,
         50,
         50,
         100},
        {"10 inch at 300 dpi in mode 2",
         4000,
         3000,
         72,
         {{2, kUnitInch, 10}, {4, kUnitDpi, 300}},
         kSizeModeHeightFollows,
         kUnitPixels,
         kUnitInch,
         kUnitDpi,
         3000,
         2250,
         10,
         7.5,
         300},
        {"1000 px on 5 inch make 200 dpi",
         4000,
         3000,
         300,
         {{0, kUnitPixels, 1000}, {2, kUnitInch, 5}},
         kSizeModeFree,
         kUnitPixels,
         kUnitInch,
         kUnitDpi,
         1000,
         2000,
         5,
         10,
         200},
        {"mode 3 from a height",
         4000,
         3000,
         300,
         {{1, kUnitPixels, 600}},
         kSizeModeWidthFollows,
         kUnitPixels,
         kUnitInch,
         kUnitDpi,
         800,
         600,
         nan,
         nan,
         300},
        {"free: independent sides",
         4000,
         3000,
         300,
         {{0, kUnitPixels, 500}, {1, kUnitPixels, 100}},
         kSizeModeFree,
         kUnitPixels,
         kUnitInch,
         kUnitDpi,
         500,
         100,
         500.0 / 300,
         100.0 / 300,
         300},
        {"print percent and millimetres",
         3000,
         3000,
         300,
         {{2, kUnitPrintPercent, 50}},
         kSizeModeHeightFollows,
         kUnitPixels,
         kUnitMillimetre,
         kUnitDpcm,
         1500,
         1500,
         127,
         127,
         300 / 2.54},
        {"centimetres, pica and points",
         1000,
         1000,
         100,
         {{2, kUnitCentimetre, 2.54}, {3, kUnitPica, 6}},
         kSizeModeFree,
         kUnitPixels,
         kUnitPoint,
         kUnitDpi,
         100,
         100,
         72,
         72,
         100},
        {"resolution in dpcm",
         1000,
         500,
         100,
         {{4, kUnitDpcm, 100}},
         kSizeModeFree,
         kUnitPixels,
         kUnitInch,
         kUnitDpi,
         2540,
         1270,
         10,
         5,
         254},
        {"resolution in percent of the source's",
         1000,
         500,
         100,
         {{4, kUnitResolutionPercent, 200}},
         kSizeModeFree,
         kUnitPixels,
         kUnitInch,
         kUnitResolutionPercent,
         2000,
         1000,
         10,
         5,
         200},
        {"print width asked in pixels is 0",
         4000,
         3000,
         300,
         {},
         kSizeModeFree,
         kUnitPixels,
         kUnitPixels,
         kUnitDpi,
         4000,
         3000,
         0,
         0,
         300},
        {"width asked in inches is 0",
         4000,
         3000,
         300,
         {},
         kSizeModeFree,
         kUnitInch,
         kUnitInch,
         kUnitDpi,
         0,
         0,
         nan,
         nan,
         300},
        {"width clamped, stored value echoed",
         4000,
         3000,
         300,
         {{0, kUnitPixels, 2000000}},
         kSizeModeHeightFollows,
         kUnitPixels,
         kUnitInch,
         kUnitDpi,
         2000000,
         1000000,
         1000000.0 / 300,
         1000000.0 / 300,
         300},
        {"a pixel width of 0 is clamped to 1",
         4000,
         3000,
         300,
         {{0, kUnitPixels, 0}},
         kSizeModeFree,
         kUnitPixelPercent,
         kUnitInch,
         kUnitDpi,
         0.025,
         100,
         1.0 / 300,
         10,
         300},
        {"a source without a resolution counts as 96 dpi",
         960,
         480,
         0,
         {},
         kSizeModeFree,
         kUnitPixels,
         kUnitInch,
         kUnitDpi,
         960,
         480,
         10,
         5,
         96},
        {"an unknown print unit",
         1000,
         1000,
         100,
         {{2, kUnitDpi, 5}},
         kSizeModeFree,
         kUnitPixels,
         kUnitInch,
         kUnitDpi,
         1,
         1000,
         0.01,
         10,
         100},
    };
    for (const Case& c : cases)
    {
        // New settings for every row, so no value or mode carries over from the row before.
        amSizeSettings s;
        for (const Value& v : c.values)
            s.SetValue(v.index, v.unit, v.value);
        s.SetSizeMode(c.mode);
        const Outputs o =
            Compute(s, SourceInfo(c.width, c.height, c.dpi), c.pixelUnit, c.printUnit, c.resolutionUnit);
        EXPECT_TRUE(o.sized) << c.what;
        const auto check = [&](const char* name, double got, double want)
        {
            // A NaN differs from every number, itself included, so EXPECT_NEAR would fail on the
            // outputs a row wants to leave unchecked.
            if (!std::isnan(want))
            {
                // The tolerance grows with the expected value, 0.002 for 2000000, but does not
                // drop below 1e-9 for small ones such as 0.025.
                EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::abs(want))) << c.what << ": " << name;
            }
        };
        check("width", o.width, c.w);
        check("height", o.height, c.h);
        check("print width", o.printWidth, c.pw);
        check("print height", o.printHeight, c.ph);
        check("resolution", o.resolution, c.r);
    }
}

// Each row would lead to a division by zero or an infinite number, such as 100 pixels on a print
// width of 0 inch. The rule must report this by returning false and writing zeros, so callers need
// not test for NaN.
TEST(OutputSizeTest, DegenerateInputsGiveNoSizeNeverNaN)
{
    const struct Case
    {
        const char* what;
        uint32_t width, height;
        std::vector<Value> values;
        int mode;
    } cases[] = {
        {"no source pixels", 0, 0, {}, kSizeModeFree},
        {"no source width in mode 2", 0, 3000, {{0, kUnitPixels, 100}}, kSizeModeHeightFollows},
        {"no source height in mode 3", 4000, 0, {{1, kUnitPixels, 100}}, kSizeModeWidthFollows},
        {"a print width of 0 against a pixel width",
         4000,
         3000,
         {{0, kUnitPixels, 100}, {2, kUnitInch, 0}},
         kSizeModeFree},
        {"a resolution of 0", 4000, 3000, {{4, kUnitDpi, 0}}, kSizeModeFree},
        {"a resolution of 0 percent", 4000, 3000, {{4, kUnitResolutionPercent, 0}}, kSizeModeFree},
        {"an unknown print unit against a pixel width",
         4000,
         3000,
         {{0, kUnitPixels, 10}, {2, kUnitPixels, 5}},
         kSizeModeFree},
        {"infinite width",
         4000,
         3000,
         {{0, kUnitPixels, std::numeric_limits<double>::infinity()}},
         kSizeModeFree},
    };
    for (const Case& c : cases)
    {
        amSizeSettings s;
        for (const Value& v : c.values)
            s.SetValue(v.index, v.unit, v.value);
        s.SetSizeMode(c.mode);
        const Outputs o = Compute(s, SourceInfo(c.width, c.height, 300), kUnitPixels, kUnitInch, kUnitDpi);
        EXPECT_FALSE(o.sized) << c.what;
        // Zero and not -7: the outputs are written even when there is no size.
        for (double v : {o.width, o.height, o.printWidth, o.printHeight, o.resolution})
            EXPECT_EQ(v, 0) << c.what;
    }
    // A NaN value counts as unset.
    amSizeSettings s;
    s.SetValue(kFieldWidth, kUnitPixels, std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(s.IsSet(kFieldWidth));
    // With the NaN ignored nothing is set, so the size is simply that of the 40 x 30 source.
    EXPECT_TRUE(Compute(s, SourceInfo(40, 30, 300), kUnitPixels, kUnitInch, kUnitDpi).sized);
}

// The limit belongs to the process and not to the settings object, so a test that changes it
// affects those that follow.
TEST(OutputSizeTest, TheMaximumDimensionIsProcessWide)
{
    EXPECT_EQ(GetMaxOutputDimension(), 1000000u);
    SetMaxOutputDimension(500);
    amSizeSettings s;
    double w = 0, h = 0, pw = 0;
    // Both sides are clamped on their own, so 4000 x 3000 becomes 500 x 500 and the ratio is lost.
    // The empty pairs show that outputs nobody needs can be left out.
    s.ComputeOutputSize(SourceInfo(4000, 3000, 100), {&w, kUnitPixels}, {&h, kUnitPixels}, {&pw, kUnitInch},
                        {}, {});
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 500);
    EXPECT_EQ(pw, 5); // print sizes describe the clamped pixels
    // Restores the default, without which rows of the rule table such as 4000 x 3000 would fail if
    // they ran later. The checks above are EXPECTs, which do not leave the test, so this line is
    // reached even when one fails.
    SetMaxOutputDimension(1000000);
}

// The tests share the setup of one document with a 40 x 30 picture. The document is a member, so
// it lives until the fixture is destroyed, after TearDown; a test that registers a method has to
// take it off the document itself.
class DocumentSizeTest : public doctest::DocumentTest
{
protected:
    void SetUp() override
    {
        const std::string path = WritePicture("s.png", "png", opentest::Picture(40, 30));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // document that has no image.
        ASSERT_TRUE(doc.OpenFile(wxString::FromUTF8(path), ""));
    }

    wxSize PixelSize()
    {
        // The returned bool can be ignored because a missing size is written as 0 x 0.
        uint32_t w = 0, h = 0;
        doc.GetOutputPixelSize(w, h);
        return wxSize(int(w), int(h));
    }

    ResampleJobMain doc;
};

TEST_F(DocumentSizeTest, WholePixelsAndTheFitBox)
{
    doc.SetSizeMode(kSizeModeHeightFollows);
    // The tiny shortfall goes up to 2000, and the height follows as 2000 * 30 / 40 = 1500.
    doc.SetValue(kFieldWidth, kUnitPixelPercent, 4999.99999875); // 1999.9999995 pixels
    EXPECT_EQ(PixelSize(), wxSize(2000, 1500));
    // Fractions are rounded up: 1000.01 gives 1001 and the height of 750.0075 gives 751.
    doc.SetValue(kFieldWidth, kUnitPixels, 1000.01);
    EXPECT_EQ(PixelSize(), wxSize(1001, 751));
    // An excess as small as 0.0000004 counts as calculation noise and does not add a pixel.
    doc.SetValue(kFieldWidth, kUnitPixels, 1000.0000004);
    EXPECT_EQ(PixelSize().x, 1000);

    doc.Clear();
    doc.SetSizeMode(kSizeModeFit);
    // The smaller of the two scales wins: 800 / 40 = 20 against 800 / 30, so the height is 20 * 30
    // = 600.
    doc.SetValue(kFieldWidth, kUnitPixels, 800);
    doc.SetValue(kFieldHeight, kUnitPixels, 800);
    EXPECT_EQ(PixelSize(), wxSize(800, 600)); // fitting also enlarges
    // Here the width limits: 20 / 40 = 0.5, and half of 30 is 15.
    doc.SetValue(kFieldWidth, kUnitPixels, 20);
    doc.SetValue(kFieldHeight, kUnitPixels, 100);
    EXPECT_EQ(PixelSize(), wxSize(20, 15));
    // The box is turned with the image.
    doc.GetImage().GetOperations().rotation = 90;
    // After a quarter turn the picture is 30 x 40, so now the height limits: 100 / 40 = 2.5 gives
    // 75 x 100.
    doc.SetValue(kFieldWidth, kUnitPixels, 100);
    doc.SetValue(kFieldHeight, kUnitPixels, 100);
    EXPECT_EQ(PixelSize(), wxSize(75, 100));

    doc.Clear();
    // The turn has to be undone, or the following widths would belong to a portrait picture and
    // the height could pass the limit first.
    doc.GetImage().GetOperations().rotation = 0;
    doc.SetSizeMode(kSizeModeHeightFollows);
    // 65500 is the largest side still accepted. The height that follows is 49125, so the width
    // alone decides in this pair of checks.
    doc.SetValue(kFieldWidth, kUnitPixels, 65500);
    EXPECT_FALSE(doc.IsOutputTooLarge());
    doc.SetValue(kFieldWidth, kUnitPixels, 65501);
    EXPECT_TRUE(doc.IsOutputTooLarge());
    doc.SetValue(kFieldWidth, kUnitPixels, 2000000);
    EXPECT_TRUE(doc.IsOutputTooLarge()); // the stored width, not the clamped one
}

TEST_F(DocumentSizeTest, TheFullSizeIsTheTurnedUserCropBeforeAspectFitting)
{
    SelectionArea half;
    half.SetFractionRect(FloatRect(0, 0, 0.5f, 1));
    // The left half of 40 x 30 is 20 x 30, and the quarter turn makes it 30 x 20. Percentages
    // refer to this size.
    doc.GetImage().GetOperations().SetCrop(half);
    doc.GetImage().GetOperations().rotation = 90;
    // The mode is chosen after the crop and the turn, and before any size is set, so the aspect is
    // computed from 30 x 20 and is 1.5.
    doc.SetSizeMode(kSizeModeCropToAspect);
    doc.SetValue(kFieldWidth, kUnitPixelPercent, 200);
    doc.SetValue(kFieldHeight, kUnitPixels, 10);
    EXPECT_EQ(PixelSize(), wxSize(60, 10)); // 200% of the turned 30 x 20 crop
    // The aspect follows the output when the mode is chosen (the whole turned
    // crop then) and when asked to.
    EXPECT_DOUBLE_EQ(doc.GetImage().GetOperations().aspect, 1.5);
    // SetValue did not touch the aspect. This call takes it from the present output, 60 / 10 = 6;
    // without it the crop would keep the old shape.
    doc.UpdateCropAspect();
    EXPECT_DOUBLE_EQ(doc.GetImage().GetOperations().aspect, 6);
}

TEST_F(DocumentSizeTest, NoImageMeansNoSize)
{
    FilterDoc empty;
    // Started at 7 to prove that the zeros below are written by the call.
    uint32_t w = 7, h = 7;
    EXPECT_FALSE(empty.GetOutputPixelSize(w, h));
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    // No size is not the same as too large, so callers have to check for a missing size
    // separately.
    EXPECT_FALSE(empty.IsOutputTooLarge());
    empty.SetSizeMode(kSizeModeCropToAspect);
    EXPECT_DOUBLE_EQ(empty.GetImage().GetOperations().aspect, -1);
}

// Completeness depends on which fields are set and on the mode. In free mode a width is enough,
// but width, print width and resolution together say too much, since two of them fix the third.
// Stretching needs both sides, whereas fitting and cropping also accept a lone resolution. Where
// the height follows, a lone height is incomplete, but a height with the horizontal resolution is
// complete.
TEST_F(DocumentSizeTest, CompletenessByMode)
{
    auto* method = new TestMethod();
    RegisterResizeMethod(method, nullptr);
    doc.SetMethod(method);
    const struct Case
    {
        // Field numbers as in Value above; 4 and 5 are the resolutions.
        std::vector<int> set;
        int mode;
        bool complete;
    } cases[] = {
        {{}, kSizeModeHeightFollows, true},
        {{0, 1, 2, 3}, kSizeModeFree, false},
        {{0, 2, 4}, kSizeModeFree, false},
        {{1, 3, 5}, kSizeModeFree, false},
        {{0}, kSizeModeFree, true},
        {{0}, kSizeModeConstrain, true},
        {{0}, kSizeModeStretch, false},
        {{0, 1}, kSizeModeStretch, true},
        {{2, 3}, kSizeModeFit, true},
        {{4}, kSizeModeCropToAspect, true},
        {{5}, kSizeModeFit, true},
        {{0}, kSizeModeHeightFollows, true},
        {{5}, kSizeModeHeightFollows, true},
        {{4}, kSizeModeHeightFollows, false},
        {{1}, kSizeModeHeightFollows, false},
        {{1, 4}, kSizeModeHeightFollows, true},
        {{1}, kSizeModeWidthFollows, true},
        {{0, 1}, kSizeModeWidthFollows, false},
        {{0, 1, 5}, kSizeModeWidthFollows, true},
        {{4}, kSizeModeWidthFollows, false},
    };
    for (const Case& c : cases)
    {
        // The document is shared by the rows, so the fields of the previous one must go first or
        // they would pile up.
        doc.Clear();
        // Resolutions get a resolution unit and the other fields pixels, with the same number
        // throughout: the rows differ just in which fields are set.
        for (int i : c.set)
            doc.SetValue(i, i >= 4 ? kUnitDpi : kUnitPixels, 100);
        doc.SetSizeMode(c.mode);
        EXPECT_EQ(doc.IsSizeComplete(), c.complete) << "mode " << c.mode << " values " << c.set.size();
    }
    FilterDoc noMethod;
    // The document has a name but no method. Passing false keeps wxWidgets from notifying the
    // document's views of the new name.
    noMethod.SetFilename("x.png", false);
    EXPECT_FALSE(noMethod.IsSizeComplete());
    // The document outlives the test body, so it lets go of the method before the list is emptied.
    doc.SetMethod(nullptr);
    ClearResizeMethods();
}

} // namespace
