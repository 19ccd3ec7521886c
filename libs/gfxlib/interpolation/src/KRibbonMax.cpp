// Factories of the KRibbonMax and DownSampler filter kinds; their engines come in a later build step.
#include "interpolation/KRibbonMax.h"

#include "gfxlib/UnbuiltGfxFilter.h"

GfxFilter* CreateKRibbonMax(GfxFilterHost* host, int part)
{
    return CreateUnbuiltGfxFilter(host, part);
}

GfxFilter* CreateDownSampler(GfxFilterHost* host, int part)
{
    return CreateUnbuiltGfxFilter(host, part);
}
