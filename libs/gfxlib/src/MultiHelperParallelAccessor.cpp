// MultiHelperParallelAccessor: the parts of a run fill an image in memory.
#include "gfxlib/MultiHelperParallelAccessor.h"

#include "tessary/ConvertPixelRow.h"

#include <algorithm>
#include <cstring>

namespace
{

// The flag of the frontier word once no further row may be begun.
constexpr int64_t kStopped = int64_t(1) << 40;

// Room for pixels of any size in a dropped piece: a filter may have changed
// its format (15 channels and 7 extra samples of 8 bytes).
constexpr uint64_t kWidestPixel = 8 * (15 + 7);

} // namespace

bool MultiHelperParallelAccessor::HoldsInPlace(ImageAccessor* target, const IntRect& rect,
                                               const PixelFormat& format)
{
    // The image holds its rows one after another: the first and the last row
    // of the rectangle in place means every row between.
    return target && rect.width > 0 && rect.height > 0 &&
           target->GetInPlaceRow(rect.x, rect.y, rect.width, format) &&
           target->GetInPlaceRow(rect.x, static_cast<int>(rect.Bottom() - 1), rect.width, format);
}

bool MultiHelperParallelAccessor::Accepts(ImageAccessor* target, const IntRect& rect,
                                          const PixelFormat& format)
{
    return HoldsInPlace(target, rect, format) ||
           (target && rect.width > 0 && rect.height > 0 && rect.x >= 0 && rect.y >= 0 &&
            rect.Right() <= target->GetWidth() && rect.Bottom() <= target->GetHeight() &&
            target->TakesRowsInAnyOrder());
}

MultiHelperParallelAccessor::MultiHelperParallelAccessor(ImageAccessor* target,
                                                         MultiThreadGfxFilterManager* manager,
                                                         const IntRect& rect, int writerCount)
    : MultiHelperWriteAccessor(target, manager, rect, writerCount), m_format(GetPixelFormat()),
      m_formatChanges(GetFormatChanges()), m_inPlace(HoldsInPlace(target, rect, m_format)),
      m_firstLine(rect.y), m_rowPixels(std::make_unique<std::atomic<int32_t>[]>(std::max(rect.height, 0))),
      m_writers(std::make_unique<Writer[]>(m_writerCount))
{
}

MultiHelperParallelAccessor::~MultiHelperParallelAccessor() = default;

uint8_t* MultiHelperParallelAccessor::Scratch(Writer& writer, int width)
{
    const uint64_t bytes = std::max<uint64_t>(uint64_t(std::max(width, 0)) * kWidestPixel, 1);
    if (writer.dump.size() < bytes)
        writer.dump.resize(bytes);
    writer.dumped = true;
    return writer.dump.data();
}

uint8_t* MultiHelperParallelAccessor::Line(Writer& writer, int width)
{
    const uint64_t bytes = std::max<uint64_t>(uint64_t(std::max(width, 0)) * kWidestPixel, 1);
    if (writer.line.size() < bytes)
        writer.line.resize(bytes);
    writer.inLine = true;
    return writer.line.data();
}

bool MultiHelperParallelAccessor::BeginRow(Writer& writer, int64_t row)
{
    // The frontier only grows and a stop keeps it, so a row below one this
    // writer saw reached may always be written.
    if (row < writer.knownFrontier)
        return true;
    int64_t state = m_frontier.load(std::memory_order_acquire);
    for (;;)
    {
        if (state & kStopped)
        {
            writer.knownFrontier = state & ~kStopped;
            return row < writer.knownFrontier;
        }
        if (row < state)
        {
            writer.knownFrontier = state;
            return true;
        }
        if (m_frontier.compare_exchange_weak(state, row + 1, std::memory_order_acq_rel))
        {
            writer.knownFrontier = row + 1;
            return true;
        }
    }
}

