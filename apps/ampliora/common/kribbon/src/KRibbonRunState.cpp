// The band, its analysis passes and the destination-row loop.
//
// Every analysed value of a band row depends only on the source rows around
// it: a row is analysed once the band holds all of its neighbourhood, and the
// detail pyramid is aligned to a fixed origin. So results never depend on
// where a band started, which lets a run resume anywhere and lets workers
// share every pass.
#include "KRibbonRunState.h"

#include "resamplers/WorkerGroup.h"

#include "tessary/SimdSwitch.h"

#include <algorithm>
#include <cstring>

namespace
{

// How far each pass reads from the row it computes.
constexpr int kEdgeReach = 1;
constexpr int kAntiAliasReach = 7; // the tallest pattern
constexpr int kEnvelopeReach = 2;
// Band rows kept above and below every row a destination pixel samples: the
// taps (-2 .. +3), the envelopes' and anti-aliasing's reach, and the detail
// pyramid's four taps on its coarsest level (-15 .. +23).
constexpr int kMarginAbove = 32;
constexpr int kMarginBelow = 33;
// Rows of analysis that become invalid at the bottom of a band when it moves.
constexpr int kRecompute = kAntiAliasReach + kEnvelopeReach + kEdgeReach;
// Source pixels read per band move (before the margins), and its bounds.
constexpr int64_t kBandPixels = int64_t(1) << 20;
constexpr int kMinNewRows = 64, kMaxNewRows = 1024;
// Destination pixels computed before they are written, and per task.
constexpr int64_t kChunkPixels = int64_t(1) << 20;
constexpr int kTaskColumns = 2048;

int RoundUp8(int64_t v)
{
    return int((v + 7) & ~int64_t(7));
}

int64_t FloorDiv8(int64_t v)
{
    return v >= 0 ? v / 8 : -((-v + 7) / 8);
}

} // namespace

