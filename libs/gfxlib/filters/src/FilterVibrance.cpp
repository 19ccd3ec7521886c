// The vibrance filter.
#include "filters/FilterVibrance.h"

#include "gfxlib/FilterFactory.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"
#include "filters/VibranceKernel.h"

#include "tessary/IxaImage.h"

#include <cstring>

// Changes the vibrance of RGB and CMYK images at 16 bits per sample and copies images of other
// colour models unchanged. Begin decides which case applies and chooses the matching working
// format; ProcessLine follows the stored flags. Flags and format belong together, so Begin must
// run before any line.
void FilterVibrance::Begin()
{
    // Dividing by 100.0 keeps the fraction: 50 becomes 0.5, where an integer division would give
    // 0.
    m_intensity = ParamInt(m_host, "Intensity") / 100.0;
    const ColorModel model = m_outputFormat.GetColorModel(false);
    m_cmyk = model == CM_CMYK;
    m_active = m_cmyk || model == CM_RGB || model == CM_RGBOrdered || model == CM_RGBAlpha;
    PixelFormat work = m_outputFormat;
    if (m_active)
    {
        // Own layouts only: their colour samples come blue first (red first
        // for CMYK once inverted), the order the kernel is told.
        work = WorkingFormat16(m_outputFormat);
        if (work.IsLcmsOnly())
            work = m_cmyk ? PixelFormat(PF_CMYK64) : work.HasAlpha() ? PixelFormat(PF_ARGB64) : PixelFormat(PF_BGR48);
    }
    m_line.SetFormat(work);
    // The input delivers the working format itself, so the inactive case can copy whole rows
    // without conversion.
    if (ImageAccessor* input = m_host->GetInput(0, m_part))
        input->SetPixelFormat(work);
}

void FilterVibrance::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    const uint8_t* const* rows = ReadRows(m_host->GetInput(0, m_part), IntRect(x, y, width, 1), this);
    uint8_t* out = m_line.Get(destination, x, y, width, this);
    if (!rows || !out)
    {
        Fail("Out of memory for a line of the vibrance");
        return;
    }
    const PixelFormat& format = m_line.GetFormat();
    // CMYK sets two separate kernel switches, which is why m_cmyk is passed twice.
    if (m_active)
        VibranceLine16(reinterpret_cast<const uint16_t*>(rows[0]), reinterpret_cast<uint16_t*>(out), width,
                       format.GetBytesPerPixel() / 2, m_cmyk, m_cmyk, m_intensity);
    else
        std::memcpy(out, rows[0], static_cast<size_t>(IxaImage::RowBytes(width, format)));
    m_line.Commit(destination, this);
}

GfxFilter* CreateFilterVibrance(GfxFilterHost* host, int part)
{
    return CreateInitialised<FilterVibrance>(host, part);
}
