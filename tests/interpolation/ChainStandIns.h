// Stand-ins for the stages of the enlargement chains whose exact placement a
// test checks pixel by pixel, or whose cost a benchmark leaves out: a
// nearest-neighbour scaler into the destination rectangle (for the neural
// doubling and the XL engine) and a copy (for unsharp masking and
// "Enhanced Detail"). They keep the real descriptors, so the chains set
// their parameters as they would on the real filters.
#pragma once

#include "interpolation/KRibbonMax.h"

#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/GfxScalerFilter.h"
#include "gfxlib/ImageAccessor.h"

#include <cmath>
#include <cstring>

namespace chaintest
{

// Nearest-neighbour scaling: output pixel X takes source pixel
// floor((X + 0.5) * scale + offset), with scale and offset from the scaler
// rectangles (destination coordinates include destX, destY).
class NearestScaler : public GfxScalerFilter
{
public:
    using GfxScalerFilter::GfxScalerFilter;

    void Begin() override
    {
        const ScalerRects r = ScalerRects::Read(m_host->GetParams());
        if (!r.HasScale())
        {
            Fail("The stand-in scaler has no size");
            return;
        }
        m_sx = r.sourceWidth / r.destWidth;
        m_sy = r.sourceHeight / r.destHeight;
        m_ox = r.sourceX - r.destX * m_sx;
        m_oy = r.sourceY - r.destY * m_sy;
        m_input = m_host->GetInput(0, m_part);
        if (m_input)
            m_input->SetPixelFormat(m_outputFormat);
    }
    void AdjustSourceRect(IntRect& rect, int) override
    {
        const DoubleRect s = MapDestToSource(this, rect);
        const int x0 = int(std::floor(s.x)), y0 = int(std::floor(s.y));
        rect =
            IntRect(x0, y0, int(std::ceil(s.x + s.width)) - x0 + 1, int(std::ceil(s.y + s.height)) - y0 + 1);
    }
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
    {
        const int row = Source(y, m_sy, m_oy);
        const int c0 = Source(x, m_sx, m_ox), c1 = Source(x + width - 1, m_sx, m_ox);
        const uint8_t* const* lines = m_input->GetLines(IntRect(c0, row, c1 - c0 + 1, 1), this);
        uint8_t* out = destination->GetWriteBuffer(x, y, width, this);
        const int bpp = m_outputFormat.GetBytesPerPixel();
        for (int i = 0; i < width; ++i)
            std::memcpy(out + i * bpp, lines[0] + (Source(x + i, m_sx, m_ox) - c0) * bpp, size_t(bpp));
        destination->CommitWriteBuffer(this);
    }
    static int Source(int d, double scale, double offset)
    {
        return int(std::floor((d + 0.5) * scale + offset));
    }

private:
    double m_sx = 1, m_sy = 1, m_ox = 0, m_oy = 0;
    ImageAccessor* m_input = nullptr;
};

// The input passed through unchanged.
class Copy : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    void Begin() override
    {
        m_input = m_host->GetInput(0, m_part);
        if (m_input)
            m_input->SetPixelFormat(m_outputFormat);
    }
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
    {
        const uint8_t* const* lines = m_input->GetLines(IntRect(x, y, width, 1), this);
        uint8_t* out = destination->GetWriteBuffer(x, y, width, this);
        std::memcpy(out, lines[0], size_t(width) * m_outputFormat.GetBytesPerPixel());
        destination->CommitWriteBuffer(this);
    }

private:
    ImageAccessor* m_input = nullptr;
};

template <typename T> GfxFilter* Create(GfxFilterHost* host, int part)
{
    GfxFilter* filter = new T(host, part);
    filter->Init();
    return filter;
}

// The chain's kinds with the neural doubling stood in for, and with it the
// XL engine and the detail stages too unless only the doubling is asked.
inline KRibbonMaxKinds StandInKinds(bool neuralOnly = false)
{
    KRibbonMaxKinds kinds = DefaultKRibbonMaxKinds();
    kinds.neural.factory = &Create<NearestScaler>;
    kinds.neuralService.factory = &Create<NearestScaler>;
    if (neuralOnly)
        return kinds;
    kinds.scaler.factory = &Create<NearestScaler>;
    kinds.sharpen.factory = &Create<Copy>;
    kinds.detail.factory = &Create<Copy>;
    return kinds;
}

// A chain with every stand-in, for host and part, initialised.
inline GfxFilter* CreateStandInKRibbonMax(GfxFilterHost* host, int part)
{
    static const KRibbonMaxKinds kinds = StandInKinds();
    GfxFilter* filter = new KRibbonMax(host, part, kinds);
    filter->Init();
    return filter;
}

// A chain whose neural doubling alone is stood in for.
inline GfxFilter* CreateStandInNeuralKRibbonMax(GfxFilterHost* host, int part)
{
    static const KRibbonMaxKinds kinds = StandInKinds(true);
    GfxFilter* filter = new KRibbonMax(host, part, kinds);
    filter->Init();
    return filter;
}

} // namespace chaintest
