// Band-wise separable resampling over the two axis plans.
#include "resamplers/KernelResampleEngine.h"

#include "RowPasses.h"
#include "StraightAlpha.h"
#include "resamplers/WorkerGroup.h"

#include <algorithm>
#include <climits>

namespace
{

// Work items of one pass: about this many destination samples each, so a
// wide row is shared between threads and a narrow one is not cut to crumbs.
constexpr int64_t kSamplesPerItem = 8192;
// Destination pixels per band: few bands, so that the threads rarely wait for
// one another, yet an abort is still answered within some milliseconds.
constexpr int64_t kPixelsPerBand = int64_t(1) << 22;

// Destination rows that one item of the vertical pass after the horizontal
// one computes, one after another.
constexpr int kRowsPerGroup = 16;

// Source rows per band at most, so that a large reduction does not hold the
// whole source at once.
constexpr int64_t kSourceRowsPerBand = 512;

// The vertical sums of one item of a vertical-first pass, per thread.
thread_local std::vector<int32_t> t_columnSums;
// The rows that one vertical pass reads, per thread.
thread_local std::vector<const void*> t_tapRows;

// The three parts of a source row read in place: the left edge strip, the
// row itself and the right edge strip (KernelResampleEngine::SourceRows).
enum ColumnPart : int
{
    kLeftStrip = 0,
    kInside = 1,
    kRightStrip = 2,
};

// The part that holds every tap of a destination column whose first tap is
// at window column firstTap.
ColumnPart PartOfColumn(int32_t firstTap, int taps, const KernelResampleEngine::SourceRows& source)
{
    if (firstTap < source.insideStart)
        return kLeftStrip;
    if (firstTap + taps > source.insideEnd)
        return kRightStrip;
    return kInside;
}

// The pixels of part of source row i, and the window column of its first pixel.
const void* PartRow(const KernelResampleEngine::SourceRows& source, ColumnPart part, int32_t i, int taps,
                    int32_t& origin)
{
    switch (part)
    {
    case kLeftStrip:
        origin = 0;
        return source.left[i];
    case kRightStrip:
        origin = source.insideEnd - taps;
        return source.right[i];
    case kInside:
        break;
    }
    origin = source.insideStart;
    return source.rows[i];
}

int32_t FloorMod(int32_t a, int32_t b)
{
    const int32_t m = a % b;
    return m < 0 ? m + b : m;
}

void ForEach(WorkerGroup* workers, int64_t count, const std::function<void(int64_t)>& work)
{
    if (workers)
        workers->ForEach(count, work);
    else
        for (int64_t i = 0; i < count; ++i)
            work(i);
}

} // namespace

KernelResampleEngine::KernelResampleEngine() : m_passes(std::make_unique<RowPasses>()) {}

KernelResampleEngine::~KernelResampleEngine() = default;

bool KernelResampleEngine::Setup(const ResampleKernel& kernel, double sourceX, double sourceY,
                                 double sourceWidth, double sourceHeight, int destWidth, int destHeight,
                                 int samplesPerPixel, int bitsPerSample, bool simd, const AxisExtent& columns,
                                 const AxisExtent& rows)
{
    if (samplesPerPixel < 1 || samplesPerPixel > 16)
        return false;
    ResampleAxis horizontal, vertical;
    if (!horizontal.Build(kernel, sourceX, sourceWidth, destWidth, columns) ||
        !vertical.Build(kernel, sourceY, sourceHeight, destHeight, rows))
        return false;
    const RowPasses passes = SelectRowPasses(bitsPerSample, samplesPerPixel, horizontal.taps, simd);
    if (!passes.horizontalFirst || !passes.verticalSecond || !passes.verticalFirst ||
        !passes.horizontalSecond)
        return false;
    m_horizontal = std::move(horizontal);
    m_vertical = std::move(vertical);
    m_samples = samplesPerPixel;
    m_bytesPerSample = bitsPerSample / 8;
    m_alpha = -1;
    *m_passes = passes;
    m_verticalFirst = destHeight < sourceHeight;
    m_intermediateRowSamples = int64_t(destWidth) * samplesPerPixel;
    m_intermediate.clear();
    m_slotRow.clear();
    return true;
}

