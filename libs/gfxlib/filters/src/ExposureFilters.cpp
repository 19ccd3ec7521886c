// Brightness, exposure curve and brightness overlay filters.
#include "filters/ExposureFilters.h"

#include "filters/CurveTable.h"
#include "filters/ExposureKernels.h"
#include "gfxlib/FilterFactory.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"

// Holds the per-line steps of the exposure correction: one filter reduces each pixel to its
// brightness, one supplies a brighten and darken curve, and one overlays a brightness image on a
// background. In the brightness and overlay filters, Begin settles an 8-bit or 16-bit working
// format and asks the inputs for it. ProcessLine then passes the rows to the kernel of that depth
// and commits the result, so it relies on Begin having run.
void Tav_ExtractBrightnessFilter::Begin()
{
    m_line.SetFormat(WorkingFormat8or16(m_outputFormat));
    if (ImageAccessor* input = m_host->GetInput(0, m_part))
        input->SetPixelFormat(m_line.GetFormat());
}

void Tav_ExtractBrightnessFilter::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    const uint8_t* const* rows = ReadRows(m_host->GetInput(0, m_part), IntRect(x, y, width, 1), this);
    uint8_t* out = m_line.Get(destination, x, y, width, this);
    if (!rows || !out)
    {
        Fail("Out of memory for a line of the brightness");
        return;
    }
    const PixelFormat& format = m_line.GetFormat();
    // The kernels step in samples, not bytes, so the 16-bit call halves the pixel size: 8 bytes
    // per pixel become a step of 4.
    if (format.GetBitsPerSample() == 16)
        ExtractBrightnessLine16(format.GetBytesPerPixel() / 2, format.GetColorChannels(),
                                reinterpret_cast<const uint16_t*>(rows[0]), reinterpret_cast<uint16_t*>(out), width);
    else
        ExtractBrightnessLine8(format.GetBytesPerPixel(), format.GetColorChannels(), rows[0], out, width);
    m_line.Commit(destination, this);
}

// Leaves the points in m_curve, from which the curve filter base makes its table. Both percentages
// are clamped to 0 to 100 inside FixExposureCurve, so they are passed on as read.
bool Tav_FixExposureCurve::BuildCurve()
{
    m_curve = FixExposureCurve(ParamInt(m_host, "Brighten"), ParamInt(m_host, "Darken"));
    return true;
}

void Tav_BrightnessOverlayFilter::Begin()
{
    m_line.SetFormat(WorkingFormat8or16(m_outputFormat));
    // Both inputs need the same format because the kernel walks background, overlay and output
    // with a single step per pixel.
    for (int i = 0; i < 2; ++i)
        if (ImageAccessor* input = m_host->GetInput(i, m_part))
            input->SetPixelFormat(m_line.GetFormat());
}

void Tav_BrightnessOverlayFilter::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    const IntRect line(x, y, width, 1);
    const uint8_t* const* background = ReadRows(m_host->GetInput(0, m_part), line, this);
    // Keeps the row pointer itself, so that the background no longer depends on the returned
    // pointer array once the second ReadRows has run.
    const uint8_t* backgroundRow = background ? background[0] : nullptr;
    const uint8_t* const* overlay = ReadRows(m_host->GetInput(1, m_part), line, this);
    uint8_t* out = m_line.Get(destination, x, y, width, this);
    // One missing row or buffer fails the whole line, and nothing is committed.
    if (!backgroundRow || !overlay || !out)
    {
        Fail("Out of memory for a line of the brightness overlay");
        return;
    }
    const PixelFormat& format = m_line.GetFormat();
    if (format.GetBitsPerSample() == 16)
        BrightnessOverlayLine16(format.GetBytesPerPixel() / 2, format.GetColorChannels(),
                                reinterpret_cast<const uint16_t*>(backgroundRow),
                                reinterpret_cast<const uint16_t*>(overlay[0]), reinterpret_cast<uint16_t*>(out), width);
    else
        BrightnessOverlayLine8(format.GetBytesPerPixel(), format.GetColorChannels(), backgroundRow, overlay[0], out,
                               width);
    m_line.Commit(destination, this);
}

GfxFilter* CreateTav_ExtractBrightnessFilter(GfxFilterHost* host, int part)
{
    return CreateInitialised<Tav_ExtractBrightnessFilter>(host, part);
}

GfxFilter* CreateTav_FixExposureCurve(GfxFilterHost* host, int part)
{
    return CreateInitialised<Tav_FixExposureCurve>(host, part);
}

GfxFilter* CreateTav_BrightnessOverlayFilter(GfxFilterHost* host, int part)
{
    return CreateInitialised<Tav_BrightnessOverlayFilter>(host, part);
}
