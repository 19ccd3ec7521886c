// Factory of the SimpleScaler filter kind; its engine comes in a later build step.
#include "gfxlib/SimpleScaler.h"

#include "gfxlib/UnbuiltGfxFilter.h"

GfxFilter* CreateSimpleScaler(GfxFilterHost* host, int part)
{
    return CreateUnbuiltGfxFilter(host, part);
}
