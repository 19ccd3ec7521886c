// A constant colour, without input.
#pragma once

#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

inline constexpr char kSolidColorDescriptor[] = GFX_DESC_RECORD("id", "0xD019") GFX_DESC_RECORD(
    "input_num", "0") GFX_DESC_RECORD("name", "Solid Color") GFX_DESC_RECORD("params", "color col;def=0;");

class SolidColor : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    // Reads the colour.
    void Begin() override;
    // Fills the line with the colour col (0xAARRGGBB), converted to the
    // destination's format; the destination keeps its alpha where its
    // conversions can.
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;

private:
    uint32_t m_colour = 0;
    WorkLine m_line;
};

// A new filter of this kind for host and part.
GfxFilter* CreateSolidColor(GfxFilterHost* host, int part);
