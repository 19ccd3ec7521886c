// The offset pass-through filter.
#include "filters/DummyFilter.h"

#include "gfxlib/FilterFactory.h"
#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"

#include "tessary/IxaImage.h"

#include <cstring>

// Copies the input to the output shifted by Xoffset and Yoffset, with the samples unchanged. Begin
// caches the offsets and asks the input for the output format, which lets ProcessLine copy a row
// byte for byte. AdjustSourceRect reads the parameters itself, so it does not depend on Begin
// having run.
void DummyFilter::AdjustSourceRect(IntRect& rect, int)
{
    rect.x += ParamInt(m_host, "Xoffset");
    rect.y += ParamInt(m_host, "Yoffset");
}

void DummyFilter::Begin()
{
    m_xOffset = ParamInt(m_host, "Xoffset");
    m_yOffset = ParamInt(m_host, "Yoffset");
    m_line.SetFormat(m_outputFormat);
    if (ImageAccessor* input = m_host->GetInput(0, m_part))
        input->SetPixelFormat(m_outputFormat);
}

void DummyFilter::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    ImageAccessor* input = m_host->GetInput(0, m_part);
    // With Xoffset 5, output pixel 0 comes from source pixel 5. This shift has to match the one in
    // AdjustSourceRect.
    const uint8_t* const* rows =
        ReadRows(input, IntRect(x + m_xOffset, y + m_yOffset, width, 1), this);
    uint8_t* out = m_line.Get(destination, x, y, width, this);
    if (!rows || !out)
    {
        Fail("Out of memory for a line of the dummy filter");
        return;
    }
    std::memcpy(out, rows[0], static_cast<std::size_t>(IxaImage::RowBytes(width, m_outputFormat)));
    m_line.Commit(destination, this);
}

GfxFilter* CreateDummyFilter(GfxFilterHost* host, int part)
{
    return CreateInitialised<DummyFilter>(host, part);
}
