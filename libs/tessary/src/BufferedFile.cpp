// The buffered read view: window placement by read direction, bypass of large
// reads and write-through with cache invalidation.
#include "tessary/BufferedFile.h"

#include "SeekTarget.h"

#include <algorithm>
#include <cstring>
#include <new>

// Serves reads from one cached window of the inner file and passes writes straight through.
// m_position is the position callers see, while m_innerPos tracks where the inner file stands, so
// Seek only changes a number until MoveInner has to bring the two together. Read clamps to m_size
// and hands over to ReadRange, which copies from the window, moves it with PlaceWindow or goes
// round it with ReadDirect. Write first cuts back a window it overlaps, so that later reads don't
// return old bytes.
BufferedFile::BufferedFile(IxaFile* inner)
    : IxaFile(inner->GetOpenMode()), m_inner(inner), m_innerPos(std::max<int64_t>(0, inner->Tell())),
      m_size(std::max<int64_t>(0, inner->GetSize())), m_position(m_innerPos)
{
}

BufferedFile* BufferedFile::New(IxaFile* inner)
{
    return inner ? new BufferedFile(inner) : nullptr;
}

IxaFile* BufferedFile::Buffered(uint32_t)
{
    return this;
}

uint32_t BufferedFile::Read(void* buffer, uint32_t n)
{
    // A position at or past the end reads nothing. The clamp below keeps count within n, so the
    // narrowing cast loses nothing.
    if (m_position >= m_size || n == 0)
        return 0;
    const uint64_t count = std::min<uint64_t>(n, static_cast<uint64_t>(m_size - m_position));
    return static_cast<uint32_t>(ReadRange(static_cast<uint8_t*>(buffer), count));
}

uint64_t BufferedFile::ReadRange(uint8_t* out, uint64_t count)
{
    uint64_t delivered = 0;
    while (delivered < count)
    {
        uint8_t* dst = out + delivered;
        const auto want = static_cast<int64_t>(count - delivered);
        const int64_t windowEnd = m_cacheStart + m_cacheLen;
        if (m_cacheLen > 0 && m_position >= m_cacheStart && m_position < windowEnd)
        {
            // The request begins in the window: copy what it holds.
            const int64_t k = std::min(want, windowEnd - m_position);
            std::memcpy(dst, m_cache.get() + (m_position - m_cacheStart), static_cast<size_t>(k));
            m_position += k;
            delivered += static_cast<uint64_t>(k);
            continue;
        }
        if (m_cacheLen > 0 && m_position < m_cacheStart && m_position + want > m_cacheStart &&
            m_position + want <= windowEnd)
        {
            // It ends in the window: place the cached tail, then read the head.
            const int64_t head = m_cacheStart - m_position;
            const int64_t end = m_position + want;
            // The tail goes out first because reading the head may refill the window and overwrite
            // it. With a window over 1000..1999, a read of 200 at 900 copies 100 bytes to dst +
            // 100, then reads the 100 before them.
            std::memcpy(dst + head, m_cache.get(), static_cast<size_t>(want - head));
            const uint64_t got = ReadRange(dst, static_cast<uint64_t>(head));
            // A short head leaves a gap before the tail, so only the bytes up to the gap count.
            if (got < static_cast<uint64_t>(head))
                return delivered + got;
            m_position = end;
            return count;
        }
        if (!m_cache)
        {
            m_cache.reset(new (std::nothrow) uint8_t[kCacheSize]);
            if (!m_cache)
                return delivered;
        }
        if (want > static_cast<int64_t>(kBypassAbove) || !PlaceWindow(m_position))
            return delivered + ReadDirect(dst, static_cast<uint64_t>(want));
    }
    return delivered;
}

bool BufferedFile::MoveInner(int64_t offset)
{
    // Keeps the position Seek reports, so a seek that lands elsewhere fails here and is tried
    // again on the next call.
    if (m_innerPos != offset)
        m_innerPos = m_inner->Seek(offset, kFromStart);
    return m_innerPos == offset;
}

uint32_t BufferedFile::ReadDirect(uint8_t* out, uint64_t count)
{
    if (!MoveInner(m_position))
        return 0;
    const uint32_t got = m_inner->Read(out, static_cast<uint32_t>(count));
    m_position += got;
    m_innerPos += got;
    return got;
}

bool BufferedFile::PlaceWindow(int64_t p)
{
    const float step = p > m_cacheStart ? 1.0f : (p < m_cacheStart ? -1.0f : 0.0f);
    // Running average of the read direction, moved 70% of the way to the new step. From 0, one
    // backward step gives -0.7 and the window starts 0.7 * kMaxLookBehind before p; a positive
    // value clamps to 0 and starts it at p.
    m_direction = m_direction + 0.7f * (step - m_direction);
    const int64_t length = std::min<int64_t>(m_size, kCacheSize);
    const auto behind = std::clamp<int64_t>(
        static_cast<int64_t>(static_cast<float>(kMaxLookBehind) * -m_direction), 0, kMaxLookBehind);
    int64_t start = std::max<int64_t>(0, p - behind);
    if (start + length > m_size)
        start = m_size - length;
    m_cacheStart = start;
    m_cacheLen = length;
    if (length == 0)
        return true;
    if (!MoveInner(start))
    {
        m_cacheLen = 0;
        return false;
    }
    const uint32_t got = m_inner->Read(m_cache.get(), static_cast<uint32_t>(length));
    m_innerPos += got;
    if (got < length)
    {
        m_cacheLen = got;
        return false;
    }
    return true;
}

uint32_t BufferedFile::Write(const void* buffer, uint32_t n)
{
    if (n == 0)
        return 0;
    // Keeps only the cached bytes before the write: with a window over 1000..1999, writing at 1500
    // leaves 1000..1499.
    if (m_cacheLen > 0 && m_position < m_cacheStart + m_cacheLen && m_position + n > m_cacheStart)
        m_cacheLen = std::max<int64_t>(0, m_position - m_cacheStart);
    if (!MoveInner(m_position))
        return 0;
    const uint32_t written = m_inner->Write(buffer, n);
    m_innerPos += written;
    m_position += written;
    m_size = std::max(m_size, m_innerPos);
    return written;
}

int64_t BufferedFile::Seek(int64_t offset, int whence)
{
    m_position = SeekTarget(m_position, m_size, offset, whence, 0);
    return m_position;
}

bool BufferedFile::Close()
{
    // The result is saved first because the object deletes itself; callers must not use it
    // afterwards.
    const bool ok = m_inner->CloseFile();
    delete this;
    return ok;
}

void* BufferedFile::Map(int mode)
{
    m_innerPos = m_inner->Seek(0, kFromStart);
    m_cache.reset();
    m_cacheLen = 0;
    return m_inner->AcquireData(mode);
}

void BufferedFile::Unmap()
{
    m_inner->ReleaseData();
}

String BufferedFile::GetName() const
{
    return m_inner->GetName();
}
