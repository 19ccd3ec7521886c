// The body of the filter factories: a new filter for a host and part,
// initialised (combined filters create their sub-filters in Init).
#pragma once

#include "gfxlib/GfxFilter.h"

template <typename T> GfxFilter* CreateInitialised(GfxFilterHost* host, int part)
{
    GfxFilter* filter = new T(host, part);
    filter->Init();
    return filter;
}
