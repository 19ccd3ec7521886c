// Size and resolution values typed as text, unit words and mixed fractions.
#include "SizeTestSupport.h"

#include "common/SizeValue.h"
#include "support/ScopedLocale.h"

namespace
{

constexpr int kNoUnit = -1; // the unit out stays as it was

struct ValueCase
{
    const char* text;
    int context;
    int flags;
    double value; // 0 with unit kNoUnit: the text is refused
    int unit;
};

// Both outputs start with marker values, so the checks can tell what was written: a refused text
// sets the value to 0 but leaves the unit alone.
void ExpectParses(const ValueCase& c)
{
    double value = -1;
    int unit = kNoUnit;
    const int result = ParseSizeValue(wxString::FromUTF8(c.text), value, unit, c.context, c.flags);
    // The helper is called in loops, so a failure has to name its text and context.
    SCOPED_TRACE(std::string("\"") + c.text + "\" in context " + std::to_string(c.context));
    if (c.unit == kNoUnit)
    {
        EXPECT_EQ(result, kSizeValueInvalid);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(unit, kNoUnit);
        return;
    }
    EXPECT_EQ(result, 0);
    EXPECT_DOUBLE_EQ(value, c.value);
    EXPECT_EQ(unit, c.unit);
}

TEST_F(SizePresetTest, ValuesWithUnitWordsInEveryContext)
{
    // A bare number takes the default unit of its context: pixels, inches or dpi. A percent sign
    // likewise becomes the percentage of that context. A unit that does not suit the context gives
    // way to the default without converting the number, so "118 cm" as a resolution is 118 dpi.
    // The zero flag admits 0 but neither negative numbers nor an empty text.
    const ValueCase cases[] = {
        {"150%", kPixelSizeContext, 0, 150, kUnitPixelPercent},
        {"150 %", kPrintSizeContext, 0, 150, kUnitPrintPercent},
        {"150%", kResolutionContext, 0, 150, kUnitResolutionPercent},
        {"150%", kPrintPercentContext, 0, 150, kUnitPrintPercent},
        {"150 pr%", kPixelSizeContext, 0, 150, kUnitPrintPercent},
        {"12.5cm", kPixelSizeContext, 0, 12.5, kUnitCentimetre},
        {"  12.5 CM ", kPrintSizeContext, 0, 12.5, kUnitCentimetre},
        {"1500", kPixelSizeContext, 0, 1500, kUnitPixels},
        {"1500 px", kPixelSizeContext, 0, 1500, kUnitPixels}, // "px" is no spelling: pixels all the same
        {"10", kPrintSizeContext, 0, 10, kUnitInch},
        {"10 mil", kPrintSizeContext, 0, 10, kUnitMillimetre},
        {"2 pic", kPrintSizeContext, 0, 2, kUnitPica},
        {"2 pi", kPrintSizeContext, 0, 2, kUnitInch}, // "pi" is pixels, which print as inches
        {"72 point", kPrintSizeContext, 0, 72, kUnitPoint},
        {"72pt", kPixelSizeContext, 0, 72, kUnitPixels},
        {"300", kResolutionContext, 0, 300, kUnitDpi},
        {"300 dpi", kResolutionContext, 0, 300, kUnitDpi},
        {"118 dpcm", kResolutionContext, 0, 118, kUnitDpcm},
        {"118 cm", kResolutionContext, 0, 118, kUnitDpi},
        {"0", kPixelSizeContext, 0, 0, kNoUnit},
        {"0", kPixelSizeContext, kSizeValueAllowZero, 0, kUnitPixels},
        {"-5", kPixelSizeContext, kSizeValueAllowZero, 0, kNoUnit},
        {"-5 cm", kPrintSizeContext, 0, 0, kNoUnit},
        {"cm", kPrintSizeContext, 0, 0, kNoUnit},
        {"", kPixelSizeContext, kSizeValueAllowZero, 0, kNoUnit},
        {"%", kPixelSizeContext, kSizeValueAllowPresets, 0, kNoUnit},
        {"12,5 cm", kPrintSizeContext, 0, 0, kNoUnit}, // a comma only where the locale writes one
    };
    for (const ValueCase& c : cases)
        ExpectParses(c);
    // ParseResolutionValue takes no context, and its percent sign stands for a resolution
    // percentage.
    double value = 0;
    int unit = kNoUnit;
    EXPECT_EQ(ParseResolutionValue("50%", value, unit, 0), 0);
    EXPECT_EQ(value, 50);
    EXPECT_EQ(unit, kUnitResolutionPercent);
}

TEST_F(SizePresetTest, CommaDecimalsWhereTheLocaleWritesThem)
{
    // Under this locale the comma is read as well as the point; the test above expects the same
    // "12,5 cm" to be refused.
    amtest::ScopedLocale comma("de_DE.UTF-8");
    if (!comma.Ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    ExpectParses({"12,5 cm", kPrintSizeContext, 0, 12.5, kUnitCentimetre});
    ExpectParses({"12.5 cm", kPrintSizeContext, 0, 12.5, kUnitCentimetre});
}

TEST_F(SizePresetTest, PresetNamesKeepTheirUnitInEveryLanguage)
{
    // The value is the preset's width, 210 for A4, and its own unit wins over the context. The
    // exception is pixels in the print context: they turn into inches with the number unchanged,
    // so Full HD gives 1920 inches.
    const ValueCase cases[] = {
        {"a4", kPrintSizeContext, kSizeValueAllowPresets, 210, kUnitMillimetre},
        {"a4", kPixelSizeContext, kSizeValueAllowPresets, 210, kUnitMillimetre},
        {"US Letter", kPrintSizeContext, kSizeValueAllowPresets, 8.5, kUnitInch},
        {"fullhd", kPixelSizeContext, kSizeValueAllowPresets, 1920, kUnitPixels},
        {"fullhd", kPrintSizeContext, kSizeValueAllowPresets, 1920, kUnitInch},
        {"#10", kPrintSizeContext, kSizeValueAllowPresets, 4.125, kUnitInch},
        // A group row names no size.
        {"4k", kPixelSizeContext, kSizeValueAllowPresets, 0, kNoUnit},
    };
    BuildSizePresets(nullptr, 0);
    for (const ValueCase& c : cases)
        ExpectParses(c);
    // The preset is stored with the pixel percentage, which the print context turns into the print
    // percentage.
    ExpectParses({"Original Size", kPixelSizeContext, kSizeValueAllowPresets, 100, kUnitPixelPercent});
    ExpectParses({"Original Size", kPrintSizeContext, kSizeValueAllowPresets, 100, kUnitPrintPercent});

    // The same cases run again on the German table, so neither these names nor their units may
    // depend on the interface language.
    UseGerman();
    for (const ValueCase& c : cases)
        ExpectParses(c);
    ExpectParses({"Originalgröße", kPixelSizeContext, kSizeValueAllowPresets, 100, kUnitPixelPercent});
    // "original" begins the German name just as it does the English one, so the prefix search
    // still finds the preset.
    ExpectParses({"original", kPrintSizeContext, kSizeValueAllowPresets, 100, kUnitPrintPercent});
}

TEST_F(SizePresetTest, UnitWordsByFirstMatchingSpelling)
{
    // The result tells whether the word was recognised, not whether a unit was set. "zoll" returns
    // false and still yields pixels, and so does "pixels", which is no listed spelling. An empty
    // word counts as a match for the default. "inch" is recognised for a resolution but comes out
    // as dpi.
    const struct
    {
        const char* word;
        int context;
        int unit;
        bool matched;
    } cases[] = {
        {"", kPixelSizeContext, kUnitPixels, true},
        {"p", kPixelSizeContext, kUnitPixels, true},
        {"pixels", kPixelSizeContext, kUnitPixels, false},
        {"pr", kPixelSizeContext, kUnitPrintPercent, true},
        {"Percentage", kPixelSizeContext, kUnitPixelPercent, true},
        {"mil", kPixelSizeContext, kUnitMillimetre, true},
        {"milimeter", kPixelSizeContext, kUnitMillimetre, true},
        {"pic", kPixelSizeContext, kUnitPica, true},
        {"po", kPixelSizeContext, kUnitPoint, true},
        {"d", kPixelSizeContext, kUnitDpi, true},
        {"dotspercm", kPixelSizeContext, kUnitDpcm, true},
        {"zoll", kPixelSizeContext, kUnitPixels, false},
        {"", kPrintSizeContext, kUnitInch, true},
        {"%", kPrintSizeContext, kUnitPrintPercent, true},
        {"dpi", kPrintSizeContext, kUnitDpi, true},
        {"inch", kResolutionContext, kUnitDpi, true},
        {"print%", kResolutionContext, kUnitResolutionPercent, true},
        {"dpcm", kResolutionContext, kUnitDpcm, true},
        {"%", kPrintPercentContext, kUnitPrintPercent, true},
        {"cm", kPrintPercentContext, kUnitCentimetre, true},
    };
    for (const auto& c : cases)
    {
        // Starts at no unit, which shows that ParseUnitName writes one even when it returns false.
        int unit = kNoUnit;
        EXPECT_EQ(ParseUnitName(c.word, unit, c.context), c.matched) << c.word;
        EXPECT_EQ(unit, c.unit) << c.word << " in context " << c.context;
    }
}

TEST_F(SizePresetTest, MixedFractions)
{
    // Halves, thirds, quarters and eighths become fractions, with a leading 0 below one: 0.5 is "0
    // 1/2". Other values stay decimal with at most three places, so 2.3 is kept and 1.2345 rounds
    // to 1.235. A negative value stays decimal too, even at -1.5.
    const struct
    {
        double value;
        const char* text;
    } cases[] = {{8.5, "8 1/2"},  {2.875, "2 7/8"}, {4.125, "4 1/8"}, {4.75, "4 3/4"},
                 {0.5, "0 1/2"},  {2.3, "2.3"},     {1920, "1920"},   {1.0 / 3, "0 1/3"},
                 {2.25, "2 1/4"}, {-1.5, "-1.5"},   {1.2345, "1.235"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatMixedFraction(c.value), c.text) << c.value;
}

} // namespace
