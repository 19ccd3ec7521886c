// Wrappers that give each part of a run its own view of a shared accessor.
#include "gfxlib/MultiHelperAccessor.h"

#include "tessary/IxaThreadLock.h"

#include <algorithm>
#include <cstring>

MultiHelperAccessor::MultiHelperAccessor(ImageAccessor* target, MultiThreadGfxFilterManager* manager,
                                         IxaThreadLock* lock)
    : m_target(target), m_manager(manager)
{
    if (lock)
    {
        IXA_LOCK_GUARD(*lock);
        SetPixelFormat(target->GetPixelFormat());
    }
    else
    {
        SetPixelFormat(target->GetPixelFormat());
    }
    SetEdgeModes(target->GetEdgeModeX(), target->GetEdgeModeY());
}

namespace
{

// Bytes a reader's read-ahead may hold, and its most rows.
constexpr uint64_t kReadAheadBytes = 256 * 1024;
constexpr int kReadAheadRows = 32;

} // namespace

struct MultiHelperReadAccessor::ReadAhead
{
    explicit ReadAhead(const void* r) : reader(r) {}

    // The rows held contain the segment in this format.
    bool Holds(int px, int py, int pwidth, const PixelFormat& pformat, bool pkeep) const
    {
        return rows > 0 && py >= firstRow && py < firstRow + rows && px >= x &&
               int64_t(px) + pwidth <= int64_t(x) + width && keepDestAlpha == pkeep && format == pformat;
    }

    const void* reader;
    IntRect area; // what the reader said it reads; unset when it did not
    int x = 0, width = 0;
    int firstRow = 0, rows = 0;
    // Pixel (px, py), which the rows hold.
    uint8_t* Pixel(int px, int py)
    {
        return pixels.data() +
               (uint64_t(py - firstRow) * width + uint64_t(px - x)) * format.GetBytesPerPixel();
    }

    PixelFormat format;
    bool keepDestAlpha = false;
    std::vector<uint8_t> pixels;             // rows of width pixels
    std::vector<const uint8_t*> rowPointers; // handed out by GetLines
    std::vector<const uint8_t*> inPlaceRows; // the same for rows of the input itself
};

MultiHelperReadAccessor::MultiHelperReadAccessor(ImageAccessor* target, MultiThreadGfxFilterManager* manager)
    : MultiHelperAccessor(target, manager, &GetReadLock())
{
}

MultiHelperReadAccessor::~MultiHelperReadAccessor() = default;

IxaThreadLock& MultiHelperReadAccessor::GetReadLock()
{
    static IxaThreadLock s_lock("MultiHelperReadAccessor::s_lock");
    return s_lock;
}

MultiHelperReadAccessor::ReadAhead& MultiHelperReadAccessor::ReadAheadOf(const void* reader)
{
    for (const auto& r : m_readAhead)
        if (r->reader == reader)
            return *r;
    m_readAhead.push_back(std::make_unique<ReadAhead>(reader));
    return *m_readAhead.back();
}

void MultiHelperReadAccessor::BeginRead(const IntRect& rect, const void* reader)
{
    {
        IXA_LOCK_GUARD(CacheLock());
        ReadAheadOf(reader).area = rect;
    }
    ImageAccessor::BeginRead(rect, reader);
}

void MultiHelperReadAccessor::EndRead(const void* reader)
{
    {
        IXA_LOCK_GUARD(CacheLock());
        std::erase_if(m_readAhead, [reader](const auto& r) { return r->reader == reader; });
    }
    ImageAccessor::EndRead(reader);
}

