// Factory of the ExternalCombinedScaler filter kind; its engine comes in a later build step.
#include "interpolation/ExternalCombinedScaler.h"

#include "gfxlib/UnbuiltGfxFilter.h"

GfxFilter* CreateExternalCombinedScaler(GfxFilterHost* host, int part)
{
    return CreateUnbuiltGfxFilter(host, part);
}

int GetCachedEsrganGpuTileSize()
{
    // This build has no GPU tile runner, so no GPU can serve the AI chain.
    return 0;
}
