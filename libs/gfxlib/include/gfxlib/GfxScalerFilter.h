// The scaler rectangle parameters every scaling filter carries: the source
// rectangle "sourceX", "sourceY", "sourceWidth", "sourceHeight" (doubles)
// and the destination rectangle "destX", "destY", "destWidth", "destHeight"
// (ints in most scalers). Helpers write them and map a destination
// rectangle back to the source. A parameter a descriptor lacks reads as 0
// and is skipped when written.
#pragma once

#include "gfxlib/GfxFilter.h"

#include "tessary/Geometry.h"

class FilterParams;

// The eight scaler values of a parameter set.
struct ScalerRects
{
    double sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    int destX = 0, destY = 0, destWidth = 0, destHeight = 0;

    // Reads them (destination values as ints, without scaling).
    static ScalerRects Read(const FilterParams& params);
    // False when the destination has no size to scale to.
    bool HasScale() const { return destWidth != 0 && destHeight != 0; }
};

// Writes the destination (ints) and the source (doubles) rectangles.
void SetScalerParams(FilterParams& params, int destX, int destY, int destWidth, int destHeight,
                     double sourceX, double sourceY, double sourceWidth, double sourceHeight);
void SetScalerParamsFromRects(FilterParams& params, const DoubleRect& source, const IntRect& destination);
// Widens the destination to whole pixels and moves and widens the source in
// proportion; a destination without size is written as it is enclosed, with
// the source unchanged.
void SetScalerParamsRounded(FilterParams& params, const DoubleRect& source, const DoubleRect& destination);

// The base of the scaling filters that read the scaler parameters.
class GfxScalerFilter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    // The source area the destination rectangle rect maps from, by filter's
    // scaler parameters; (0, 0, 0, 0) when the destination has no size.
    static DoubleRect MapDestToSource(const GfxFilter* filter, const IntRect& rect);
};

// Truncates toward zero into the int range (NaN gives 0): scaled
// coordinates of absurd parameters must not overflow.
int TruncateCoordinate(double value);
