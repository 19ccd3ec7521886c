// Size units: kinds, names and conversions.
#include "wxts/Units.h"

#include "tessary/PixelFormat.h"
#include "wxts/Translate.h"

#include <cmath>

namespace
{

// Unit kind of size fields; 4 (none) until the application sets it.
int g_sizeUnitKind = kNoUnitKind;

// Length units per inch for units 3-7.
double LengthFactor(int unit)
{
    // The inch shares the default of 1.0 with units that are not lengths, so a caller that must
    // reject those has to test IsLengthUnit itself.
    switch (unit)
    {
    case kUnitMillimetre:
        return 25.4;
    case kUnitCentimetre:
        return 2.54;
    case kUnitPica:
        return 6.0;
    case kUnitPoint:
        return 72.0;
    default:
        return 1.0;
    }
}

bool IsLengthUnit(int unit)
{
    // A range test, so the constants from inch to point must stay consecutive.
    return unit >= kUnitInch && unit <= kUnitPoint;
}

double RoundHalfUp(double value)
{
    // Halves go towards positive infinity: 2.5 gives 3, but -2.5 gives -2.
    return std::floor(value + 0.5);
}

} // namespace

int GetUnitKind(int unit)
{
    if (unit == kUnitPixelPercent || unit == kUnitPixels)
        return kPixelUnitKind;
    if (unit >= kUnitPrintPercent && unit <= kUnitPoint)
        return kPrintUnitKind;
    if (unit >= kUnitDpi && unit <= kUnitResolutionPercent)
        return kDensityUnitKind;
    return kNoUnitKind;
}

bool UnitMatchesKind(int unit, int kind)
{
    // The size kind spans both pixel and print units, so it cannot be compared with GetUnitKind,
    // which reports one of those two. It relies on the density units coming after all size units.
    if (kind == kSizeUnitKind)
        return unit >= 0 && unit < kUnitDpi;
    return GetUnitKind(unit) == kind;
}

int GetDefaultUnitForKind(int kind)
{
    switch (kind)
    {
    case kPrintUnitKind:
        return kUnitInch;
    case kDensityUnitKind:
        return kUnitDpi;
    case kSizeUnitKind:
        return kUnitPrintPercent;
    default:
        return kUnitPixels;
    }
}

int GetDefaultPixelSizeUnit()
{
    return kUnitPixels;
}

int GetDefaultPrintSizeUnit()
{
    return kUnitInch;
}

int GetDefaultDensityUnit()
{
    return kUnitDpi;
}

int GetUnitFormatClass(int unit, bool horizontal)
{
    const int kind = GetUnitKind(unit);
    // Having no kind gives 6 for both directions. Otherwise each kind owns two neighbouring
    // classes, even for horizontal and odd for vertical: kind 1 gives 2 or 3.
    if (kind == kNoUnitKind)
        return 6;
    return 2 * kind + (horizontal ? 0 : 1);
}

int GetSizeUnitKind()
{
    // Until a kind is set, size fields accept pixel and print units alike.
    return g_sizeUnitKind == kNoUnitKind ? kSizeUnitKind : g_sizeUnitKind;
}

void SetSizeUnitKind(int kind)
{
    g_sizeUnitKind = kind;
}

bool IsValidUnit(int unit)
{
    return unit >= 0 && unit <= kUnitResolutionPercent;
}

bool IsPercentUnit(int unit)
{
    return unit == kUnitPixelPercent || unit == kUnitPrintPercent || unit == kUnitResolutionPercent;
}

bool IsAbsoluteUnit(int unit)
{
    // Also true for numbers that are no unit at all; IsValidUnit tells those apart.
    return !IsPercentUnit(unit);
}

bool IsDensityUnit(int unit)
{
    return unit >= kUnitDpi && unit <= kUnitResolutionPercent;
}

int GetSizeFieldUnitKind(int field)
{
    if (field == kFieldPrintWidth || field == kFieldPrintHeight)
        return kPrintUnitKind;
    if (field == kFieldXResolution || field == kFieldYResolution)
        return kDensityUnitKind;
    return kPixelUnitKind;
}

bool IsHorizontalSizeField(int field)
{
    // The field constants alternate, horizontal on even numbers and vertical on odd ones;
    // GetPairedSizeField depends on the same numbering.
    return field % 2 == 0;
}

int GetPairedSizeField(int field)
{
    // Flipping the lowest bit swaps the two fields of a pair, 4 to 5 and 5 to 4, so applying it
    // twice returns the original field.
    return field ^ 1;
}

int GetCounterpartSizeField(int field)
{
    switch (field)
    {
    case kFieldWidth:
        return kFieldPrintWidth;
    case kFieldHeight:
        return kFieldPrintHeight;
    case kFieldPrintWidth:
        return kFieldWidth;
    case kFieldPrintHeight:
        return kFieldHeight;
    // Resolution fields have no counterpart and come back unchanged.
    default:
        return field;
    }
}

