// Size units: codes, kinds, defaults, display names and the conversions
// between pixels, lengths, percentages and resolutions.
#pragma once

#include <wx/string.h>

#include <cstdint>

class PixelFormat;

// Unit codes (stored as ints in settings and documents).
enum SizeUnit : int
{
    kUnitPixelPercent = 0, // percent of the pixel size
    kUnitPixels = 1,
    kUnitPrintPercent = 2, // percent of the print size
    kUnitInch = 3,
    kUnitMillimetre = 4,
    kUnitCentimetre = 5,
    kUnitPica = 6,
    kUnitPoint = 7,
    kUnitDpi = 8,  // dots per inch
    kUnitDpcm = 9, // dots per centimetre
    kUnitResolutionPercent = 10,
    kUnitNone = 11,
};

// Unit kinds.
enum UnitKind : int
{
    kPixelUnitKind = 0,   // units 0-1
    kPrintUnitKind = 1,   // units 2-7
    kDensityUnitKind = 2, // units 8-10
    kSizeUnitKind = 3,    // any of 0-7
    kNoUnitKind = 4,
};

// Size fields: the six values of a requested size.
enum SizeField : int
{
    kFieldWidth = 0,
    kFieldHeight = 1,
    kFieldPrintWidth = 2,
    kFieldPrintHeight = 3,
    kFieldXResolution = 4,
    kFieldYResolution = 5,
};

// 0 for units 0-1, 1 for 2-7, 2 for 8-10, 4 for anything else.
int GetUnitKind(int unit);
// Kind 3 accepts every unit below 8; units 0-1 match kind 0 only; any other
// unit matches its own kind.
bool UnitMatchesKind(int unit, int kind);
// 0 -> pixels, 1 -> inch, 2 -> dpi, 3 -> print percent; other kinds count as 0.
int GetDefaultUnitForKind(int kind);
int GetDefaultPixelSizeUnit();
int GetDefaultPrintSizeUnit();
int GetDefaultDensityUnit();
// The size field a unit and direction stand for: 0/1 pixel units, 2/3 units
// 2-7, 4/5 units 8-10 (the even number when horizontal); 6 for other units.
int GetUnitFormatClass(int unit, bool horizontal);

// The process-wide unit kind of size fields, set by the application at
// start-up; reported as 3 until then.
int GetSizeUnitKind();
void SetSizeUnitKind(int kind);

bool IsValidUnit(int unit);    // 0-10
bool IsPercentUnit(int unit);  // 0, 2, 10
bool IsAbsoluteUnit(int unit); // not a percent unit
bool IsDensityUnit(int unit);  // 8-10

int GetSizeFieldUnitKind(int field); // 0-1 -> 0, 2-3 -> 1, 4-5 -> 2, else 0
bool IsHorizontalSizeField(int field);
int GetPairedSizeField(int field);      // the other field of the pair
int GetCounterpartSizeField(int field); // 0 <-> 2, 1 <-> 3, 4 and 5 unchanged

// The unit's name: the long form translated ("pixels/inch"), the short form
// as is ("dpi"); empty for an unknown unit.
wxString MakeUnitName(int unit, bool shortForm);
// The text shown right after a value: "%", " px", the double prime for inch,
// a blank and the translated short name for 4-9, a blank otherwise.
wxString MakeUnitSuffix(int unit);

// value as a percentage of reference, and back; 0 when the reference is 0.
double ToPercent(double reference, double value);
double FromPercent(double reference, double percent);
// A length in units 3-7 in inches; 0 for other units.
double LengthToInches(int unit, double value);
// pixels at a resolution (dpi) as a length in the unit (inches for units
// outside 4-7); 0 when the resolution is not positive.
double PixelsToLengthValue(int unit, double pixels, double resolution);
// A length from one unit to another (inches for targets outside 4-7).
double ConvertLengthValue(int from, int to, double value);
// A resolution between dpi and dpcm; a source outside 8-10 counts as dpi.
// The value is unchanged when source and target agree, and when either is a
// percentage (no factor relates a percentage to an absolute resolution) or
// the target is no resolution unit.
double ConvertDensity(int from, int to, double value);
// The uncompressed size in bytes of an image in the pixel format, rounded to
// the nearest byte; 0 for sizes that are not positive.
uint64_t ComputeImageBytes(int64_t width, int64_t height, const PixelFormat& format);
// Fits a size into a box keeping its aspect ratio, rounding to the nearest
// pixel; with onlyShrink a size already inside the box is kept. A size
// without area is left unchanged.
void FitSizeInto(int& width, int& height, int boxWidth, int boxHeight, bool onlyShrink);
// The same without rounding.
void FitSizeIntoD(double& width, double& height, double boxWidth, double boxHeight, bool onlyShrink);
