// Band-wise separable resampling over the two axis plans.
#include "resamplers/KernelResampleEngine.h"

#include "RowPasses.h"
#include "StraightAlpha.h"
#include "resamplers/WorkerGroup.h"

#include <algorithm>
#include <climits>

namespace {

// Work items of one pass: about this many destination samples each, so a
// wide row is shared between threads and a narrow one is not cut to crumbs.
constexpr int64_t kSamplesPerItem = 8192;
// Destination pixels per band: few bands, so that the threads rarely wait for
// one another, yet an abort is still answered within some milliseconds.
constexpr int64_t kPixelsPerBand = int64_t(1) << 22;

// Source rows per band at most, so that a large reduction does not hold the
// whole source at once.
constexpr int64_t kSourceRowsPerBand = 512;

// The vertical sums of one item of a vertical-first pass, per thread.
thread_local std::vector<int32_t> t_columnSums;
// The rows that one vertical pass reads, per thread.
thread_local std::vector<const void*> t_tapRows;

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

bool KernelResampleEngine::Setup(const ResampleKernel& kernel, double sourceX, double sourceY, double sourceWidth,
                                 double sourceHeight, int destWidth, int destHeight, int samplesPerPixel,
                                 int bitsPerSample, bool simd, const AxisExtent& columns, const AxisExtent& rows)
{
    if (samplesPerPixel < 1 || samplesPerPixel > 16)
        return false;
    ResampleAxis horizontal, vertical;
    if (!horizontal.Build(kernel, sourceX, sourceWidth, destWidth, columns) ||
        !vertical.Build(kernel, sourceY, sourceHeight, destHeight, rows))
        return false;
    const RowPasses passes = SelectRowPasses(bitsPerSample, samplesPerPixel, horizontal.taps, simd);
    if (!passes.horizontalFirst || !passes.verticalSecond || !passes.verticalFirst || !passes.horizontalSecond)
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
    int32_t first = 0, rowCount = 0;
    SourceRowsFor(row, count, first, rowCount);
    if (m_alpha >= 0)
    {
        m_premultiplied.resize(std::max<size_t>(m_premultiplied.size(), rowCount));
        m_premultipliedRows.resize(rowCount);
        ForEach(workers, rowCount, [&](int64_t i) {
            m_premultipliedRows[i] = PremultiplyRow(sourceRows[i], m_horizontal.windowSize, m_samples, m_alpha,
                                                    m_bytesPerSample, m_premultiplied[i]);
        });
        sourceRows = m_premultipliedRows.data();
    }
    if (m_verticalFirst)
        ComputeVerticalFirst(row, count, first, sourceRows, out, outStride, workers);
    else
        ComputeHorizontalFirst(row, count, first, rowCount, sourceRows, out, outStride, workers);
    if (m_alpha >= 0)
        ForEach(workers, count, [&](int64_t r) {
            UnpremultiplyRow(out + r * outStride, m_horizontal.destSize, m_samples, m_alpha, m_bytesPerSample);
        });
}

void KernelResampleEngine::ComputeHorizontalFirst(int row, int count, int32_t first, int32_t rowCount,
                                                  const void* const* sourceRows, uint8_t* out, int64_t outStride,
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
    ForEach(workers, int64_t(pending.size()) * columnItems, [&](int64_t item) {
        const int32_t i = pending[item / columnItems];
        const int c0 = static_cast<int>((item % columnItems) * columnsPerItem);
        const int n = static_cast<int>(std::min<int64_t>(columnsPerItem, destWidth - c0));
        int32_t* slot = &m_intermediate[size_t(FloorMod(first + i, slots)) * m_intermediateRowSamples];
        m_passes->horizontalFirst(sourceRows[i], &m_horizontal.firstTap[c0], 0,
                                  &m_horizontal.weights[size_t(c0) * taps], n, taps, m_samples,
                                  slot + int64_t(c0) * m_samples);
    });
    for (int32_t i : pending)
        m_slotRow[FloorMod(first + i, slots)] = first + i;

    // Vertical pass per destination row.
    const int vtaps = m_vertical.taps;
    const int64_t rowSamples = m_intermediateRowSamples;
    const int64_t sampleItems = (rowSamples + kSamplesPerItem - 1) / kSamplesPerItem;
    ForEach(workers, int64_t(count) * sampleItems, [&](int64_t item) {
        const int r = row + static_cast<int>(item / sampleItems);
        const int64_t s0 = (item % sampleItems) * kSamplesPerItem;
        const int64_t n = std::min(kSamplesPerItem, rowSamples - s0);
        const int32_t top = m_vertical.windowStart + m_vertical.firstTap[r];
        std::vector<const void*>& rows = t_tapRows;
        rows.resize(vtaps);
        for (int j = 0; j < vtaps; ++j)
            rows[j] = &m_intermediate[size_t(FloorMod(top + j, slots)) * rowSamples + s0];
        m_passes->verticalSecond(rows.data(), &m_vertical.weights[size_t(r) * vtaps], vtaps, n,
                                 out + int64_t(r - row) * outStride + s0 * m_bytesPerSample);
    });
}

void KernelResampleEngine::ComputeVerticalFirst(int row, int count, int32_t first, const void* const* sourceRows,
                                                uint8_t* out, int64_t outStride, WorkerGroup* workers)
{
    const int destWidth = m_horizontal.destSize;
    const int htaps = m_horizontal.taps, vtaps = m_vertical.taps;
    const int64_t pixelBytes = int64_t(m_samples) * m_bytesPerSample;
    const int64_t columnsPerItem = std::max<int64_t>(1, kSamplesPerItem / m_samples);
    const int64_t columnItems = (destWidth + columnsPerItem - 1) / columnsPerItem;
    ForEach(workers, int64_t(count) * columnItems, [&](int64_t item) {
        const int r = row + static_cast<int>(item / columnItems);
        const int c0 = static_cast<int>((item % columnItems) * columnsPerItem);
        const int n = static_cast<int>(std::min<int64_t>(columnsPerItem, destWidth - c0));
        // the source columns these destination columns read
        const auto [low, high] =
            std::minmax_element(m_horizontal.firstTap.begin() + c0, m_horizontal.firstTap.begin() + c0 + n);
        const int32_t column0 = *low;
        const int32_t columns = *high + htaps - column0;
        const int32_t top = m_vertical.windowStart + m_vertical.firstTap[r] - first;
        std::vector<const void*>& rows = t_tapRows;
        rows.resize(vtaps);
        for (int j = 0; j < vtaps; ++j)
            rows[j] = static_cast<const uint8_t*>(sourceRows[top + j]) + column0 * pixelBytes;
        std::vector<int32_t>& column = t_columnSums;
        column.resize(size_t(columns) * m_samples);
        m_passes->verticalFirst(rows.data(), &m_vertical.weights[size_t(r) * vtaps], vtaps,
                                int64_t(columns) * m_samples, column.data());
        m_passes->horizontalSecond(column.data(), &m_horizontal.firstTap[c0], column0,
                                   &m_horizontal.weights[size_t(c0) * htaps], n, htaps, m_samples,
                                   out + int64_t(r - row) * outStride + c0 * pixelBytes);
    });
}

int KernelResampleEngine::Run(int startRow, const SupplyRows& supplyRows, const TakeRow& takeRow,
                              const Aborted& aborted, WorkerGroup* workers)
{
    const int height = m_vertical.destSize;
    const int band = GetBandRows();
    const int64_t rowBytes = GetDestRowBytes();
    m_band.resize(size_t(band) * rowBytes);
    int row = std::max(0, startRow);
    while (row < height)
    {
        if (aborted && aborted())
            break;
        const int count = std::min(band, height - row);
        int32_t first = 0, rowCount = 0;
        SourceRowsFor(row, count, first, rowCount);
        const void* const* rows = supplyRows(first, rowCount);
        if (!rows)
            break;
        ComputeRows(row, count, rows, m_band.data(), rowBytes, workers);
        for (int i = 0; i < count; ++i)
            takeRow(row + i, m_band.data() + int64_t(i) * rowBytes);
        row += count;
    }
    return row - std::max(0, startRow);
}