KRibbonRunState::KRibbonRunState(KRibbonParams& params, int mode, const KRibbonSetup& setup)
    : m_params(params), m_setup(setup),
      m_reduction(setup.geometry.reduction || mode == kKRibbonModeReduction), m_envelopes(!m_reduction),
      m_antiAlias(params.antiAlias), m_detail(params.detail), m_stride(setup.geometry.bandWidth)
{
    const int pb = setup.geometry.phaseBits;
    m_tables = BuildKRibbonPhaseTables(pb, KRibbonNearest(float(kKRibbonOne) * params.sensitivity));
    m_laplaceW = int32_t(KRibbonNearest(float(kKRibbonOne) * params.laplaceWeight));
    m_gradientW = int32_t(KRibbonNearest(float(kKRibbonOne) * params.gradientWeight));
    m_kernels = SelectKRibbonKernels(SimdEnabled());
    if (m_antiAlias)
        m_antiAliaser = std::make_unique<KRibbonAntiAliaser>(m_stride, m_stride, SimdEnabled());
    m_channelMask = params.channels >= 4 ? 0xFFFFFFFFu : (1u << (8 * params.channels)) - 1;

    const int dw = setup.destWidth, dh = setup.destHeight;
    m_origin = SourceRowOf(0) - kMarginAbove;
    const int start = std::clamp(params.startRow, 0, dh - 1);
    const int64_t firstBand = m_origin + FloorDiv8(SourceRowOf(start) - kMarginAbove - m_origin) * 8;
    const int64_t needed = SourceRowOf(dh - 1) - firstBand + kMarginBelow;
    const int newRows = std::clamp(RoundUp8(kBandPixels / m_stride), kMinNewRows, kMaxNewRows);
    m_capacity =
        RoundUp8(std::max<int64_t>(setup.geometry.bandHeight, std::min<int64_t>(newRows + 64, needed)));

    const size_t bandSize = size_t(m_stride) * m_capacity;
    m_input.Allocate(bandSize);
    m_edges.Allocate(bandSize);
    if (m_envelopes)
    {
        m_minimum.Allocate(bandSize);
        m_maximum.Allocate(bandSize);
    }
    if (m_antiAlias)
        m_antiAliased.Allocate(bandSize);
    for (int l = 0; m_detail && l < 3; ++l)
        m_levels[l].Allocate(size_t(m_stride >> (l + 1)) * (m_capacity >> (l + 1)));

    // Where every destination column samples, once for the run.
    const int64_t u = m_tables.phases;
    const int64_t noiseScaleX = int64_t(double(dw) / double(setup.sourceWidth));
    m_column.resize(size_t(dw));
    m_columnPhase.resize(size_t(dw));
    for (int l = 0; m_detail && l < 3; ++l)
    {
        m_levelColumn[l].resize(size_t(dw));
        m_levelPhase[l].resize(size_t(dw));
        m_noiseHashX[l].resize(size_t(dw));
        m_noiseFracX[l].resize(size_t(dw));
        m_noiseRampX[l].resize(size_t(dw));
    }
    for (int i = 0; i < dw; ++i)
    {
        const int64_t x = setup.ColumnPosition(i);
        m_column[i] = int32_t((x >> pb) - setup.regionX);
        m_columnPhase[i] = int32_t(x & m_tables.phaseMask);
        if (!m_detail)
            continue;
        const int64_t relX = x - setup.regionX * u;
        const int64_t nx = noiseScaleX * x * (int64_t(1) << (14 - pb));
        for (int l = 0; l < 3; ++l)
        {
            // the level's share of the band width, as a shift: band widths
            // are multiples of 8
            const int64_t ax = relX >> (l + 1);
            m_levelColumn[l][i] = int32_t((ax >> pb) - 1);
            m_levelPhase[l][i] = int32_t(ax & m_tables.phaseMask);
            const int64_t a = nx >> l;
            m_noiseHashX[l][i] = uint32_t(a >> 14) * 14629u;
            m_noiseFracX[l][i] = int32_t(a & (kKRibbonOne - 1));
            m_noiseRampX[l][i] = m_tables.ramp[size_t(m_noiseFracX[l][i] >> (14 - pb))];
        }
    }

    KRibbonRowContext& cx = m_context;
    cx.tables = &m_tables;
    cx.directions = GetKRibbonDirections();
    cx.channels = params.channels;
    cx.reduction = m_reduction;
    cx.detail = m_detail;
    cx.current = m_antiAlias ? m_antiAliased.Data() : m_input.Data();
    cx.edges = m_edges.Data();
    cx.minimum = m_minimum.Data();
    cx.maximum = m_maximum.Data();
    cx.stride = m_stride;
    cx.regionY = setup.regionY;
    cx.width = dw;
    cx.column = m_column.data();
    cx.columnPhase = m_columnPhase.data();
    for (int l = 0; m_detail && l < 3; ++l)
    {
        cx.level[l] = m_levels[l].Data();
        cx.levelStride[l] = m_stride >> (l + 1);
        cx.levelColumn[l] = m_levelColumn[l].data();
        cx.levelPhase[l] = m_levelPhase[l].data();
        cx.noiseHashX[l] = m_noiseHashX[l].data();
        cx.noiseFracX[l] = m_noiseFracX[l].data();
        cx.noiseRampX[l] = m_noiseRampX[l].data();
    }
    cx.noiseScaleY = int64_t(double(dh) / double(setup.sourceHeight));

    m_chunkRows = int(std::clamp<int64_t>(kChunkPixels / dw, 1, dh));
    m_output[0].assign(size_t(m_chunkRows) * size_t(dw), 0);
}

int64_t KRibbonRunState::SourceRowOf(int64_t t) const
{
    return (m_setup.RowPosition(t) >> m_setup.geometry.phaseBits) - m_setup.regionY;
}

void KRibbonRunState::ForRows(int begin, int end, const std::function<void(int)>& fn)
{
    const int count = end - begin;
    if (count <= 0)
        return;
    const int threads = m_workers ? m_workers->GetThreadCount() : 1;
    const int blocks = std::min(count, threads * 4);
    if (!m_workers || blocks <= 1)
    {
        for (int r = begin; r < end; ++r)
            fn(r);
        return;
    }
    m_workers->ForEach(blocks,
                       [&](int64_t b)
                       {
                           const int from = begin + int(int64_t(count) * b / blocks);
                           const int to = begin + int(int64_t(count) * (b + 1) / blocks);
                           for (int r = from; r < to; ++r)
                               fn(r);
                       });
}