void KernelResampleEngine::SourceRowsFor(int row, int count, int32_t& first, int32_t& rowCount) const
{
    // Folded taps need not move down with the rows.
    const auto [low, high] =
        std::minmax_element(m_vertical.firstTap.begin() + row, m_vertical.firstTap.begin() + row + count);
    first = m_vertical.windowStart + *low;
    rowCount = *high - *low + m_vertical.taps;
}

void KernelResampleEngine::EnsureSlots(int32_t rowCount)
{
    if (static_cast<int32_t>(m_slotRow.size()) >= rowCount)
        return;
    m_slotRow.assign(rowCount, INT32_MIN);
    m_intermediate.assign(size_t(rowCount) * m_intermediateRowSamples, 0);
}

int KernelResampleEngine::GetBandRows() const
{
    int64_t rows = kPixelsPerBand / std::max(1, m_horizontal.destSize);
    // source rows per destination row, rounded up
    const int64_t step = (int64_t(m_vertical.windowSize) + m_vertical.destSize - 1) / m_vertical.destSize;
    rows = std::min(rows, kSourceRowsPerBand / std::max<int64_t>(1, step));
    return static_cast<int>(std::clamp<int64_t>(rows, 1, 1024));
}

void KernelResampleEngine::ComputeRows(int row, int count, const void* const* sourceRows, uint8_t* out,
                                       int64_t outStride, WorkerGroup* workers)
{
    SourceRows whole;
    whole.rows = sourceRows;
    whole.insideEnd = m_horizontal.windowSize;
    std::vector<uint8_t*> outRows(count);
    for (int i = 0; i < count; ++i)
        outRows[i] = out + int64_t(i) * outStride;
    ComputeRows(row, count, whole, outRows.data(), workers);
}

void KernelResampleEngine::ComputeRows(int row, int count, const SourceRows& source, uint8_t* const* outRows,
                                       WorkerGroup* workers)
{
    int32_t first = 0, rowCount = 0;
    SourceRowsFor(row, count, first, rowCount);
    const SourceRows& rows = m_alpha >= 0 ? Premultiplied(source, rowCount, workers) : source;
    if (m_verticalFirst)
        ComputeVerticalFirst(row, count, first, rows, outRows, workers);
    else
        ComputeHorizontalFirst(row, count, first, rowCount, rows, outRows, workers);
    if (m_alpha >= 0)
        ForEach(workers, count,
                [&](int64_t r) {
                    UnpremultiplyRow(outRows[r], m_horizontal.destSize, m_samples, m_alpha, m_bytesPerSample);
                });
}

const KernelResampleEngine::SourceRows&
KernelResampleEngine::Premultiplied(const SourceRows& source, int32_t rowCount, WorkerGroup* workers)
{
    // Each part of each row on its own: rows read in place stay in place
    // where they are opaque.
    const int taps = m_horizontal.taps;
    const bool left = source.insideStart > 0, right = source.insideEnd < m_horizontal.windowSize;
    const int32_t partPixels[3] = {source.insideStart + taps, source.insideEnd - source.insideStart,
                                   m_horizontal.windowSize - (source.insideEnd - taps)};
    const void* const* parts[3] = {source.left, source.rows, source.right};
    const size_t n = size_t(3) * rowCount;
    m_premultiplied.resize(std::max(m_premultiplied.size(), n));
    m_premultipliedRows.resize(n);
    ForEach(workers, rowCount,
            [&](int64_t i)
            {
                for (int part = 0; part < 3; ++part)
                    if (part == kInside || (part == kLeftStrip ? left : right))
                        m_premultipliedRows[part * rowCount + i] =
                            PremultiplyRow(parts[part][i], partPixels[part], m_samples, m_alpha,
                                           m_bytesPerSample, m_premultiplied[part * rowCount + i]);
            });
    m_premultipliedSource = source;
    m_premultipliedSource.left = m_premultipliedRows.data();
    m_premultipliedSource.rows = m_premultipliedRows.data() + rowCount;
    m_premultipliedSource.right = m_premultipliedRows.data() + 2 * size_t(rowCount);
    return m_premultipliedSource;
}

