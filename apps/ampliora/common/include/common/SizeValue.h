// One size or resolution value as the user types it: a number with an
// optional unit word or percent sign ("1500 px", "12,5 cm", "150%", "300
// dpi"), or a preset name ("a4"), in the size fields and the size options of
// command lines and batch files.
#pragma once

#include <wx/string.h>

// What a parsed value stands for; it decides the unit of a bare number or
// percentage.
enum SizeValueContext : int
{
    kPixelSizeContext = 0, // percentages are of the pixel size
    kPrintSizeContext = 1, // percentages are of the print size, bare numbers inches
    kResolutionContext = 2,
    kPrintPercentContext = 3, // pixel size, percentages of the print size
};

// ParseSizeValue flags.
constexpr int kSizeValueAllowZero = 1;
constexpr int kSizeValueAllowPresets = 2;

// Result of a text that holds no valid value.
constexpr int kSizeValueInvalid = -65535;

// Reads text into value and unit: 0, or kSizeValueInvalid (value 0, unit
// unchanged) for an empty text, a negative number, zero without
// kSizeValueAllowZero, or anything that is no number. Numbers are read in the
// C form first, then in the current locale's. With kSizeValueAllowPresets a
// preset name gives the preset's width in the preset's own unit (mapped for
// the context), in every interface language.
int ParseSizeValue(const wxString& text, double& value, int& unit, int context, int flags);
// ParseSizeValue in the resolution context.
int ParseResolutionValue(const wxString& text, double& value, int& unit, int flags);

// The unit a word names in a context: the first accepted spelling that the
// word begins ("mil" is millimetres, "pi" pixels, "pic" pica, an empty word
// pixels), then mapped for the context (a percentage is of the print size in
// the print contexts and a resolution percentage in the resolution context; a
// bare length is inches in print sizes, any non-resolution unit dpi for
// resolutions). A word no spelling fits gives pixels mapped the same way.
// True when a spelling matched.
bool ParseUnitName(const wxString& word, int& unit, int context);
// A unit mapped for a context as ParseUnitName maps a spelled one.
int MapUnitToContext(int unit, int context);

// A value with a fractional part of n/d (d 2 to 9) as "8 1/2"; otherwise the
// number with at most three decimals in the locale's form.
wxString FormatMixedFraction(double value);
