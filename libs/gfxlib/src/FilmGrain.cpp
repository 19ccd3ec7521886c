// Factory of the FilmGrain filter kind; its engine comes in a later build step.
#include "gfxlib/FilmGrain.h"

#include "gfxlib/UnbuiltGfxFilter.h"

GfxFilter* CreateFilmGrain(GfxFilterHost* host, int part)
{
    return CreateUnbuiltGfxFilter(host, part);
}