uint8_t* MultiHelperParallelAccessor::GetWriteBuffer(int x, int y, int width, const void* writer)
{
    const int index = FindWriter(writer, true);
    if (index < 0)
    {
        RecordFault(kCollectTooManyWriters);
        thread_local std::vector<uint8_t> overflow;
        overflow.resize(std::max<uint64_t>(uint64_t(std::max(width, 0)) * kWidestPixel, 1));
        return overflow.data();
    }
    Writer& w = m_writers[index];
    w.x = x;
    w.y = y;
    w.width = width;
    w.dumped = false;
    w.inLine = false;
    w.converting = PixelFormat();
    if (width <= 0 || x < m_rect.x || int64_t(x) + width > m_rect.Right() || y < m_rect.y ||
        y >= m_rect.Bottom())
    {
        RecordFault(kCollectOutsideRect);
        return Scratch(w, width);
    }
    const int64_t row = int64_t(y) - m_rect.y;
    if (!BeginRow(w, row))
    {
        ++m_dumpedPieces;
        return Scratch(w, width);
    }
    if (m_rowPixels[row].load(std::memory_order_relaxed) >= m_rect.width && !(m_frontier.load() & kStopped))
    {
        RecordFault(kCollectRowPassed);
        return Scratch(w, width);
    }
    // A writer may have switched this accessor to another format (to its
    // working format, say): its pieces are converted at the commit.
    if (GetFormatChanges() != m_formatChanges)
    {
        const PixelFormat format = GetPixelFormat();
        if (!(format == m_format))
        {
            w.converting = format;
            return Line(w, width);
        }
    }
    if (!m_inPlace)
        return Line(w, width);
    uint8_t* place = m_target->GetInPlaceRow(x, y, width, m_format);
    if (!place)
    {
        RecordFault(kCollectOutsideRect);
        return Scratch(w, width);
    }
    return place;
}

void MultiHelperParallelAccessor::CommitWriteBuffer(const void* writer)
{
    const int index = FindWriter(writer, false);
    if (index < 0)
        return;
    Writer& w = m_writers[index];
    if (w.dumped || w.width <= 0)
        return;
    w.dumped = true; // committed once
    if (w.inLine)
    {
        const uint8_t* pixels = w.line.data();
        if (w.converting.IsValid())
        {
            uint8_t* into = m_target->GetInPlaceRow(w.x, w.y, w.width, m_format);
            if (!into)
            {
                w.converted.resize(size_t(w.width) * m_pixelBytes);
                into = w.converted.data();
            }
            ConvertPalettedRow(pixels, into, w.converting, m_format, GetKeepDestAlpha(), false, w.width,
                               nullptr, 0);
            pixels = into;
        }
        if (!m_inPlace)
            m_target->WriteLine(w.x, w.y, w.width, pixels, this);
    }
    const bool stopped = m_frontier.load() & kStopped;
    // Parts finishing their rows after an abort may write a piece again.
    const bool overlaps = w.lastRow == w.y && w.x < w.lastEnd && w.x + w.width > w.lastStart;
    if (overlaps && !stopped)
        RecordFault(kCollectWrittenTwice);
    w.lastRow = w.y;
    w.lastStart = w.x;
    w.lastEnd = w.x + w.width;
    const int64_t row = int64_t(w.y) - m_rect.y;
    const int32_t pixels = m_rowPixels[row].fetch_add(w.width) + w.width;
    if (pixels > m_rect.width && !stopped)
        RecordFault(kCollectWrittenTwice);
    if (pixels >= m_rect.width)
        AdvanceFirstLine();
}

void MultiHelperParallelAccessor::AdvanceFirstLine()
{
    // A row completed by another writer after this one looked is taken on by
    // that writer, which looks again after its own count.
    const int end = static_cast<int>(m_rect.Bottom());
    int first = m_firstLine.load();
    while (first < end && m_rowPixels[first - m_rect.y].load() >= m_rect.width)
        if (m_firstLine.compare_exchange_weak(first, first + 1))
            ++first;
}

void MultiHelperParallelAccessor::StopAtFrontier()
{
    m_frontier.fetch_or(kStopped);
}

IntRect MultiHelperParallelAccessor::GetUnfinished(const IntRect& part)
{
    const int64_t frontier = m_rect.y + (m_frontier.load() & ~kStopped);
    const int64_t end = std::min(part.Bottom(), frontier);
    int64_t row = std::max<int64_t>(part.y, m_firstLine.load());
    while (row < end && m_rowPixels[row - m_rect.y].load() >= m_rect.width)
        ++row;
    if (row >= end)
        return IntRect(part.x, part.y, part.width, 0);
    return IntRect(part.x, static_cast<int32_t>(row), part.width, static_cast<int32_t>(end - row));
}

void MultiHelperParallelAccessor::GetFlushProgress(int& rows, int& first, int& end) const
{
    first = m_rect.y;
    end = static_cast<int>(m_rect.Bottom());
    rows = m_firstLine.load() - m_rect.y;
}
