// Factories of the NeuralEnlarge and NeuralEnlargeService filter kinds; their engines come in a later build
// step.
#include "interpolation/NeuralEnlarge.h"

#include "gfxlib/UnbuiltGfxFilter.h"

GfxFilter* CreateNeuralEnlarge(GfxFilterHost* host, int part)
{
    return CreateUnbuiltGfxFilter(host, part);
}

GfxFilter* CreateNeuralEnlargeService(GfxFilterHost* host, int part)
{
    return CreateUnbuiltGfxFilter(host, part);
}
