// The requested output size of a document: six values (width, height, print
// width, print height, horizontal and vertical resolution; below 0 unset)
// with their unit codes (kUnitNone unset) and a size mode; the output size
// rule that turns them and a source into a definite output; and their text
// form, the size options of the per-image command line.
#pragma once

#include "tessary/Geometry.h"
#include "wxts/Units.h"

#include <wx/string.h>

#include <cstdint>
#include <utility>

namespace hv
{
class BasicImageInfo;
}

// Size modes.
enum SizeMode : int
{
    kSizeModeStretch = 0,   // both sides given (size text with a width and a height); free
    kSizeModeConstrain = 1, // set by no operation; complete like free sizes
    kSizeModeHeightFollows = 2,
    kSizeModeWidthFollows = 3,
    kSizeModeCropToAspect = 4, // free size, the crop narrowed to the output aspect
    kSizeModeFit = 5,          // the source fitted inside the width x height box
    kSizeModeFree = 6,
};

constexpr int kSizeValueCount = 6;

// One wanted output of the size rule: where it goes (null: not wanted) and
// in which unit (an invalid unit gives the default of its kind: pixels,
// inch, dpi).
struct SizeOutput
{
    double* value = nullptr;
    int unit = kUnitNone;
};

// The largest output width or height in pixels (1000000 as set at start-up).
void SetMaxOutputDimension(uint32_t pixels);
uint32_t GetMaxOutputDimension();
// An output above this many pixels on a side is too large to be saved.
constexpr uint32_t kMaxSavedDimension = 65500;

class amSizeSettings
{
public:
    amSizeSettings();
    virtual ~amSizeSettings() = default;
    amSizeSettings(const amSizeSettings&) = default;
    amSizeSettings& operator=(const amSizeSettings&) = default;

    // value[2] = v; unit[2] = u unless u is kUnitNone.
    virtual void SetPrintWidth(int unit, double value);
    // value[3] likewise.
    virtual void SetPrintHeight(int unit, double value);
    // unit[2]; the size rule reads the print unit through it.
    virtual int GetPrintUnit() const;
    virtual void SetSizeMode(int mode);

    double GetValue(int index) const { return InRange(index) ? m_value[index] : -1; }
    int GetUnit(int index) const { return InRange(index) ? m_unit[index] : kUnitNone; }
    int GetSizeMode() const { return m_mode; }
    // value >= 0 (a NaN is unset).
    bool IsSet(int index) const { return GetValue(index) >= 0; }
    bool IsAnySet() const;
    // value[index] = value; unit[index] = unit unless it is kUnitNone.
    void SetValue(int index, int unit, double value);
    void SetUnit(int index, int unit);
    // Unsets a value and its unit.
    void ClearValue(int index);
    // The first of width, height, print width, print height that is set with
    // a unit of at most 10, as (unit, value); (kUnitNone, -1) when none.
    std::pair<int, double> GetFirstSizeValue() const;
    // The same over the two resolutions.
    std::pair<int, double> GetResolutionValue() const;
    // Clears other, copies each set value with its unit (kUnitNone is not
    // copied), then the mode; nothing for a null target.
    void CopyTo(amSizeSettings* other) const;
    // All six values unset; the mode stays.
    void Clear();

    // The output size rule on a source (its size and horizontal resolution;
    // a resolution that is not above 0 counts as 96 dpi): fills each wanted
    // output. Pixel sizes are clamped to 1..GetMaxOutputDimension before the
    // print sizes are derived; a wanted width or height whose stored value is
    // in the asked unit is that stored value. A source without pixels, a
    // resolution not above 0 or a result that is no finite number (a zero
    // print size against a pixel size) is "no size": every wanted output 0
    // and the answer false.
    bool ComputeOutputSize(const hv::BasicImageInfo& source, SizeOutput width, SizeOutput height,
                           SizeOutput printWidth, SizeOutput printHeight, SizeOutput resolution) const;

    // "-w 1500pixels -h 50% -res 300dpi ": each set value in index order.
    wxString ToText() const;
    // Reads a size text; flags go to the size-value reader. A text that does
    // not parse changes nothing; a value that does not read ends the reading
    // (what follows it stays). "-res" given twice fills both resolutions.
    void FromText(const wxString& text, int flags);

    // Carried with the settings for the size panel; the rule never reads it.
    DoubleRect panelRect{0, 0, -1, -1};

protected:
    static bool InRange(int index) { return index >= 0 && index < kSizeValueCount; }

    double m_value[kSizeValueCount];
    int m_unit[kSizeValueCount];
    int m_mode = kSizeModeFree;
};
