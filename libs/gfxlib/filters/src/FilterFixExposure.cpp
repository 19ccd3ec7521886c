// The exposure-correction graph.
#include "filters/FilterFixExposure.h"

#include "filters/DummyFilter.h"
#include "filters/ExposureFilters.h"
#include "gfxlib/FilterFactory.h"
#include "gfxlib/FilterLines.h"
#include "filters/GaussBlur.h"
#include "gfxlib/GfxFilterHost.h"

#include <algorithm>
#include <cmath>

namespace {

// Carries one parameter from the outer filter to a sub-filter under the same name, so both have to
// use that name.
void Copy(GfxFilterHost* from, GfxFilter* to, const char* name)
{
    FilterParams& params = to->GetHost()->GetParams();
    params.SetDouble(params.FindParam(name), ParamDouble(from, name));
}

} // namespace

// Only creates the five sub-filters; their wiring and parameters are set in ConfigureGraph.
void FilterFixExposure::Init()
{
    m_dummy = AddSubFilter(kDummyFilterDescriptor, &CreateDummyFilter, 1.0f);
    m_brightness = AddSubFilter(kTav_ExtractBrightnessFilterDescriptor, &CreateTav_ExtractBrightnessFilter, 1.0f);
    m_blur = AddSubFilter(kTav_GaussBlurDescriptor, &CreateTav_GaussBlur, 1.0f);
    m_curve = AddSubFilter(kTav_FixExposureCurveDescriptor, &CreateTav_FixExposureCurve, 1.0f);
    m_overlay = AddSubFilter(kTav_BrightnessOverlayFilterDescriptor, &CreateTav_BrightnessOverlayFilter, 1.0f);
}

// The dummy filter feeds two branches. One goes through brightness, blur and curve and reaches the
// overlay as input 1; the other brings the picture itself to input 0. With brighten and darken
// set, the curve gives dark areas values above one half and light areas values below it.
void FilterFixExposure::ConfigureGraph()
{
    // Old connections go first, because the whole graph is wired again on each call.
    ClearConnections();
    ConnectInput(0, m_dummy, 0);
    Connect(m_dummy, m_brightness, 0);
    Connect(m_brightness, m_blur, 0);
    Connect(m_blur, m_curve, 0);
    Connect(m_curve, m_overlay, 1);
    Connect(m_dummy, m_overlay, 0);
    Connect(m_overlay, this, 0);
    Copy(m_host, m_blur, "Radius");
    Copy(m_host, m_curve, "Brighten");
    Copy(m_host, m_curve, "Darken");
}

void FilterFixExposure::AdjustSourceRect(IntRect& rect, int)
{
    // Grows the source by the radius rounded up: 2.3 gives 3 pixels per side, so 6 more in width
    // and height. The lower limit of 0.1 keeps at least one pixel.
    const int reach = static_cast<int>(std::ceil(std::max(ParamDouble(m_host, "Radius"), 0.1)));
    rect.x -= reach;
    rect.y -= reach;
    rect.width += 2 * reach;
    rect.height += 2 * reach;
}

GfxFilter* CreateFilterFixExposure(GfxFilterHost* host, int part)
{
    return CreateInitialised<FilterFixExposure>(host, part);
}