wxString MakeUnitName(int unit, bool shortForm)
{
    // Each interface text is passed to Translate as a literal, so that the
    // catalogue check finds it.
    const auto pick = [shortForm](const char* shortName, const wchar_t* longName)
    { return shortForm ? wxString(shortName) : wxString(longName); };
    // Short names are fixed English texts. The translation is looked up for them too, since the
    // arguments are evaluated before pick chooses.
    switch (unit)
    {
    case kUnitPixelPercent:
    case kUnitPrintPercent:
    case kUnitResolutionPercent:
        return pick("%", Translate(L"percent"));
    case kUnitPixels:
        return pick("pixels", Translate(L"pixels"));
    case kUnitInch:
        return pick("inch", Translate(L"inch"));
    case kUnitMillimetre:
        return pick("mm", Translate(L"mm"));
    case kUnitCentimetre:
        return pick("cm", Translate(L"cm"));
    case kUnitPica:
        return pick("pica", Translate(L"pica"));
    case kUnitPoint:
        return pick("point", Translate(L"point"));
    case kUnitDpi:
        return pick("dpi", Translate(L"pixels/inch"));
    case kUnitDpcm:
        return pick("dpcm", Translate(L"pixels/cm"));
    default:
        return wxString();
    }
}

wxString MakeUnitSuffix(int unit)
{
    // Puts the blank between number and unit into the suffix; the percent sign and the inch mark
    // go without one.
    const auto word = [](const wchar_t* translated) { return " " + wxString(translated); };
    switch (unit)
    {
    case kUnitPixelPercent:
    case kUnitPrintPercent:
    case kUnitResolutionPercent:
        return "%";
    case kUnitPixels:
        return " px";
    case kUnitInch:
        return wxString(L"\u2033"); // double prime, no blank
    case kUnitMillimetre:
        return word(Translate(L"mm"));
    case kUnitCentimetre:
        return word(Translate(L"cm"));
    case kUnitPica:
        return word(Translate(L"pica"));
    case kUnitPoint:
        return word(Translate(L"point"));
    case kUnitDpi:
        return word(Translate(L"dpi"));
    case kUnitDpcm:
        return word(Translate(L"dpcm"));
    default:
        // An unknown unit still yields a blank here, whereas MakeUnitName returns an empty string.
        return " ";
    }
}

double ToPercent(double reference, double value)
{
    // A zero reference gives 0 instead of a division by zero. A value of 50 against 200 gives 25.
    return reference == 0 ? 0.0 : value * 100.0 / reference;
}

double FromPercent(double reference, double percent)
{
    return reference * percent / 100.0;
}

double LengthToInches(int unit, double value)
{
    // Units that are not lengths give 0, which ConvertLengthValue passes on as its result.
    return IsLengthUnit(unit) ? value / LengthFactor(unit) : 0.0;
}

double PixelsToLengthValue(int unit, double pixels, double resolution)
{
    // Written as a negation so that a NaN resolution is refused along with zero and negative ones.
    if (!(resolution > 0))
        return 0.0;
    // The resolution counts pixels per inch: 300 pixels at 150 are 2 inches, or 50.8 in
    // millimetres.
    return pixels / resolution * LengthFactor(unit);
}

double ConvertLengthValue(int from, int to, double value)
{
    // Goes through inches: 2.54 cm is 1 inch, which is 25.4 mm.
    return LengthToInches(from, value) * LengthFactor(to);
}

double ConvertDensity(int from, int to, double value)
{
    // A source that is no density unit counts as dpi. 300 dpi becomes about 118.11 dpcm; equal
    // units, or a percent target, leave the value unchanged.
    const int source = IsDensityUnit(from) ? from : kUnitDpi;
    if (source == kUnitDpi && to == kUnitDpcm)
        return value / 2.54;
    if (source == kUnitDpcm && to == kUnitDpi)
        return value * 2.54;
    return value;
}

uint64_t ComputeImageBytes(int64_t width, int64_t height, const PixelFormat& format)
{
    const int bitsPerPixel = format.GetBitsPerPixel();
    if (width <= 0 || height <= 0 || bitsPerPixel <= 0)
        return 0;
    // Multiplied as doubles, so large sides cannot overflow an integer. Rounding is applied once
    // to the total, without row padding: 3 by 3 pixels at 1 bit are 1.125 bytes and give 1.
    const double bytes = static_cast<double>(width) * static_cast<double>(height) * bitsPerPixel / 8.0;
    return static_cast<uint64_t>(RoundHalfUp(bytes));
}

namespace
{

// The one fitting rule for both forms; round turns each computed side into T
// (computed in doubles, as products of 32-bit sizes do not fit 32 bits).
template <class T, class Round>
void FitInto(T& width, T& height, T boxWidth, T boxHeight, bool onlyShrink, Round round)
{
    // Keeps zero out of the divisions below; the negated form also stops NaN. The size is then
    // left as it was.
    if (!(width > 0) || !(height > 0))
        return;
    if (onlyShrink && width <= boxWidth && height <= boxHeight)
        return;
    // Tries the full box width first. For 4000 x 3000 in a box of 800 x 500 the height would be
    // 600, too tall, so the height becomes 500 and the width 666.67, or 667 in the integer form.
    // The height is rounded before the comparison, so 1000 x 667 in 300 x 200 gives 200.1, rounds
    // to 200 and fits.
    const double fittedHeight = round(double(boxWidth) * double(height) / double(width));
    if (boxHeight < fittedHeight)
    {
        width = static_cast<T>(round(double(boxHeight) * double(width) / double(height)));
        height = boxHeight;
    }
    else
    {
        width = boxWidth;
        height = static_cast<T>(fittedHeight);
    }
}

} // namespace

void FitSizeIntoD(double& width, double& height, double boxWidth, double boxHeight, bool onlyShrink)
{
    FitInto(width, height, boxWidth, boxHeight, onlyShrink, [](double v) { return v; });
}

void FitSizeInto(int& width, int& height, int boxWidth, int boxHeight, bool onlyShrink)
{
    FitInto(width, height, boxWidth, boxHeight, onlyShrink, RoundHalfUp);
}
