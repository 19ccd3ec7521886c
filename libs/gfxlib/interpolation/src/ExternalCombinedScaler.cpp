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
    // The chain that would run on the probed device is not built yet, so no
    // device serves it.
    if (g_tileSize < 0)
        g_tileSize = 0;
    return g_tileSize;
}

void SetCachedEsrganGpuTileSize(int size)
{
    IXA_LOCK_GUARD(TileSizeLock());
    g_tileSize = size < 0 ? 0 : size;
}
