// The Real-ESRGAN tile filter: grid, area, preloads, the wait for tiles and
// the stitched lines.
#include "korvel/ExternalScalerIIC.h"

#include "korvel/ExternalTileGenerator.h"

#include "gfxlib/FilterFactory.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr int kWaitMs = 100;

ExternalTileGrid GridOfParams(GfxFilterHost* host)
{
    return ExternalTileGrid::Make(ParamInt(host, "scale"), ParamInt(host, "tilesize"),
                                  ParamInt(host, "overlap"));
}

// The area the chain will ask for, inside the plane; the run's rectangle
// when the parameters give none.
IntRect AreaOf(GfxFilterHost* host, const IntRect& run, int planeWidth, int planeHeight)
{
    const FilterParams& p = host->GetParams();
    const IntPoint start = p.GetPos(p.FindParam("areaStart"));
    const IntPoint size = p.GetPos(p.FindParam("areaSize"));
    const auto clip = [&](const IntRect& r)
    {
        const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
        const int64_t x1 = std::min<int64_t>(int64_t(r.x) + r.width, planeWidth);
        const int64_t y1 = std::min<int64_t>(int64_t(r.y) + r.height, planeHeight);
        return x1 > x0 && y1 > y0 ? IntRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0))
                                  : IntRect(0, 0, 0, 0);
    };
    const IntRect area = clip(IntRect(start.x, start.y, size.x, size.y));
    return area.width > 0 ? area : clip(run);
}

} // namespace

ExternalScalerIIC::~ExternalScalerIIC()
{
    ReleaseTiles(true);
}

PixelFormat ExternalScalerIIC::WorkingFormatOf(const PixelFormat& source)
{
    const bool deep = source.IsFloat() || source.GetBitsPerSample() > 8;
    return PixelFormat(source.HasAlpha() ? (deep ? PF_ARGB64 : PF_ARGB32) : (deep ? PF_RGB48 : PF_RGB24));
}

int ExternalScalerIIC::PreloadBudget(int scale, int tilesize)
{
    const int64_t tile = int64_t(scale) * scale * tilesize * tilesize;
    return int(std::max<int64_t>(1, 10000000 / std::max<int64_t>(1, tile)));
}

void ExternalScalerIIC::AdjustSourceRect(IntRect& rect, int input)
{
    ImageAccessor* source = m_host->GetInput(input, m_part);
    if (!source)
        return;
    const int e = GridOfParams(m_host).edge;
    rect = IntRect(-e, -e, source->GetWidth() + 2 * e, source->GetHeight() + 2 * e);
}

void ExternalScalerIIC::Begin()
{
    GfxFilter::Begin();
    ReleaseTiles(true);
    m_source = m_host->GetInput(0, m_part);
    if (!m_source || m_source->GetWidth() < 1 || m_source->GetHeight() < 1)
    {
        Fail("The AI enlargement has no source image");
        return;
    }
    const PixelFormat work = WorkingFormatOf(m_source->GetPixelFormat());
    m_source->SetPixelFormat(work);
    m_line.SetFormat(work);

    const int tilesize = ParamInt(m_host, "tilesize");
    m_grid = GridOfParams(m_host);
    uint64_t generation = 0;
    m_generator = AcquireExternalTileGenerator(1, &generation);
    m_params.scale = m_grid.scale;
    m_params.step = m_grid.step;
    m_params.overlap = m_grid.overlap;
    m_params.model = ParamInt(m_host, "model");
    m_params.save = m_host->IsSaveRun();
    m_params.generation = generation;
    m_params.format = work.GetCode();
    m_stitcher.Setup(m_grid, work);
    m_planeWidth = m_source->GetWidth() * m_grid.scale;
    m_planeHeight = m_source->GetHeight() * m_grid.scale;

    const IntRect area = AreaOf(m_host, m_rect, m_planeWidth, m_planeHeight);
    m_areaColumn1 = m_areaRow1 = -1;
    m_batchPosted.clear();
    if (area.width < 1)
        return;
    m_grid.TilesOf(area.x, area.x + area.width, m_areaColumn0, m_areaColumn1);
    m_grid.TilesOf(area.y, area.y + area.height, m_areaRow0, m_areaRow1);
    const int budget = PreloadBudget(m_grid.scale, tilesize);
    const int columns = m_areaColumn1 - m_areaColumn0 + 1, rows = m_areaRow1 - m_areaRow0 + 1;
    m_rowsPerBatch = std::max(1, budget / columns);
    m_columnsPerBatch = std::min(columns, budget);
    m_batchPosted.assign(size_t((rows + m_rowsPerBatch - 1) / m_rowsPerBatch), false);
}

void ExternalScalerIIC::End()
{
    ReleaseTiles(true);
    m_generator.reset();
    m_source = nullptr;
    GfxFilter::End();
}

