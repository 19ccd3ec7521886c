// The curve filter base and the contrast stretch.
#include "filters/CurveFilter.h"

#include "filters/CurveTable.h"
#include "gfxlib/FilterFactory.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"

#include "tessary/IxaImage.h"

#include <cstring>

// Applies a one-dimensional curve to every sample of a row through a lookup table. Begin asks
// BuildCurve for the points only when the parameter hash has changed, then turns them into a table
// for the working bit depth. ProcessLine reads one input row, maps it through that table and
// commits it, so Begin has to run first. A table that was cleared because the curve was not usable
// makes ProcessLine copy the row unchanged.
void Tav_CurveFilter::Init()
{
    m_interpolate = true;
    m_lastBits = 0;
    m_paramsHash = 0;
    m_haveCurve = false;
}

void Tav_CurveFilter::Begin()
{
    m_line.SetFormat(WorkingFormat8or16(m_outputFormat));
    if (ImageAccessor* input = m_host->GetInput(0, m_part))
        input->SetPixelFormat(m_line.GetFormat());

    const uint32_t hash = m_host->GetParams().GetHash();
    const int bits = m_line.GetFormat().GetBitsPerSample();
    // A new hash rebuilds curve and table. The same hash at another depth rebuilds only the table
    // from the kept points, and with both unchanged the method returns early.
    if (!m_haveCurve || hash != m_paramsHash)
    {
        m_curve.clear();
        m_valid = BuildCurve() && !m_curve.empty();
        ++m_curveBuilds;
        m_paramsHash = hash;
        m_haveCurve = true;
    }
    else if (bits == m_lastBits)
        return; // the table is current
    m_lastBits = bits;
    if (m_valid)
        BuildCurveTable(m_curve.data(), static_cast<int>(m_curve.size()), bits, m_interpolate, m_table);
    else
        m_table.clear();
}

void Tav_CurveFilter::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    const uint8_t* const* rows = ReadRows(m_host->GetInput(0, m_part), IntRect(x, y, width, 1), this);
    uint8_t* out = m_line.Get(destination, x, y, width, this);
    if (!rows || !out)
    {
        Fail("Out of memory for a line of the curve filter");
        return;
    }
    const PixelFormat& format = m_line.GetFormat();
    const int64_t bytes = IxaImage::RowBytes(width, format);
    const bool wide = format.GetBitsPerSample() > 8;
    // The size test also guards the mapping, which indexes with raw samples: 8-bit data needs 256
    // entries and 16-bit data 65536.
    if (m_table.size() < (wide ? 65536u : 256u))
        std::memcpy(out, rows[0], static_cast<size_t>(bytes)); // no valid curve: unchanged
    else if (wide)
        MapSamples16(m_table.data(), reinterpret_cast<const uint16_t*>(rows[0]), reinterpret_cast<uint16_t*>(out),
                     bytes / 2);
    else
        MapSamples8(m_table.data(), rows[0], out, bytes);
    m_line.Commit(destination, this);
}

bool StretchContrast::BuildCurve()
{
    m_curve = StretchContrastCurve(ParamDouble(m_host, "Black Point"), ParamDouble(m_host, "White Point"));
    return true;
}

GfxFilter* CreateStretchContrast(GfxFilterHost* host, int part)
{
    return CreateInitialised<StretchContrast>(host, part);
}
