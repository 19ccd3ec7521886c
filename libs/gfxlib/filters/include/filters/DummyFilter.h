// Pass-through of the input shifted by an offset: the output at (x, y) is
// the input at (x + Xoffset, y + Yoffset), in the output's pixel format.
#pragma once

#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

inline constexpr char kDummyFilterDescriptor[] =
    GFX_DESC_RECORD("id", "0xA004") GFX_DESC_RECORD("name", "Dummy")
        GFX_DESC_RECORD("params", "int Xoffset; min=-2147483647; max=2147483647; def=0;int Yoffset; "
                                  "min=-2147483647; max=2147483647; def=0;");

class DummyFilter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    // Moves the input area by the offset.
    void AdjustSourceRect(IntRect& rect, int input) override;
    // Asks the input in the output's pixel format.
    void Begin() override;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;

private:
    int m_xOffset = 0;
    int m_yOffset = 0;
    WorkLine m_line;
};

// A new filter of this kind for host and part.
GfxFilter* CreateDummyFilter(GfxFilterHost* host, int part);
