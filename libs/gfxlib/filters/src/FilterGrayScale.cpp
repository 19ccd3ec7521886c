// The grey-scale filter.
#include "filters/FilterGrayScale.h"

#include "gfxlib/FilterFactory.h"
#include "gfxlib/GfxFilterHost.h"
#include "filters/GrayScaleKernel.h"
#include "gfxlib/ImageAccessor.h"

namespace {

// Picks out the one float layout that has its own kernel; Begin gives all other formats an 8-bit
// or 16-bit working format.
bool IsFloat32(const PixelFormat& format)
{
    return format.IsFloat() && format.GetBitsPerSample() == 32;
}

} // namespace

// Caches the type and settles the format that ProcessLine later uses to choose its kernel, so it
// has to run first.
void FilterGrayScale::Begin()
{
    m_type = ParamInt(m_host, "Type");
    m_line.SetFormat(IsFloat32(m_outputFormat) ? m_outputFormat : WorkingFormat8or16(m_outputFormat));
    if (ImageAccessor* input = m_host->GetInput(0, m_part))
        input->SetPixelFormat(m_line.GetFormat());
}

void FilterGrayScale::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    const uint8_t* const* rows = ReadRows(m_host->GetInput(0, m_part), IntRect(x, y, width, 1), this);
    uint8_t* out = m_line.Get(destination, x, y, width, this);
    if (!rows || !out)
    {
        Fail("Out of memory for a line of the grey scale");
        return;
    }
    const PixelFormat& format = m_line.GetFormat();
    const int type = m_type;
    const int bytes = format.GetBitsPerSample() / 8;
    // Counts all samples of a pixel, not just the colour channels: 8 bytes at 16 bits give 4. An
    // alpha sample therefore takes part in the grey value and is overwritten by it.
    const int s = format.GetBytesPerPixel() / bytes;
    // Float has to be tested first, since its 4 bytes per sample would otherwise fall through to
    // the 8-bit kernel.
    if (IsFloat32(format))
        GrayScaleLineFloat(type, s, reinterpret_cast<const float*>(rows[0]), reinterpret_cast<float*>(out), width);
    else if (bytes == 2)
        GrayScaleLine16(type, s, reinterpret_cast<const uint16_t*>(rows[0]), reinterpret_cast<uint16_t*>(out), width);
    else
        GrayScaleLine8(type, s, rows[0], out, width);
    m_line.Commit(destination, this);
}

GfxFilter* CreateFilterGrayScale(GfxFilterHost* host, int part)
{
    return CreateInitialised<FilterGrayScale>(host, part);
}