MultiHelperReadAccessor::ReadAhead* MultiHelperReadAccessor::Prepare(int x, int y, int width, int height,
                                                                     const void* reader)
{
    const PixelFormat format = GetPixelFormat();
    const bool keep = GetKeepDestAlpha();
    ReadAhead* ahead;
    {
        IXA_LOCK_GUARD(CacheLock());
        ahead = &ReadAheadOf(reader);
    }
    if (ahead->Holds(x, y, width, format, keep) && ahead->Holds(x, y + height - 1, width, format, keep))
        return ahead;

    // A reader that goes on down (or starts) gets the rows below these too,
    // as far as its area reaches; one that jumps elsewhere, just these.
    const uint64_t rowBytes = uint64_t(width) * format.GetBytesPerPixel();
    const int end = ahead->firstRow + ahead->rows;
    const bool onwards = ahead->rows == 0 || (y >= ahead->firstRow && y <= end && y + height > end);
    int rows = height;
    if (onwards && rowBytes > 0)
    {
        const int64_t areaEnd = ahead->area.width >= 0 && ahead->area.height >= 0 && y < ahead->area.Bottom()
                                    ? ahead->area.Bottom()
                                    : m_target->GetHeight();
        const int64_t more = std::min<int64_t>({int64_t(kReadAheadBytes / rowBytes), kReadAheadRows,
                                                areaEnd - y, int64_t(m_target->GetHeight()) - y});
        rows = static_cast<int>(std::max<int64_t>(more, height));
    }
    ahead->pixels.resize(rowBytes * rows);
    ahead->rowPointers.resize(kReadAheadRows);
    ahead->x = x;
    ahead->width = width;
    ahead->firstRow = y;
    ahead->rows = rows;
    ahead->format = format;
    ahead->keepDestAlpha = keep;
    IxaThreadLockGuard guard(GetReadLock()); // "MultiHelperReadAccessor::s_lock"
    m_target->SetPixelFormat(format);
    m_target->SetKeepDestAlpha(keep);
    for (int r = 0; r < rows; ++r)
        m_target->ReadLine(x, y + r, width, ahead->pixels.data() + rowBytes * r, reader);
    return ahead;
}

void MultiHelperReadAccessor::ReadLine(int x, int y, int width, void* destination, const void* reader)
{
    if (width <= 0)
        return;
    const PixelFormat format = GetPixelFormat();
    if (const uint8_t* row = m_target->GetInPlaceRow(x, y, width, format))
    {
        std::memcpy(destination, row, uint64_t(width) * format.GetBytesPerPixel());
        return;
    }
    ReadAhead* ahead = Prepare(x, y, width, 1, reader);
    const int bpp = ahead->format.GetBytesPerPixel();
    std::memcpy(destination, ahead->Pixel(x, y), uint64_t(width) * bpp);
}

const uint8_t* const* MultiHelperReadAccessor::InPlaceLines(const IntRect& rect, const void* reader)
{
    const PixelFormat format = GetPixelFormat();
    const int height = GetHeight();
    ReadAhead* ahead;
    {
        IXA_LOCK_GUARD(CacheLock());
        ahead = &ReadAheadOf(reader);
    }
    ahead->inPlaceRows.resize(rect.height);
    for (int r = 0; r < rect.height; ++r)
    {
        // Rows above and below the image are image rows by the edge rule.
        int y = rect.y + r;
        if (y < 0 || y >= height)
            y = MapEdgeCoordinate(y, height, m_edgeModeY);
        if (!(ahead->inPlaceRows[r] = m_target->GetInPlaceRow(rect.x, y, rect.width, format)))
            return nullptr;
    }
    return ahead->inPlaceRows.data();
}

const uint8_t* const* MultiHelperReadAccessor::GetLines(const IntRect& rect, const void* reader)
{
    if (rect.width <= 0 || rect.height <= 0)
        return ImageAccessor::GetLines(rect, reader);
    const bool insideColumns = rect.x >= 0 && rect.Right() <= GetWidth();
    // Rows the shared input holds in place are handed out as they are, with
    // no copy and no shared lock.
    if (insideColumns)
        if (const uint8_t* const* rows = InPlaceLines(rect, reader))
            return rows;
    // Other rows inside the image come straight from the reader's rows read
    // ahead; rows that need the edge rules, or more rows than are read ahead,
    // go through the base's line cache (which reads through ReadLine).
    if (rect.height > kReadAheadRows || !insideColumns || rect.y < 0 || rect.Bottom() > GetHeight())
        return ImageAccessor::GetLines(rect, reader);
    ReadAhead* ahead = Prepare(rect.x, rect.y, rect.width, rect.height, reader);
    for (int r = 0; r < rect.height; ++r)
        ahead->rowPointers[r] = ahead->Pixel(rect.x, rect.y + r);
    return ahead->rowPointers.data();
}

uint8_t* MultiHelperReadAccessor::GetInPlaceRow(int x, int y, int width, const PixelFormat& format)
{
    return m_target->GetInPlaceRow(x, y, width, format);
}

void MultiHelperReadAccessor::WriteLine(int, int, int, const void*, const void*) {}
