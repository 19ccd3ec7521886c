// Strips and blocks: the parts of a run's output rectangle.
#include "gfxlib/Partitioner.h"

#include "gfxlib/GfxFilterInfo.h"

#include <algorithm>

// Cuts a rectangle into vertical strips, a grid of blocks or horizontal bands, and chooses between
// these for a run. Begin must come first: it fixes the part count, by which strips and bands
// divide, and puts m_current before the first part. Next then steps through the parts, and
// GetCurrentRect gives the one it stands on.
Partitioner::~Partitioner() = default;

bool Partitioner::Next(int)
{
    ++m_current;
    return m_current < m_parts;
}

IntRect Partitioner::GetCurrentRect()
{
    return GetPartRect(m_current);
}

int Partitioner::GetCurrentIndex()
{
    return m_current;
}

void Partitioner::ReportWorkerStats(int, int64_t, int64_t) {}

PartitionerHorizontalSplit::PartitionerHorizontalSplit(int maxParts, int minWidth, int minPixels)
    : m_maxParts(std::max(maxParts, 1)), m_minWidth(minWidth), m_minPixels(minPixels)
{
}

int PartitionerHorizontalSplit::Begin()
{
    const int64_t width = std::max(m_rect.width, 0), height = std::max(m_rect.height, 0);
    int parts = m_maxParts;
    // Fewer parts are tried until each is wide and large enough. With 8 parts at most, width 300,
    // height 100 and minimums of 50 and 2500, it stops at 6 strips of 50 pixels.
    while (parts > 1 && (width / parts < m_minWidth || width / parts * height < m_minPixels))
        --parts;
    m_parts = parts;
    m_current = -1;
    return m_parts;
}

IntRect PartitionerHorizontalSplit::GetPartRect(int part)
{
    const int64_t width = m_rect.width;
    // Each right edge uses the formula of the next left edge, so rounding leaves no gap or
    // overlap: width 10 in 3 parts has edges 0, 3, 6 and 10.
    const int64_t left = m_rect.x + part * width / m_parts;
    const int64_t right = m_rect.x + (part + 1) * width / m_parts;
    return IntRect(static_cast<int32_t>(left), m_rect.y, static_cast<int32_t>(right - left), m_rect.height);
}

PartitionerBlocks::PartitionerBlocks(int blockHeight, int columns)
    : m_blockHeight(std::max(blockHeight, 1)), m_columns(std::max(columns, 1))
{
}

int PartitionerBlocks::Begin()
{
    const int height = std::max(m_rect.height, 0);
    // Rounds up, so height 100 in blocks of 32 gives 4 rows, the last 4 lines high. An empty
    // height gives no parts, and Next fails at once.
    m_rows = (height + m_blockHeight - 1) / m_blockHeight;
    m_current = -1;
    m_parts = m_columns * m_rows;
    return m_parts;
}

IntRect PartitionerBlocks::GetPartRect(int part)
{
    const int column = part % m_columns, row = part / m_columns;
    const int64_t width = m_rect.width;
    const int64_t left = column * width / m_columns, right = (column + 1) * width / m_columns;
    const int top = row * m_blockHeight, bottom = std::min(m_rect.height, (row + 1) * m_blockHeight);
    return IntRect(static_cast<int32_t>(m_rect.x + left), m_rect.y + top, static_cast<int32_t>(right - left),
                   bottom - top);
}

PartitionerBands::PartitionerBands(int maxParts, int minPixels)
    : m_maxParts(std::max(maxParts, 1)), m_minPixels(minPixels)
{
}

int PartitionerBands::Begin()
{
    const int64_t pixels = int64_t(std::max(m_rect.width, 0)) * std::max(m_rect.height, 0);
    // A band needs at least one line, so the height limits the count too.
    int parts = std::min(m_maxParts, std::max(m_rect.height, 1));
    while (parts > 1 && pixels / parts < m_minPixels)
        --parts;
    m_parts = parts;
    m_current = -1;
    return m_parts;
}

IntRect PartitionerBands::GetPartRect(int part)
{
    const int64_t height = m_rect.height;
    const int64_t top = part * height / m_parts, bottom = (part + 1) * height / m_parts;
    return IntRect(m_rect.x, static_cast<int32_t>(m_rect.y + top), m_rect.width,
                   static_cast<int32_t>(bottom - top));
}

int ComputeBufferedLines(uint64_t budget, int bitsPerPixel, int width, int height)
{
    const uint64_t lineBytes = (uint64_t(std::max(bitsPerPixel, 0)) * uint64_t(std::max(width, 0)) + 7) / 8;
    // A line larger than the budget still gets one line, as does a line of no bytes, which would
    // otherwise divide by zero.
    const uint64_t lines = lineBytes == 0 || lineBytes > budget ? 1 : budget / lineBytes;
    return static_cast<int>(std::clamp<uint64_t>(lines, 1, uint64_t(std::max(height, 1))));
}

std::unique_ptr<Partitioner> ChoosePartitioner(uint8_t flags, int threadCount, int bufferedLines)
{
    if ((flags & kGfxFlagOverPartition) && bufferedLines >= 32)
    {
        const int blockHeight = bufferedLines / 2 <= 32 ? 32 : bufferedLines / 2;
        // With 4 threads, 40 buffered lines give blocks of 32 in 8 columns, since only one row of
        // blocks fits; 100 lines give blocks of 50 in 4 columns.
        const int columns = bufferedLines / blockHeight < 2 ? 2 * threadCount : threadCount;
        return std::make_unique<PartitionerBlocks>(blockHeight, columns);
    }
    return std::make_unique<PartitionerHorizontalSplit>(threadCount, 50, 2500);
}

std::unique_ptr<Partitioner> ChooseParallelPartitioner(uint8_t flags, int threadCount)
{
    const int workers = std::max(threadCount, 1);
    if (flags & kGfxFlagOverPartition)
        return std::make_unique<PartitionerBands>(8 * workers, 0);
    return std::make_unique<PartitionerBands>(3 * workers, 2500);
}