void KernelResampleEngine::ComputeHorizontalFirst(int row, int count, int32_t first, int32_t rowCount,
                                                  const SourceRows& source, uint8_t* const* outRows,
                                                  WorkerGroup* workers)
{
    EnsureSlots(rowCount);
    const int32_t slots = static_cast<int32_t>(m_slotRow.size());

    // Horizontal pass over the source rows that no slot holds yet.
    std::vector<int32_t> pending;
    for (int32_t i = 0; i < rowCount; ++i)
        if (m_slotRow[FloorMod(first + i, slots)] != first + i)
            pending.push_back(i);
    const int destWidth = m_horizontal.destSize;
    const int taps = m_horizontal.taps;
    const int64_t columnsPerItem = std::max<int64_t>(1, kSamplesPerItem / m_samples);
    const int64_t columnItems = (destWidth + columnsPerItem - 1) / columnsPerItem;
    ForEach(workers, int64_t(pending.size()) * columnItems,
            [&](int64_t item)
            {
                const int32_t i = pending[item / columnItems];
                const int c0 = static_cast<int>((item % columnItems) * columnsPerItem);
                const int end = static_cast<int>(std::min<int64_t>(c0 + columnsPerItem, destWidth));
                int32_t* slot =
                    &m_intermediate[size_t(FloorMod(first + i, slots)) * m_intermediateRowSamples];
                // Runs of columns whose taps lie in the same one of the row's parts.
                for (int c = c0; c < end;)
                {
                    const ColumnPart part = PartOfColumn(m_horizontal.firstTap[c], taps, source);
                    int e = c + 1;
                    while (e < end && PartOfColumn(m_horizontal.firstTap[e], taps, source) == part)
                        ++e;
                    int32_t origin = 0;
                    const void* from = PartRow(source, part, i, taps, origin);
                    m_passes->horizontalFirst(from, &m_horizontal.firstTap[c], origin,
                                              &m_horizontal.weights[size_t(c) * taps], e - c, taps, m_samples,
                                              slot + int64_t(c) * m_samples);
                    c = e;
                }
            });
    for (int32_t i : pending)
        m_slotRow[FloorMod(first + i, slots)] = first + i;

    // Vertical pass over groups of destination rows: the rows of a group
    // share most of their taps' intermediate rows, which then stay in the
    // cache of the thread that works on the group.
    const int vtaps = m_vertical.taps;
    const int64_t rowSamples = m_intermediateRowSamples;
    const int64_t sampleItems = (rowSamples + kSamplesPerItem - 1) / kSamplesPerItem;
    const int64_t groups = (count + kRowsPerGroup - 1) / kRowsPerGroup;
    ForEach(workers, groups * sampleItems,
            [&](int64_t item)
            {
                const int64_t s0 = (item % sampleItems) * kSamplesPerItem;
                const int64_t n = std::min(kSamplesPerItem, rowSamples - s0);
                const int groupStart = row + static_cast<int>(item / sampleItems) * kRowsPerGroup;
                const int groupEnd = std::min(groupStart + kRowsPerGroup, row + count);
                std::vector<const void*>& rows = t_tapRows;
                rows.resize(vtaps);
                for (int r = groupStart; r < groupEnd; ++r)
                {
                    const int32_t top = m_vertical.windowStart + m_vertical.firstTap[r];
                    for (int j = 0; j < vtaps; ++j)
                        rows[j] = &m_intermediate[size_t(FloorMod(top + j, slots)) * rowSamples + s0];
                    m_passes->verticalSecond(rows.data(), &m_vertical.weights[size_t(r) * vtaps], vtaps, n,
                                             outRows[r - row] + s0 * m_bytesPerSample);
                }
            });
}

