/*
 * Checks the unit helpers against tables of expected values: the classification and naming of unit
 * codes, conversions between pixels, lengths and densities, percentages, image byte counts and
 * fitting a size into a box. Codes 0 to 10 are valid units and belong to kind 0 (pixels), 1
 * (lengths) or 2 (densities); kind 3 accepts the units of both 0 and 1, and kind 4 means none.
 * Nothing here sets the interface language, so the names are expected with English current. The
 * size unit kind is state shared by the whole process, and its test counts on finding it unset.
 */
#include "wxts/Units.h"

#include "tessary/PixelFormat.h"

#include <gtest/gtest.h>

namespace
{

struct UnitRow
{
    int unit;
    int kind;
    bool valid, percent, density;
    int formatH, formatV;
    const char* shortName;
    const wchar_t* longName;
    const wchar_t* suffix;
};

// Percent appears three times, as codes 0, 2 and 10, because each kind has its own percent unit.
// The rows for -1, 11 and 12 pin what unknown codes give: kind 4, empty names and a single space
// as suffix.
const UnitRow kUnitRows[] = {
    {-1, 4, false, false, false, 6, 6, "", L"", L" "},
    {0, 0, true, true, false, 0, 1, "%", L"percent", L"%"},
    {1, 0, true, false, false, 0, 1, "pixels", L"pixels", L" px"},
    {2, 1, true, true, false, 2, 3, "%", L"percent", L"%"},
    {3, 1, true, false, false, 2, 3, "inch", L"inch", L"\u2033"},
    {4, 1, true, false, false, 2, 3, "mm", L"mm", L" mm"},
    {5, 1, true, false, false, 2, 3, "cm", L"cm", L" cm"},
    {6, 1, true, false, false, 2, 3, "pica", L"pica", L" pica"},
    {7, 1, true, false, false, 2, 3, "point", L"point", L" point"},
    {8, 2, true, false, true, 4, 5, "dpi", L"pixels/inch", L" dpi"},
    {9, 2, true, false, true, 4, 5, "dpcm", L"pixels/cm", L" dpcm"},
    {10, 2, true, true, true, 4, 5, "%", L"percent", L"%"},
    {11, 4, false, false, false, 6, 6, "", L"", L" "},
    {12, 4, false, false, false, 6, 6, "", L"", L" "},
};

} // namespace

TEST(UnitsTest, EveryUnitCodeHasItsKindNamesAndClass)
{
    for (const UnitRow& row : kUnitRows)
    {
        SCOPED_TRACE(row.unit);
        EXPECT_EQ(GetUnitKind(row.unit), row.kind);
        EXPECT_EQ(IsValidUnit(row.unit), row.valid);
        EXPECT_EQ(IsPercentUnit(row.unit), row.percent);
        // Absolute means no more than "not percent", so the unknown codes count as absolute too.
        EXPECT_EQ(IsAbsoluteUnit(row.unit), !row.percent);
        EXPECT_EQ(IsDensityUnit(row.unit), row.density);
        // The class is twice the kind, plus one for vertical: inch has kind 1 and gives 2 and 3.
        // Unknown codes give 6 in both directions.
        EXPECT_EQ(GetUnitFormatClass(row.unit, true), row.formatH);
        EXPECT_EQ(GetUnitFormatClass(row.unit, false), row.formatV);
        EXPECT_EQ(MakeUnitName(row.unit, true), row.shortName);
        // English is the key language of the translation catalogue.
        EXPECT_EQ(MakeUnitName(row.unit, false), wxString(row.longName));
        EXPECT_EQ(MakeUnitSuffix(row.unit), wxString(row.suffix));
    }
}

TEST(UnitsTest, UnitsMatchKinds)
{
    // Rows: kinds 0-4; columns: units -1..11.
    const char* const expected[] = {
        "-11000000000-", "-00111111000-", "-00000000111-", "-11111111000-", "-00000000000-",
    };
    for (int kind = 0; kind <= 4; ++kind)
        for (int unit = -1; unit <= 11; ++unit)
        {
            // Units start at -1, hence the shift by one: unit 7 is column 8, a '1' for kind 3, and
            // unit 8 is column 9, a '0'. A '-' marks a cell this loop does not check.
            const char want = expected[kind][unit + 1];
            if (want == '-')
                continue;
            EXPECT_EQ(UnitMatchesKind(unit, kind), want == '1') << "kind " << kind << " unit " << unit;
        }
    EXPECT_TRUE(UnitMatchesKind(11, 4)) << "an unknown unit matches the kind 'none'";
}

