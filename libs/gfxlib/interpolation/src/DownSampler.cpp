// The down-sampler: covered fractions of source pixels and rows, summed in
// 64 bits per output pixel and divided once per line.
#include "interpolation/DownSampler.h"

#include "gfxlib/FilterFactory.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"

#include <algorithm>
#include <cmath>

namespace
{

// Weights are fixed point with 14 fraction bits, so the shifts by 14 below depend on this value
// staying 1 << 14.
constexpr int32_t kWhole = 16384; // one whole source pixel

// Adds one source pixel of weight w.
inline void AddPixel(int64_t* sums, const uint16_t* p, int samples, int64_t w)
{
    // The shift happens per term, so the sample sums hold plain sample units while the last slot
    // holds weight in 1/16384 units. ProcessLine brings the two scales together when it divides.
    for (int k = 0; k < samples; ++k)
        sums[k] += (w * p[k]) >> 14;
    sums[samples] += w;
}

// Adds one source row of weight rowWeight into the sums of width output
// pixels; row starts at the fetch origin of the spans. A fixed sample count
// lets the compiler unroll the pixel loops.
template <int kSamples>
void AddRow(const uint16_t* row, const DownSamplerSpan* spans, int width, int samplesAtRunTime,
            int32_t rowWeight, int64_t* sums)
{
    const int n = kSamples > 0 ? kSamples : samplesAtRunTime;
    const int64_t rw = rowWeight;
    // Each output pixel owns n + 1 slots: its n sample sums, then its weight sum.
    for (int i = 0; i < width; ++i, sums += n + 1)
    {
        const DownSamplerSpan& s = spans[i];
        const uint16_t* p = row + int64_t(s.first) * n;
        // A corner pixel weighs the product of its column and row shares: half by half is (8192 *
        // 8192) >> 14 = 4096, a quarter pixel.
        AddPixel(sums, p, n, (s.firstWeight * rw) >> 14);
        // With one pixel, firstWeight already covers the whole span; going on would count that
        // pixel again as the last one.
        if (s.count == 1)
            continue;
        const uint16_t* last = p + int64_t(s.count - 1) * n;
        if (rw == kWhole)
        {
            // whole pixels of a whole row: every term is the sample itself
            int64_t local[kSamples > 0 ? kSamples : 16] = {};
            // The first and last pixels stay out of this loop because they carry fractional
            // weights of their own.
            for (const uint16_t* q = p + n; q < last; q += n)
                for (int k = 0; k < n; ++k)
                    local[k] += q[k];
            for (int k = 0; k < n; ++k)
                sums[k] += local[k];
            sums[n] += int64_t(kWhole) * (s.count - 2);
        }
        else
        {
            for (const uint16_t* q = p + n; q < last; q += n)
                AddPixel(sums, q, n, rw);
        }
        AddPixel(sums, last, n, (s.lastWeight * rw) >> 14);
    }
}

void AddRowAnySamples(const uint16_t* row, const DownSamplerSpan* spans, int width, int samples,
                      int32_t rowWeight, int64_t* sums)
{
    // Maps the run-time count to a fixed-size instance; other counts use the generic one, which
    // reads the count from its argument.
    switch (samples)
    {
    case 1:
        return AddRow<1>(row, spans, width, 1, rowWeight, sums);
    case 2:
        return AddRow<2>(row, spans, width, 2, rowWeight, sums);
    case 3:
        return AddRow<3>(row, spans, width, 3, rowWeight, sums);
    case 4:
        return AddRow<4>(row, spans, width, 4, rowWeight, sums);
    default:
        return AddRow<0>(row, spans, width, samples, rowWeight, sums);
    }
}

int32_t Weight(double fraction)
{
    // The clamp absorbs floating-point error that puts a fraction just outside 0 to 1. A half
    // becomes 8192.
    return static_cast<int32_t>(std::clamp(fraction, 0.0, 1.0) * kWhole);
}

} // namespace

// Turns the source interval from start to end into pixels and edge weights. For 2.5 to 5.25, first
// is 2 and count 4; pixel 2 weighs 8192, pixel 5 weighs 4096, and pixels 3 and 4 count whole.
DownSamplerSpan DownSamplerCover(double start, double end)
{
    DownSamplerSpan s;
    const double first = std::floor(start);
    // Keeps the count at one or more, even for an empty interval: 3 to 3 gives last = 4.
    const double last = std::max(std::ceil(end), first + 1);
    s.first = TruncateCoordinate(first);
    s.count = TruncateCoordinate(last - first);
    if (s.count == 1)
    {
        // The interval lies inside one pixel, so its length is the weight: 2.25 to 2.75 gives
        // 8192.
        s.firstWeight = s.lastWeight = Weight(end - start);
        return s;
    }
    s.firstWeight = Weight(first + 1 - start);
    s.lastWeight = Weight(end - (last - 1));
    return s;
}