void KernelResampleEngine::ComputeVerticalFirst(int row, int count, int32_t first, const SourceRows& source,
                                                uint8_t* const* outRows, WorkerGroup* workers)
{
    const int destWidth = m_horizontal.destSize;
    const int htaps = m_horizontal.taps, vtaps = m_vertical.taps;
    const int64_t pixelBytes = int64_t(m_samples) * m_bytesPerSample;
    const int64_t columnsPerItem = std::max<int64_t>(1, kSamplesPerItem / m_samples);
    const int64_t columnItems = (destWidth + columnsPerItem - 1) / columnsPerItem;
    ForEach(workers, int64_t(count) * columnItems,
            [&](int64_t item)
            {
                const int r = row + static_cast<int>(item / columnItems);
                const int c0 = static_cast<int>((item % columnItems) * columnsPerItem);
                const int n = static_cast<int>(std::min<int64_t>(columnsPerItem, destWidth - c0));
                // the source columns these destination columns read
                const auto [low, high] = std::minmax_element(m_horizontal.firstTap.begin() + c0,
                                                             m_horizontal.firstTap.begin() + c0 + n);
                const int32_t column0 = *low;
                const int32_t columns = *high + htaps - column0;
                const int32_t top = m_vertical.windowStart + m_vertical.firstTap[r] - first;
                std::vector<int32_t>& column = t_columnSums;
                column.resize(size_t(columns) * m_samples);
                std::vector<const void*>& rows = t_tapRows;
                rows.resize(vtaps);
                // The columns' sums from each part of the rows they lie in.
                const int32_t end = column0 + columns;
                const int32_t bounds[4] = {column0, std::clamp(source.insideStart, column0, end),
                                           std::clamp(source.insideEnd, column0, end), end};
                for (ColumnPart part : {kLeftStrip, kInside, kRightStrip})
                {
                    const int32_t from = bounds[part], to = bounds[part + 1];
                    if (to <= from)
                        continue;
                    for (int j = 0; j < vtaps; ++j)
                    {
                        int32_t origin = 0;
                        const void* base = PartRow(source, part, top + j, htaps, origin);
                        rows[j] = static_cast<const uint8_t*>(base) + (from - origin) * pixelBytes;
                    }
                    m_passes->verticalFirst(rows.data(), &m_vertical.weights[size_t(r) * vtaps], vtaps,
                                            int64_t(to - from) * m_samples,
                                            column.data() + int64_t(from - column0) * m_samples);
                }
                m_passes->horizontalSecond(column.data(), &m_horizontal.firstTap[c0], column0,
                                           &m_horizontal.weights[size_t(c0) * htaps], n, htaps, m_samples,
                                           outRows[r - row] + c0 * pixelBytes);
            });
}

int KernelResampleEngine::Run(int startRow, const SupplyRows& supplyRows, const TakeRow& takeRow,
                              const Aborted& aborted, WorkerGroup* workers)
{
    SourceRows whole;
    whole.insideEnd = m_horizontal.windowSize;
    RunRows rows;
    rows.supply = [&](int32_t first, int32_t count) -> const SourceRows*
    {
        whole.rows = supplyRows(first, count);
        return whole.rows ? &whole : nullptr;
    };
    rows.take = takeRow;
    rows.aborted = aborted;
    return Run(startRow, rows, workers);
}

int KernelResampleEngine::Run(int startRow, const RunRows& rows, WorkerGroup* workers)
{
    const int height = m_vertical.destSize;
    const int band = GetBandRows();
    const int64_t rowBytes = GetDestRowBytes();
    m_bandRows.resize(band);
    std::vector<bool> inPlace(band);
    int row = std::max(0, startRow);
    while (row < height)
    {
        if (rows.aborted && rows.aborted())
            break;
        const int count = std::min(band, height - row);
        int32_t first = 0, rowCount = 0;
        SourceRowsFor(row, count, first, rowCount);
        const SourceRows* source = rows.supply(first, rowCount);
        if (!source)
            break;
        for (int i = 0; i < count; ++i)
        {
            m_bandRows[i] = rows.inPlaceRow ? rows.inPlaceRow(row + i) : nullptr;
            if ((inPlace[i] = m_bandRows[i] != nullptr))
                continue;
            // The band buffer only for rows that are handed on.
            if (m_band.empty())
                m_band.resize(size_t(band) * rowBytes);
            m_bandRows[i] = m_band.data() + int64_t(i) * rowBytes;
        }
        ComputeRows(row, count, *source, m_bandRows.data(), workers);
        for (int i = 0; i < count; ++i)
            if (!inPlace[i])
                rows.take(row + i, m_bandRows[i]);
        row += count;
        if (rows.bandDone)
            rows.bandDone(row);
    }
    return row - std::max(0, startRow);
}