TEST(UnitsTest, DefaultsPerKind)
{
    // Kind 3, which takes pixels and lengths, defaults to code 2, a percent unit. Kinds outside 0
    // to 3 fall back to pixels.
    const int expected[] = {1, 3, 8, 2, 1, 1};
    for (int kind = 0; kind <= 5; ++kind)
        EXPECT_EQ(GetDefaultUnitForKind(kind), expected[kind]) << kind;
    EXPECT_EQ(GetDefaultUnitForKind(-1), 1);
    EXPECT_EQ(GetDefaultPixelSizeUnit(), 1);
    EXPECT_EQ(GetDefaultPrintSizeUnit(), 3);
    EXPECT_EQ(GetDefaultDensityUnit(), 8);
}

// The getter reports kind 4 as 3, so "none" reads as "any". The first check needs a value no
// earlier code has set to something else, and the last step leaves one that reads as 3 again.
TEST(UnitsTest, SizeUnitKindReadsAsAnyUntilSet)
{
    EXPECT_EQ(GetSizeUnitKind(), 3);
    SetSizeUnitKind(1);
    EXPECT_EQ(GetSizeUnitKind(), 1);
    SetSizeUnitKind(4);
    EXPECT_EQ(GetSizeUnitKind(), 3);
}

TEST(UnitsTest, SizeFields)
{
    struct Row
    {
        int field, kind, paired, counterpart;
        bool horizontal;
    };
    // Fields come in pairs of horizontal (even) and vertical (odd), so the paired field is the
    // other one of 0/1, 2/3 or 4/5. The counterpart links pixel and length fields of the same
    // direction, 0 with 2 and 1 with 3, while density fields are their own counterpart. Field 6
    // lies beyond the pairs and pins the fallback.
    const Row rows[] = {{0, 0, 1, 2, true}, {1, 0, 0, 3, false}, {2, 1, 3, 0, true}, {3, 1, 2, 1, false},
                        {4, 2, 5, 4, true}, {5, 2, 4, 5, false}, {6, 0, 7, 6, true}};
    for (const Row& row : rows)
    {
        EXPECT_EQ(GetSizeFieldUnitKind(row.field), row.kind) << row.field;
        EXPECT_EQ(GetPairedSizeField(row.field), row.paired) << row.field;
        EXPECT_EQ(GetCounterpartSizeField(row.field), row.counterpart) << row.field;
        EXPECT_EQ(IsHorizontalSizeField(row.field), row.horizontal) << row.field;
    }
}

