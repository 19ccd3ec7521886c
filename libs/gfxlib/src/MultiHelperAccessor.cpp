// Wrappers that give each part of a run its own view of a shared accessor.
#include "gfxlib/MultiHelperAccessor.h"

#include "gfxlib/SpinningLockGuard.h"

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
    PixelFormat format;
    bool keepDestAlpha = false;
    std::vector<uint8_t> pixels; // rows of width pixels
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

void MultiHelperReadAccessor::ReadLine(int x, int y, int width, void* destination, const void* reader)
{
    if (width <= 0)
        return;
    const PixelFormat format = GetPixelFormat();
    const bool keep = GetKeepDestAlpha();
    const uint64_t rowBytes = uint64_t(width) * format.GetBytesPerPixel();
    ReadAhead* ahead;
    {
        IXA_LOCK_GUARD(CacheLock());
        ahead = &ReadAheadOf(reader);
    }
    if (!ahead->Holds(x, y, width, format, keep))
    {
        // A reader that goes on down (or starts) gets the rows below this one
        // too, as far as its area reaches; one that jumps elsewhere, one row.
        const bool onwards = ahead->rows == 0 || y == ahead->firstRow + ahead->rows;
        int rows = 1;
        if (onwards && rowBytes > 0)
        {
            const int64_t areaEnd =
                ahead->area.width >= 0 && ahead->area.height >= 0 && y < ahead->area.Bottom()
                    ? ahead->area.Bottom()
                    : m_target->GetHeight();
            rows = static_cast<int>(
                std::clamp<int64_t>(std::min<int64_t>({int64_t(kReadAheadBytes / rowBytes), kReadAheadRows,
                                                       areaEnd - y, int64_t(m_target->GetHeight()) - y}),
                                    1, kReadAheadRows));
        }
        ahead->pixels.resize(rowBytes * rows);
        ahead->x = x;
        ahead->width = width;
        ahead->firstRow = y;
        ahead->rows = rows;
        ahead->format = format;
        ahead->keepDestAlpha = keep;
        SpinningLockGuard guard(GetReadLock()); // "MultiHelperReadAccessor::s_lock"
        m_target->SetPixelFormat(format);
        m_target->SetKeepDestAlpha(keep);
        for (int r = 0; r < rows; ++r)
            m_target->ReadLine(x, y + r, width, ahead->pixels.data() + rowBytes * r, reader);
    }
    const uint64_t offset =
        (uint64_t(y - ahead->firstRow) * ahead->width + uint64_t(x - ahead->x)) * format.GetBytesPerPixel();
    std::memcpy(destination, ahead->pixels.data() + offset, rowBytes);
}

void MultiHelperReadAccessor::WriteLine(int, int, int, const void*, const void*) {}