void DownSampler::Begin()
{
    GfxScalerFilter::Begin();
    const ScalerRects r = ScalerRects::Read(m_host->GetParams());
    // Written as !(x > 0) so that NaN is turned away along with zero and negative sizes.
    if (!r.HasScale() || !(r.sourceWidth > 0) || !(r.sourceHeight > 0))
    {
        Fail("The down-sampler has no source or destination size");
        return;
    }
    m_scaleX = r.sourceWidth / r.destWidth;
    m_scaleY = r.sourceHeight / r.destHeight;
    // Output x maps to x * scale + offset in the source. A source 300 wide from 10, shown 100 wide
    // at 20, has scale 3 and offset -50, so output 20 lands on 10.
    m_offsetX = r.sourceX - r.destX * m_scaleX;
    m_offsetY = r.sourceY - r.destY * m_scaleY;
    const PixelFormat work = WorkingFormat16(m_outputFormat);
    m_line.SetFormat(work);
    m_samples = std::max(work.GetBytesPerPixel() / 2, 1);
    m_input = m_host->GetInput(0, m_part);
    if (!m_input)
    {
        Fail("The down-sampler has no input");
        return;
    }
    if (!(m_input->GetPixelFormat() == work))
        m_input->SetPixelFormat(work);
    // No accepted line has this width, so the first ProcessLine builds its columns.
    m_columnsWidth = -1;
}

void DownSampler::End()
{
    m_columns = {};
    m_sums = {};
    m_columnsWidth = -1;
    GfxScalerFilter::End();
}

// Turns an output rectangle into the source area it needs, working from the parameters and not
// from the mapping Begin stores.
void DownSampler::AdjustSourceRect(IntRect& rect, int)
{
    const ScalerRects r = ScalerRects::Read(m_host->GetParams());
    if (!r.HasScale())
    {
        rect = IntRect(0, 0, 0, 0);
        return;
    }
    // the same expressions as the spans, so that the area holds every pixel they touch
    const double sx = r.sourceWidth / r.destWidth, sy = r.sourceHeight / r.destHeight;
    const double ox = r.sourceX - r.destX * sx, oy = r.sourceY - r.destY * sy;
    const DownSamplerSpan columns =
        DownSamplerCover(rect.x * sx + ox, (int64_t(rect.x) + rect.width) * sx + ox);
    const DownSamplerSpan rows =
        DownSamplerCover(rect.y * sy + oy, (int64_t(rect.y) + rect.height) * sy + oy);
    rect = IntRect(columns.first, rows.first, columns.count, rows.count);
}

void DownSampler::BuildColumns(int x, int width)
{
    m_columns.resize(size_t(width));
    int lo = 0, hi = 0;
    for (int i = 0; i < width; ++i)
    {
        const int64_t c = int64_t(x) + i;
        DownSamplerSpan& s = m_columns[size_t(i)];
        // A span ends where its neighbour starts, and both share a split pixel. At scale 1.5 and
        // offset 0, pixels 0 and 1 each take 8192 of source pixel 1.
        s = DownSamplerCover(c * m_scaleX + m_offsetX, (c + 1) * m_scaleX + m_offsetX);
        lo = i == 0 ? s.first : std::min(lo, s.first);
        hi = i == 0 ? s.first + s.count : std::max(hi, s.first + s.count);
    }
    // Makes the spans relative to the fetch origin, because AddRow indexes from the start of the
    // fetched row.
    for (DownSamplerSpan& s : m_columns)
        s.first -= lo;
    m_fetchX = lo;
    m_fetchWidth = hi - lo;
    m_columnsX = x;
    m_columnsWidth = width;
}

void DownSampler::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    if (m_aborted || HasFailed() || width <= 0 || !m_input)
        return;
    // The columns depend only on x and width, so successive lines of one strip reuse them.
    if (x != m_columnsX || width != m_columnsWidth)
        BuildColumns(x, width);
    const int n = m_samples;
    m_sums.assign(size_t(width) * size_t(n + 1), 0);
    const DownSamplerSpan rows =
        DownSamplerCover(y * m_scaleY + m_offsetY, (int64_t(y) + 1) * m_scaleY + m_offsetY);
    const uint8_t* const* lines =
        m_input->GetLines(IntRect(m_fetchX, rows.first, m_fetchWidth, rows.count), this);
    if (!lines)
    {
        Fail("Out of memory for the down-sampler's source lines");
        return;
    }
    for (int r = 0; r < rows.count; ++r)
    {
        // The test for r == 0 comes first, so a single row gets firstWeight, its full coverage.
        const int32_t weight = r == 0 ? rows.firstWeight : r == rows.count - 1 ? rows.lastWeight : kWhole;
        if (weight > 0)
            AddRowAnySamples(reinterpret_cast<const uint16_t*>(lines[r]), m_columns.data(), width, n, weight,
                             m_sums.data());
        // Checked after every source row, so an abort leaves before the line is fetched for output
        // or committed.
        if (m_host->IsAborted())
        {
            m_aborted = true;
            return;
        }
    }
    auto* out = reinterpret_cast<uint16_t*>(m_line.Get(destination, x, y, width, this));
    if (!out)
    {
        Fail("Out of memory for an output line");
        return;
    }
    const int64_t* sums = m_sums.data();
    for (int i = 0; i < width; ++i, sums += n + 1, out += n)
    {
        // The small excess over 16384 keeps the truncating cast from falling one short. Three
        // whole pixels of 100 sum to 300 with weight 49152, which gives about 100.001 and stores
        // 100. A zero weight gives zero samples.
        const double f = sums[n] > 0 ? 16384.24 / double(sums[n]) : 0.0;
        for (int k = 0; k < n; ++k)
            out[k] = static_cast<uint16_t>(std::clamp(f * double(sums[k]), 0.0, 65535.0));
    }
    m_line.Commit(destination, this);
}

GfxFilter* CreateDownSampler(GfxFilterHost* host, int part)
{
    return CreateInitialised<DownSampler>(host, part);
}