bool KRibbonRunState::LoadBand(int64_t first, int rows)
{
    const int64_t w = m_stride;
    int keep = 0;
    if (m_bandRows > 0 && first >= m_bandFirst && first < m_bandFirst + m_bandRows)
    {
        const int64_t shift = first - m_bandFirst;
        keep = int(std::min<int64_t>(rows, m_bandRows - shift));
        for (KRibbonBandBuffer* band : {&m_input, &m_edges, &m_minimum, &m_maximum, &m_antiAliased})
            if (!band->IsEmpty())
                std::memmove(band->Data(), band->Data() + shift * w, size_t(keep) * size_t(w) * 4);
    }
    m_bandRows = 0;
    for (int k = keep; k < rows; ++k)
    {
        uint32_t* row = m_input.Data() + k * w;
        if (!m_params.ReadSourceLine(int(first + k), row))
            return false;
        for (int64_t x = 0; x < w; ++x)
            row[x] &= m_channelMask;
    }
    m_bandFirst = first;
    m_bandRows = rows;
    m_context.bandFirst = first;
    Analyse(std::max(0, keep - kRecompute), rows);
    return true;
}

void KRibbonRunState::Analyse(int from, int rows)
{
    const int64_t w = m_stride;
    // the edge map first, for every row anti-aliasing revisits: it marks the
    // rows it smooths in it
    ForRows(std::max(kEdgeReach, from), rows - kEdgeReach,
            [&](int r)
            {
                m_kernels.edgesRow(m_input.Data() + r * w, m_edges.Data() + r * w, m_stride, m_stride,
                                   m_laplaceW, m_gradientW);
            });
    if (m_antiAlias)
        ForRows(std::max(kAntiAliasReach, from), rows - kAntiAliasReach,
                [&](int r)
                {
                    m_antiAliaser->Row(m_input.Data() + r * w, m_edges.Data() + r * w,
                                       m_antiAliased.Data() + r * w, m_params.channels);
                });
    const uint32_t* current = m_context.current;
    if (m_envelopes)
    {
        const int reach = kEnvelopeReach + (m_antiAlias ? kAntiAliasReach : 0);
        ForRows(std::max(reach, from), rows - reach,
                [&](int r)
                {
                    m_kernels.envelopesRow(current + r * w, m_minimum.Data() + r * w,
                                           m_maximum.Data() + r * w, m_stride, m_stride, m_tables.radial);
                });
    }
    if (m_detail)
        BuildDetailPyramid(rows);
}

void KRibbonRunState::BuildDetailPyramid(int rows)
{
    // the whole band: each level's blocks start at a row of the fixed origin
    const uint32_t* fine[3] = {m_context.current, m_levels[0].Data(), m_levels[1].Data()};
    for (int l = 0; l < 3; ++l)
    {
        const int64_t fineStride = m_stride >> l, coarseStride = m_stride >> (l + 1);
        ForRows(0, rows >> (l + 1),
                [&](int j)
                {
                    m_kernels.halfRow(fine[l] + 2 * j * fineStride, fine[l] + (2 * j + 1) * fineStride,
                                      m_levels[l].Data() + j * coarseStride, int(coarseStride));
                });
    }
    // the coarsest first: each level's detail is taken against the means of
    // the finer one, before that is replaced by its own detail
    for (int l = 2; l >= 0; --l)
    {
        const int64_t fineStride = m_stride >> l, coarseStride = m_stride >> (l + 1);
        ForRows(0, rows >> (l + 1),
                [&](int j)
                {
                    m_kernels.detailRow(fine[l] + 2 * j * fineStride, fine[l] + (2 * j + 1) * fineStride,
                                        m_levels[l].Data() + j * coarseStride, int(coarseStride));
                });
    }
}

