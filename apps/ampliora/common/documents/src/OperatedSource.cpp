// Gathering operated-source pixels from the decoded source.
#include "OperatedSource.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

namespace
{

// Calls work with the pixel size as a constant for the usual sizes (0 for
// any other: the work then reads n).
template <class Work> void WithPixelSize(size_t n, Work work)
{
    switch (n)
    {
    case 1:
        return work(std::integral_constant<size_t, 1>());
    case 2:
        return work(std::integral_constant<size_t, 2>());
    case 3:
        return work(std::integral_constant<size_t, 3>());
    case 4:
        return work(std::integral_constant<size_t, 4>());
    case 6:
        return work(std::integral_constant<size_t, 6>());
    case 8:
        return work(std::integral_constant<size_t, 8>());
    default:
        return work(std::integral_constant<size_t, 0>());
    }
}

// A run of stored pixels, forwards or backwards, into consecutive pixels.
void CopyRun(uint8_t* to, const uint8_t* from, int count, int step, size_t n)
{
    if (step == 1)
    {
        std::memcpy(to, from, size_t(count) * n);
        return;
    }
    WithPixelSize(n,
                  [&](auto constant)
                  {
                      const size_t size = constant ? constant() : n;
                      for (int i = 0; i < count; ++i, to += size, from -= size)
                          std::memcpy(to, from, size);
                  });
}

// One stored row's pixels at the stored columns xs into out, outStep bytes
// apart.
void Scatter(uint8_t* out, size_t outStep, const uint8_t* row, const int* xs, int count, size_t n)
{
    WithPixelSize(n,
                  [&](auto constant)
                  {
                      const size_t size = constant ? constant() : n;
                      for (int i = 0; i < count; ++i, out += outStep)
                          std::memcpy(out, row + size_t(xs[i]) * size, size);
                  });
}

// Index lists of this thread, kept between calls so that serving a line
// allocates nothing.
std::vector<int>& Scratch(int which, int size)
{
    thread_local std::vector<int> lists[3];
    std::vector<int>& list = lists[which];
    if (list.size() < size_t(std::max(size, 0)))
        list.resize(size_t(size));
    return list;
}

bool IsConsecutive(const int* v, int count)
{
    for (int i = 1; i < count; ++i)
        if (v[i] != v[0] + i)
            return false;
    return true;
}

// Pixel k of a byte sits in bits k x bits-per-pixel upwards.
unsigned ReadBits(const uint8_t* row, int64_t x, int bits)
{
    const int64_t bit = x * bits;
    return (row[bit >> 3] >> (bit & 7)) & ((1u << bits) - 1);
}

void WriteBits(uint8_t* row, int64_t x, int bits, unsigned value)
{
    const int64_t bit = x * bits;
    const unsigned mask = ((1u << bits) - 1) << (bit & 7);
    row[bit >> 3] = uint8_t((row[bit >> 3] & ~mask) | ((value << (bit & 7)) & mask));
}

} // namespace

OperatedSource::OperatedSource(const amImage& image)
{
    m_cache = image.GetSourceCache();
    m_format = image.GetPixelFormat();
    m_bitsPerPixel = m_format.GetBitsPerPixel();
    const ImageOperations& ops = image.GetOperations();
    const int g = ops.GetOrientation();
    m_t = kOrientationTable[g];
    m_turned = g % 2 != 0;
    const IntRect crop = ops.GetCropRect();
    const wxSize size = image.GetSize();
    m_width = size.x;
    m_height = size.y;
    m_baseX = (crop.width - 1) * m_t.t0 + crop.x;
    m_baseY = (crop.height - 1) * m_t.t1 + crop.y;
    m_valid = image.IsValid() && m_cache && m_bitsPerPixel > 0 && m_width > 0 && m_height > 0 &&
              m_cache->GetPixelAddress(0, 0) != nullptr;
}

const uint8_t* OperatedSource::StoredRow(int y) const
{
    return m_cache ? m_cache->GetPixelAddress(0, y) : nullptr;
}

const uint8_t* OperatedSource::GetSourceIdentity() const
{
    return StoredRow(0);
}

