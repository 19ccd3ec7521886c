// Factory of the ReduceJpegArtifacts filter kind; its engine comes in a later build step.
#include "gfxlib/ReduceJpegArtifacts.h"

#include "gfxlib/UnbuiltGfxFilter.h"

GfxFilter* CreateReduceJpegArtifacts(GfxFilterHost* host, int part)
{
    return CreateUnbuiltGfxFilter(host, part);
}