void ExternalScalerIIC::Preload(int first, int last)
{
    if (m_batchPosted.empty())
        return;
    const auto batchOf = [&](int row)
    { return (std::clamp(row, m_areaRow0, m_areaRow1) - m_areaRow0) / m_rowsPerBatch; };
    const int b1 = std::min(batchOf(last) + 1, int(m_batchPosted.size()) - 1);
    for (int b = batchOf(first); b <= b1; ++b)
    {
        if (m_batchPosted[size_t(b)])
            continue;
        m_batchPosted[size_t(b)] = true;
        const int row = m_areaRow0 + b * m_rowsPerBatch;
        const int rows = std::min(m_rowsPerBatch, m_areaRow1 - row + 1);
        for (int c = m_areaColumn0; c <= m_areaColumn1; c += m_columnsPerBatch)
            m_generator->PreloadTiles(m_params, c, row, std::min(m_columnsPerBatch, m_areaColumn1 - c + 1),
                                      rows, m_source, this);
    }
}

const IxaImage* ExternalScalerIIC::Held(int column, int row) const
{
    for (const HeldTile& t : m_held)
        if (t.column == column && t.row == row)
            return t.entry->GetImage();
    return nullptr;
}

void ExternalScalerIIC::ReleaseTiles(bool all, int c0, int c1, int r0, int r1)
{
    auto keep = m_held.begin();
    for (HeldTile& t : m_held)
    {
        if (!all && t.column >= c0 && t.column <= c1 && t.row >= r0 && t.row <= r1)
            *keep++ = t;
        else
            t.entry->Release();
    }
    m_held.erase(keep, m_held.end());
}

bool ExternalScalerIIC::HoldTiles(int c0, int c1, int r0, int r1, int line)
{
    for (;;)
    {
        const uint64_t sequence = m_generator->GetJobSequence();
        bool all = true;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
            {
                if (Held(c, r))
                    continue;
                std::string failure;
                if (KeyedImageCache::Entry* entry =
                        m_generator->RequestTile(m_params, c, r, m_source, this, &failure))
                    m_held.push_back({c, r, entry});
                else if (!failure.empty())
                {
                    Fail(failure.c_str());
                    return false;
                }
                else
                    all = false;
            }
        m_host->SetProgress(m_progressId, line, m_generator->GetProgress());
        if (all)
            return true;
        if (m_aborted || (m_aborted = m_host->IsAborted()))
            return false;
        if (m_generator->IsStopped())
        {
            Fail("The AI enlargement was stopped: its tile generator was deleted during the run");
            return false;
        }
        m_generator->WaitForJobs(sequence, kWaitMs);
    }
}

void ExternalScalerIIC::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    if (m_aborted || HasFailed() || !m_generator || width < 1)
        return;
    // Readers may reach past the plane: its edge pixels repeat there.
    const int line = std::clamp(y, 0, m_planeHeight - 1);
    const int x0 = std::clamp(x, 0, m_planeWidth - 1);
    const int x1 = std::clamp(x + width, x0 + 1, m_planeWidth);
    bool blend = false;
    const int r0 = m_grid.TileOf(line, blend), r1 = blend ? r0 + 1 : r0;
    int c0 = 0, c1 = 0;
    m_grid.TilesOf(x0, x1, c0, c1);

    Preload(r0, r1);
    ReleaseTiles(false, c0, c1, r0, r1);
    if (!HoldTiles(c0, c1, r0, r1, y - m_rect.y))
        return;
    m_upper.resize(size_t(c1 - c0 + 1));
    m_lower.resize(m_upper.size());
    for (int c = c0; c <= c1; ++c)
    {
        m_upper[size_t(c - c0)] = Held(c, r0);
        m_lower[size_t(c - c0)] = Held(c, r1);
    }

    uint8_t* out = m_line.Get(destination, x, y, width, this);
    if (!out)
    {
        Fail("Out of memory for an output line");
        return;
    }
    const IxaImage* const* lower = blend ? m_lower.data() : nullptr;
    if (x0 == x && x1 == x + width)
        m_stitcher.StitchLine(x, line, width, c0, m_upper.data(), lower, out);
    else
    {
        const size_t bpp = size_t(m_line.GetFormat().GetBytesPerPixel());
        m_scratch.resize(size_t(x1 - x0) * bpp);
        m_stitcher.StitchLine(x0, line, x1 - x0, c0, m_upper.data(), lower, m_scratch.data());
        for (int i = 0; i < width; ++i)
            std::memcpy(out + size_t(i) * bpp,
                        m_scratch.data() + size_t(std::clamp(x + i, x0, x1 - 1) - x0) * bpp, bpp);
    }
    m_line.Commit(destination, this);
}

GfxFilter* CreateExternalScalerIIC(GfxFilterHost* host, int part)
{
    return CreateInitialised<ExternalScalerIIC>(host, part);
}
