// Factory of the ExternalCombinedScaler filter kind; its engine comes in a later build step.
#include "interpolation/ExternalCombinedScaler.h"

#include "gfxlib/UnbuiltGfxFilter.h"
#include "tessary/IxaThreadLock.h"

GfxFilter* CreateExternalCombinedScaler(GfxFilterHost* host, int part)
{
    return CreateUnbuiltGfxFilter(host, part);
}

namespace
{

// The cached tile size, -1 until probed, under its own lock.
IxaThreadLock& TileSizeLock()
{
    static IxaThreadLock lock{"EsrganGpuTileSize"};
    return lock;
}
int g_tileSize = -1;

} // namespace

int GetCachedEsrganGpuTileSize()
{
    IXA_LOCK_GUARD(TileSizeLock());
    // This build has no GPU tile runner to probe, so no GPU serves the chain.
    if (g_tileSize < 0)
        g_tileSize = 0;
    return g_tileSize;
}

void SetCachedEsrganGpuTileSize(int size)
{
    IXA_LOCK_GUARD(TileSizeLock());
    g_tileSize = size < 0 ? 0 : size;
}