TEST(UnitsTest, LengthConversions)
{
    struct Row
    {
        int from, to;
        double value, expected;
    };
    // Values go through inches: 72 points are 1 inch, which is 6 pica. A source that is not a
    // length gives 0, and a target that is not a length leaves the value in inches, so 25.4 mm to
    // unit 8 gives 1.
    const Row rows[] = {
        {4, 3, 25.4, 1.0}, {7, 6, 72.0, 6.0}, {3, 4, 2.0, 50.8},  {5, 4, 1.0, 10.0}, {6, 7, 1.0, 12.0},
        {3, 3, 7.5, 7.5},  {4, 8, 25.4, 1.0}, {1, 4, 100.0, 0.0}, {0, 3, 50.0, 0.0},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(ConvertLengthValue(row.from, row.to, row.value), row.expected, 1e-12)
            << row.from << "->" << row.to;

    // Indexed by unit code; the codes that are not lengths, including percent (2), give 0.
    const double inches[] = {0, 0, 0, 2.0, 2.0 / 25.4, 2.0 / 2.54, 2.0 / 6, 2.0 / 72, 0, 0, 0, 0};
    for (int unit = 0; unit <= 11; ++unit)
        EXPECT_DOUBLE_EQ(LengthToInches(unit, 2.0), inches[unit]) << unit;
}

TEST(UnitsTest, PixelsToLengths)
{
    struct Row
    {
        int unit;
        double pixels, resolution, expected;
    };
    // Pixels divided by resolution give inches, which are then converted: 300 pixels at 300 are 1
    // inch or 25.4 mm. For a unit that is not a length the inches are returned as they are, as in
    // 150 / 300 = 0.5.
    const Row rows[] = {
        {3, 600, 300, 2.0},
        {4, 300, 300, 25.4},
        {5, 300, 300, 2.54},
        {6, 300, 300, 6.0},
        {7, 300, 300, 72.0},
        {1, 300, 300, 1.0},
        {8, 150, 300, 0.5},
        // a zero or negative resolution is refused instead of giving infinity
        {3, 300, 0, 0.0},
        {4, 300, -72, 0.0},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(PixelsToLengthValue(row.unit, row.pixels, row.resolution), row.expected, 1e-12)
            << row.unit;
}

TEST(UnitsTest, DensityConversions)
{
    struct Row
    {
        int from, to;
        double value, expected;
    };
    // Only a change between dpi and dpcm scales the value, by 2.54. Targets other than dpcm count
    // as dpi, and percent (10) as the source leaves the number unchanged.
    const Row rows[] = {
        {8, 9, 300, 300 / 2.54}, {9, 8, 100, 254},  {8, 8, 300, 300}, {9, 9, 118, 118},
        {11, 9, 254, 100},       {1, 8, 72, 72}, // sources outside 8-10 count as dpi
        {8, 11, 300, 300},       {8, 10, 300, 300}, {10, 9, 50, 50},  {10, 10, 50, 50},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(ConvertDensity(row.from, row.to, row.value), row.expected, 1e-9)
            << row.from << "->" << row.to;
    EXPECT_NEAR(ConvertDensity(8, 9, 300), 118.11023622, 1e-8);
}

TEST(UnitsTest, Percentages)
{
    // The whole comes first: 50 of 200 is 25 percent, and 25 percent of 200 is 50.
    EXPECT_DOUBLE_EQ(ToPercent(200, 50), 25);
    EXPECT_DOUBLE_EQ(FromPercent(200, 25), 50);
    EXPECT_DOUBLE_EQ(ToPercent(0, 50), 0) << "no percentage of nothing";
    EXPECT_DOUBLE_EQ(FromPercent(0, 25), 0);
}

TEST(UnitsTest, ImageBytes)
{
    struct Row
    {
        int64_t width, height;
        int bits;
        bool alpha;
        uint64_t expected;
    };
    // The bits of the whole image are added up before rounding, with no padding per row: 7 x 3 x 4
    // = 84 bits are 10.5 bytes and give 11, while 3 bits give 0. Zero or negative sizes give 0.
    const Row rows[] = {
        {100, 100, 24, false, 30000}, {3, 1, 1, false, 0},
        {5, 1, 1, false, 1}, // rounded to the nearest byte
        {4, 1, 1, false, 1},          {7, 3, 4, false, 11},
        {10, 10, 32, true, 400},      {65500, 65500, 64, true, 34322000000ull}, // beyond 32 bits
        {0, 100, 32, false, 0},       {-5, 100, 32, false, 0},
    };
    for (const Row& row : rows)
    {
        const PixelFormat format = PixelFormat::FromBitsPerPixel(row.bits, row.alpha);
        // Makes sure the format really has the depth the row asks for, so that a wrong byte count
        // can only come from the calculation.
        ASSERT_EQ(format.GetBitsPerPixel(), row.bits);
        EXPECT_EQ(ComputeImageBytes(row.width, row.height, format), row.expected)
            << row.width << "x" << row.height;
    }
    EXPECT_EQ(ComputeImageBytes(10, 10, PixelFormat()), 0u) << "no layout";
}

TEST(UnitsTest, FittingIntoABox)
{
    struct Row
    {
        int w, h, boxW, boxH;
        bool onlyShrink;
        int expectW, expectH;
    };
    // The smaller of the two ratios decides: 4000x3000 into 1000x1000 scales by 0.25 to 1000x750.
    // The integer version rounds to nearest, so 3x2 into 100x100 gives 66.67, hence 67. With
    // onlyShrink a size that already fits is left alone instead of being enlarged.
    const Row rows[] = {
        {4000, 3000, 1000, 1000, false, 1000, 750},
        {3000, 4000, 1000, 1000, false, 750, 1000},
        {800, 600, 1000, 1000, true, 800, 600},
        {800, 600, 1000, 1000, false, 1000, 750},
        {3, 2, 100, 100, false, 100, 67},
        {60000, 60000, 50000, 40000, false, 40000, 40000}, // products beyond 2^31
        {0, 600, 1000, 1000, false, 0, 600},               // no size: unchanged, no division by zero
        {800, 0, 1000, 1000, false, 800, 0},
    };
    for (const Row& row : rows)
    {
        int w = row.w, h = row.h;
        FitSizeInto(w, h, row.boxW, row.boxH, row.onlyShrink);
        EXPECT_EQ(w, row.expectW) << row.w << "x" << row.h;
        EXPECT_EQ(h, row.expectH) << row.w << "x" << row.h;
    }
    // The floating-point version keeps the fraction that the integer one rounds away.
    double w = 3, h = 2;
    FitSizeIntoD(w, h, 100, 100, false);
    EXPECT_DOUBLE_EQ(w, 100);
    EXPECT_DOUBLE_EQ(h, 200.0 / 3);
    // A zero side leaves both values as they were, as in the integer version.
    w = 0, h = 2;
    FitSizeIntoD(w, h, 100, 100, false);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 2);
}
