// Factory of the CacheFilter filter kind; its engine comes in a later build step.
#include "korvel/CacheFilter.h"

#include "gfxlib/UnbuiltGfxFilter.h"

GfxFilter* CreateCacheFilter(GfxFilterHost* host, int part)
{
    return CreateUnbuiltGfxFilter(host, part);
}
