// The sketch-edge filter.
#include "filters/FilterSketchEdge3.h"

#include "gfxlib/FilterFactory.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"
#include "filters/SketchEdgeKernel.h"

// Draws sketch edges from each pixel and its direct neighbours. Begin turns Opacity, Multiply and
// Exponent into kernel settings and picks an 8-bit or 16-bit working format, both of which
// ProcessLine needs. ProcessLine reads three rows with a margin of one pixel and passes them to
// the kernel of that depth. AdjustSourceRect asks for the same margin, so the two have to change
// together.
void FilterSketchEdge3::Begin()
{
    m_settings =
        MakeSketchEdgeSettings(ParamDouble(m_host, "Opacity"), ParamInt(m_host, "Multiply"), ParamInt(m_host, "Exponent"));
    m_line.SetFormat(WorkingFormat8or16(m_outputFormat));
    if (ImageAccessor* input = m_host->GetInput(0, m_part))
        input->SetPixelFormat(m_line.GetFormat());
}

void FilterSketchEdge3::AdjustSourceRect(IntRect& rect, int)
{
    // The origin moves by one and the size grows by two, which adds a pixel on each side: 100 x 50
    // at (10, 10) becomes 102 x 52 at (9, 9).
    rect.x -= 1;
    rect.y -= 1;
    rect.width += 2;
    rect.height += 2;
}

void FilterSketchEdge3::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    // The rows are the lines above, at and below y. Each starts one pixel to the left, so output
    // pixel 0 lies under input pixel 1.
    const uint8_t* const* rows = ReadRows(m_host->GetInput(0, m_part), IntRect(x - 1, y - 1, width + 2, 3), this);
    uint8_t* out = m_line.Get(destination, x, y, width, this);
    if (!rows || !out)
    {
        Fail("Out of memory for a line of the sketch edges");
        return;
    }
    const PixelFormat& format = m_line.GetFormat();
    const int c = format.GetColorChannels();
    if (format.GetBitsPerSample() == 16)
        SketchEdgeLine16(m_settings, format.GetBytesPerPixel() / 2, c, reinterpret_cast<const uint16_t*>(rows[0]),
                         reinterpret_cast<const uint16_t*>(rows[1]), reinterpret_cast<const uint16_t*>(rows[2]),
                         reinterpret_cast<uint16_t*>(out), width);
    else
        SketchEdgeLine8(m_settings, format.GetBytesPerPixel(), c, rows[0], rows[1], rows[2], out, width);
    m_line.Commit(destination, this);
}

GfxFilter* CreateFilterSketchEdge3(GfxFilterHost* host, int part)
{
    return CreateInitialised<FilterSketchEdge3>(host, part);
}
