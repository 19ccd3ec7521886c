// Stand-in filter for a registered kind whose engine is not part of this
// build yet. The kind keeps its real descriptor, so hosts get its inputs and
// parameters, but every run fails with "<name> (0x<id>) is not built yet"
// before any line is written: no made-up pixels.
#pragma once

#include "gfxlib/GfxFilter.h"

class UnbuiltGfxFilter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    // Fails the run.
    void Begin() override;
    // Writes nothing.
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;
};

// Factory of UnbuiltGfxFilter.
GfxFilter* CreateUnbuiltGfxFilter(GfxFilterHost* host, int part);
