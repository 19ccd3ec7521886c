// Factory of the QvxView2WithUsmDetail filter kind; its engine comes in a later build step.
#include "interpolation/QvxView2WithUsmDetail.h"

#include "gfxlib/UnbuiltGfxFilter.h"

GfxFilter* CreateQvxView2WithUsmDetail(GfxFilterHost* host, int part)
{
    return CreateUnbuiltGfxFilter(host, part);
}