void KRibbonRunState::ComputeRows(int first, int end, uint32_t* out)
{
    const int dw = m_setup.destWidth;
    const int blocks = (dw + kTaskColumns - 1) / kTaskColumns;
    auto task = [&](int64_t k)
    {
        const int r = first + int(k / blocks);
        const int x0 = int(k % blocks) * kTaskColumns;
        m_kernels.pixelRow(m_context, m_setup.RowPosition(r), x0, std::min(dw, x0 + kTaskColumns),
                           out + size_t(r - first) * dw);
    };
    const int64_t tasks = int64_t(end - first) * blocks;
    if (m_workers && tasks > 1)
        m_workers->ForEach(tasks, task);
    else
        for (int64_t k = 0; k < tasks; ++k)
            task(k);
}

bool KRibbonRunState::WriteRows(int first, int end, const uint32_t* out, int& rowsDone)
{
    const int dw = m_setup.destWidth;
    for (int r = first; r < end; ++r)
    {
        m_params.progress.pixelsDone += uint64_t(dw);
        if (!m_params.WriteLine(r, out + size_t(r - first) * dw))
        {
            rowsDone = r;
            return false;
        }
    }
    return true;
}

bool KRibbonRunState::RenderRows(int first, int end, int& rowsDone)
{
    const int dw = m_setup.destWidth;
    const int chunks = (end - first + m_chunkRows - 1) / m_chunkRows;
    // the second buffer and the thread only once a band has several chunks
    if (chunks > 1 && m_workers && m_workers->GetThreadCount() > 1 && !m_rowThread)
    {
        m_output[1].assign(m_output[0].size(), 0);
        m_rowThread = std::make_unique<KRibbonRowThread>();
    }
    const bool pipelined = chunks > 1 && m_rowThread && m_rowThread->IsRunning();
    auto chunkEnd = [&](int a) { return std::min(end, a + m_chunkRows); };
    auto buffer = [&](int k) { return m_output[pipelined ? k & 1 : 0].data(); };
    ComputeRows(first, chunkEnd(first), buffer(0));
    for (int k = 0, a = first; a < end; ++k, a += m_chunkRows)
    {
        const int next = a + m_chunkRows;
        const bool more = next < end;
        if (more && m_params.IsAborted())
        {
            // the chunk in hand is finished: it still goes out
            if (WriteRows(a, chunkEnd(a), buffer(k), rowsDone))
                rowsDone = chunkEnd(a);
            m_params.progress.pixelsDone += uint64_t(dw);
            return false;
        }
        if (more && pipelined)
        {
            uint32_t* following = buffer(k + 1);
            m_rowThread->Begin([this, next, end = chunkEnd(next), following]
                               { ComputeRows(next, end, following); });
        }
        const bool written = WriteRows(a, chunkEnd(a), buffer(k), rowsDone);
        if (more && pipelined)
            m_rowThread->Finish();
        if (!written)
            return false;
        if (more && !pipelined)
            ComputeRows(next, chunkEnd(next), buffer(k + 1));
    }
    rowsDone = end;
    return true;
}

void KRibbonRunState::Run(WorkerGroup* workers)
{
    m_workers = workers;
    const int dw = m_setup.destWidth, dh = m_setup.destHeight;
    m_params.SetSourceRegion(int(m_setup.regionX), int(m_setup.regionY), m_stride, int(m_setup.regionHeight));
    int t = std::clamp(m_params.startRow, 0, dh);
    KRibbonProgress& progress = m_params.progress;
    progress.pixelsTotal = uint64_t(dh) * uint64_t(dw);
    progress.pixelsDone = uint64_t(t) * uint64_t(dw);
    const int64_t lastRow = SourceRowOf(dh - 1);
    while (t < dh)
    {
        if (m_params.IsAborted())
        {
            progress.pixelsDone += uint64_t(dw);
            break;
        }
        // the band puts the row sampled at band row 32 .. 39, so that every
        // tap and every pass's neighbourhood lies inside it
        const int64_t first = m_origin + FloorDiv8(SourceRowOf(t) - kMarginAbove - m_origin) * 8;
        const int rows = std::min(m_capacity, RoundUp8(lastRow - first + kMarginBelow));
        if (!LoadBand(first, rows))
            break;
        int end = t;
        while (end < dh && SourceRowOf(end) - first <= rows - kMarginBelow)
            ++end;
        int done = t;
        const bool more = RenderRows(t, end, done);
        t = done;
        if (!more)
            break;
    }
    m_params.startRow = t;
}
