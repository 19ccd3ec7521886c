// The scaler rectangle parameters: reading, writing and mapping back.
#include "gfxlib/GfxScalerFilter.h"

#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilterHost.h"

#include <climits>
#include <cmath>

namespace
{

double Double(const FilterParams& p, const char* name)
{
    return p.GetDouble(p.FindParam(name));
}

int Int(const FilterParams& p, const char* name)
{
    return p.GetInt(p.FindParam(name));
}

} // namespace

ScalerRects ScalerRects::Read(const FilterParams& p)
{
    ScalerRects r;
    r.sourceX = Double(p, "sourceX");
    r.sourceY = Double(p, "sourceY");
    r.sourceWidth = Double(p, "sourceWidth");
    r.sourceHeight = Double(p, "sourceHeight");
    r.destX = Int(p, "destX");
    r.destY = Int(p, "destY");
    r.destWidth = Int(p, "destWidth");
    r.destHeight = Int(p, "destHeight");
    return r;
}

int TruncateCoordinate(double value)
{
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    return t <= INT_MIN ? INT_MIN : t >= INT_MAX ? INT_MAX : static_cast<int>(t);
}

void SetScalerParams(FilterParams& p, int destX, int destY, int destWidth, int destHeight, double sourceX,
                     double sourceY, double sourceWidth, double sourceHeight)
{
    // A missing parameter gives index -1, which the setters ignore.
    p.SetDouble(p.FindParam("sourceX"), sourceX);
    p.SetDouble(p.FindParam("sourceY"), sourceY);
    p.SetDouble(p.FindParam("sourceWidth"), sourceWidth);
    p.SetDouble(p.FindParam("sourceHeight"), sourceHeight);
    p.SetInt(p.FindParam("destX"), destX);
    p.SetInt(p.FindParam("destY"), destY);
    p.SetInt(p.FindParam("destWidth"), destWidth);
    p.SetInt(p.FindParam("destHeight"), destHeight);
}

void SetScalerParamsFromRects(FilterParams& p, const DoubleRect& source, const IntRect& destination)
{
    SetScalerParams(p, destination.x, destination.y, destination.width, destination.height, source.x,
                    source.y, source.width, source.height);
}

void SetScalerParamsRounded(FilterParams& p, const DoubleRect& source, const DoubleRect& destination)
{
    const IntRect whole(destination);
    if (destination.width == 0 || destination.height == 0)
    {
        SetScalerParamsFromRects(p, source, whole);
        return;
    }
    const double rx = source.width / destination.width;
    const double ry = source.height / destination.height;
    SetScalerParams(p, whole.x, whole.y, whole.width, whole.height, (whole.x - destination.x) * rx + source.x,
                    (whole.y - destination.y) * ry + source.y, whole.width * rx, whole.height * ry);
}

DoubleRect GfxScalerFilter::MapDestToSource(const GfxFilter* filter, const IntRect& rect)
{
    const GfxFilterHost* host = filter ? filter->GetHost() : nullptr;
    if (!host)
        return DoubleRect(0, 0, 0, 0);
    const ScalerRects s = ScalerRects::Read(host->GetParams());
    if (!s.HasScale())
        return DoubleRect(0, 0, 0, 0);
    const double rx = s.sourceWidth / s.destWidth, ry = s.sourceHeight / s.destHeight;
    return DoubleRect(s.sourceX + rx * (rect.x - s.destX), s.sourceY + ry * (rect.y - s.destY),
                      rx * rect.width, ry * rect.height);
}