void OperatedSource::GatherGrid(const int* rows, int rowCount, const int* cols, int colCount, uint8_t* out,
                                size_t outStride) const
{
    if (rowCount <= 0 || colCount <= 0)
        return;
    if (m_bitsPerPixel % 8 != 0)
        return GatherBits(rows, rowCount, cols, colCount, out, outStride);
    const size_t n = size_t(m_bitsPerPixel) / 8;
    if (!m_turned)
    {
        // An output line is part of one stored row.
        const bool run = IsConsecutive(cols, colCount);
        std::vector<int>& xs = Scratch(0, run ? 0 : colCount);
        for (int j = 0; !run && j < colCount; ++j)
            xs[size_t(j)] = StoredX(cols[j], 0);
        for (int i = 0; i < rowCount; ++i)
        {
            uint8_t* to = out + size_t(i) * outStride;
            const uint8_t* row = StoredRow(StoredY(0, rows[i]));
            if (!row)
                std::memset(to, 0, size_t(colCount) * n);
            else if (run)
                CopyRun(to, row + size_t(StoredX(cols[0], rows[i])) * n, colCount, m_t.t2, n);
            else
                Scatter(to, n, row, xs.data(), colCount, n);
        }
        return;
    }
    // An output line is a stored column: walk the stored rows (one per output
    // column) and take every output line's pixel from each. Consecutive
    // stored rows lie a row apart in memory, so nothing fetches them early
    // by itself: the rows some steps ahead are asked for explicitly, which
    // keeps enough reads in flight.
    std::vector<int>& xs = Scratch(0, rowCount);
    for (int i = 0; i < rowCount; ++i)
        xs[size_t(i)] = StoredX(0, rows[i]);
    const auto [low, high] = std::minmax_element(xs.begin(), xs.begin() + rowCount);
    const size_t spanStart = size_t(*low) * n, spanEnd = size_t(*high + 1) * n;
    constexpr int kAhead = 16;
    const uint8_t* ahead[kAhead];
    const auto fetch = [&](int j)
    {
        const uint8_t* row = StoredRow(StoredY(cols[j], 0));
        ahead[j % kAhead] = row;
        for (size_t b = spanStart; row && b < spanEnd + 63; b += 64)
            __builtin_prefetch(row + std::min(b, spanEnd - 1));
    };
    for (int j = 0; j < std::min(kAhead, colCount); ++j)
        fetch(j);
    for (int j = 0; j < colCount; ++j)
    {
        uint8_t* to = out + size_t(j) * n;
        const uint8_t* row = ahead[j % kAhead];
        if (j + kAhead < colCount)
            fetch(j + kAhead);
        if (!row)
            for (int i = 0; i < rowCount; ++i)
                std::memset(to + size_t(i) * outStride, 0, n);
        else
            Scatter(to, outStride, row, xs.data(), rowCount, n);
    }
}

void OperatedSource::GatherBits(const int* rows, int rowCount, const int* cols, int colCount, uint8_t* out,
                                size_t outStride) const
{
    const int bits = m_bitsPerPixel;
    for (int i = 0; i < rowCount; ++i)
    {
        uint8_t* to = out + size_t(i) * outStride;
        std::memset(to, 0, LineBytes(colCount));
        for (int j = 0; j < colCount; ++j)
            if (const uint8_t* row = StoredRow(StoredY(cols[j], rows[i])))
                WriteBits(to, j, bits, ReadBits(row, StoredX(cols[j], rows[i]), bits));
    }
}

void OperatedSource::GatherLine(int x, int y, int count, uint8_t* out) const
{
    GatherLines(x, y, count, 1, out, LineBytes(count));
}

void OperatedSource::GatherLines(int x, int y, int count, int rowCount, uint8_t* out, size_t outStride) const
{
    std::vector<int>& rows = Scratch(1, rowCount);
    std::vector<int>& cols = Scratch(2, count);
    for (int i = 0; i < rowCount; ++i)
        rows[size_t(i)] = y + i;
    for (int j = 0; j < count; ++j)
        cols[size_t(j)] = x + j;
    GatherGrid(rows.data(), rowCount, cols.data(), count, out, outStride);
}
