// Factory of the DummyFilter filter kind; its engine comes in a later build step.
#include "gfxlib/DummyFilter.h"

#include "gfxlib/UnbuiltGfxFilter.h"

GfxFilter* CreateDummyFilter(GfxFilterHost* host, int part)
{
    return CreateUnbuiltGfxFilter(host, part);
}
