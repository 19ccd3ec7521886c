// The solid-colour filter.
#include "filters/SolidColor.h"

#include "gfxlib/FilterFactory.h"
#include "gfxlib/ImageAccessor.h"

#include "tessary/Memory.h"

// Fills each line with one 32-bit colour from the parameters and reads no input. Begin stores the
// colour and sets the line format to ARGB32, so ProcessLine can write it as whole four-byte pixels
// before committing the line.
void SolidColor::Begin()
{
    m_colour = static_cast<uint32_t>(ParamInt(m_host, "col"));
    m_line.SetFormat(PixelFormat(PF_ARGB32));
}

void SolidColor::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    destination->SetKeepDestAlpha(true);
    uint8_t* out = m_line.Get(destination, x, y, width, this);
    if (!out)
    {
        Fail("Out of memory for a line of the solid colour");
        return;
    }
    MemFill32(out, m_colour, static_cast<size_t>(width));
    m_line.Commit(destination, this);
}

GfxFilter* CreateSolidColor(GfxFilterHost* host, int part)
{
    return CreateInitialised<SolidColor>(host, part);
}
