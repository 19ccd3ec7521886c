// ImageAccessor: edge rules, per-reader sliding line caches and the write buffer.
#include "gfxlib/ImageAccessor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{

constexpr uint64_t kCacheShrinkAbove = 256 * 1024;
constexpr uint64_t kWriteShrinkAbove = 64 * 1024;
constexpr uint64_t kBlockGranule = 1024;

uint64_t RoundUpToGranule(uint64_t bytes)
{
    return (std::max<uint64_t>(bytes, 1) + kBlockGranule - 1) / kBlockGranule * kBlockGranule;
}

// A block is replaced when too small, or when large and much larger than needed.
bool MustReplace(uint64_t capacity, uint64_t need, uint64_t shrinkAbove)
{
    return capacity < need || (capacity > shrinkAbove && capacity > 8 * need);
}

} // namespace

int MapEdgeCoordinate(int c, int size, int mode)
{
    if (size < 1)
        return 0;
    switch (mode)
    {
    case kEdgeWrap:
    {
        const int m = c % size;
        return m < 0 ? m + size : m;
    }
    case kEdgeClamp:
        return c < 0 ? 0 : c >= size ? size - 1 : c;
    case kEdgeMirror:
    {
        const int64_t period = 2 * int64_t(size) - 2;
        if (period == 0)
            return 0;
        int64_t d = c % period;
        if (d < 0)
            d += period;
        return static_cast<int>(d < size ? d : period - d);
    }
    default:
        return 0;
    }
}

// The rows one reader asked for last: one block holding the row pointers and
// then the rows, a window (x, y, width, rows) and whether it holds valid pixels.
class ImageAccessor::ScanLineCache
{
public:
    explicit ScanLineCache(const void* r) : reader(r) {}
    ~ScanLineCache() { std::free(block); }
    ScanLineCache(const ScanLineCache&) = delete;
    ScanLineCache& operator=(const ScanLineCache&) = delete;

    uint8_t** Rows() { return reinterpret_cast<uint8_t**>(block); }

    // Makes the block fit width w, n rows of bpp bytes per pixel; false when
    // memory runs out (the cache is then empty).
    bool Fit(int w, int n, int bpp)
    {
        const uint64_t rowBytes = uint64_t(w) * bpp;
        const uint64_t need = uint64_t(n) * (rowBytes + sizeof(uint8_t*));
        if (block && MustReplace(capacity, need, kCacheShrinkAbove))
        {
            std::free(block);
            block = nullptr;
            capacity = 0;
        }
        if (!block)
        {
            const uint64_t bytes = RoundUpToGranule(need);
            block = static_cast<uint8_t*>(std::malloc(bytes));
            if (!block)
            {
                valid = false;
                return false;
            }
            capacity = bytes;
            Layout(w, n, bpp);
            return true;
        }
        if (width < w || rows != n || bytesPerPixel != bpp)
            Layout(w, n, bpp);
        else
            width = w; // the cached rows still hold the first w pixels
        return true;
    }

    // Rotates so that the pointer at (j + k) mod rows lands at j; no pixel moves.
    void Rotate(int k)
    {
        const int m = ((k % rows) + rows) % rows;
        std::rotate(Rows(), Rows() + m, Rows() + rows);
    }

    const void* reader;
    int width = 0;
    int rows = 0;
    int x = 0;
    int y = 0;
    bool valid = false;
    uint8_t* block = nullptr;
    uint64_t capacity = 0;

private:
    void Layout(int w, int n, int bpp)
    {
        uint8_t* row = block + uint64_t(n) * sizeof(uint8_t*);
        for (int i = 0; i < n; ++i, row += uint64_t(w) * bpp)
            Rows()[i] = row;
        width = w;
        rows = n;
        bytesPerPixel = bpp;
        valid = false;
    }

    int bytesPerPixel = 0;
};

ImageAccessor::ImageAccessor() : m_pixelFormat(PF_ARGB32) {}

ImageAccessor::~ImageAccessor()
{
    IXA_LOCK_GUARD(m_cacheLock);
    m_caches.clear();
}

void ImageAccessor::BeginRead(const IntRect&, const void*)
{
    IXA_LOCK_GUARD(m_cacheLock);
    ++m_readerCount;
}

void ImageAccessor::EndRead(const void* reader)
{
    IXA_LOCK_GUARD(m_cacheLock);
    if (m_readerCount > 0)
        --m_readerCount;
    std::erase_if(m_caches,
                  [reader](const std::unique_ptr<ScanLineCache>& c) { return c->reader == reader; });
    if (m_readerCount == 0)
        m_caches.clear();
}

void ImageAccessor::ClearReaderCaches()
{
    IXA_LOCK_GUARD(m_cacheLock);
    m_caches.clear();
}

ImageAccessor::ScanLineCache* ImageAccessor::FindCache(const void* reader, bool create)
{
    IXA_LOCK_GUARD(m_cacheLock);
    for (const auto& cache : m_caches)
        if (cache->reader == reader)
            return cache.get();
    if (!create)
        return nullptr;
    m_caches.push_back(std::make_unique<ScanLineCache>(reader));
    return m_caches.back().get();
}

uint64_t ImageAccessor::GetReaderCacheCapacity(const void* reader)
{
    const ScanLineCache* cache = FindCache(reader, false);
    return cache ? cache->capacity : 0;
}

uint8_t* ImageAccessor::GetWriteBuffer(int x, int y, int width, const void*)
{
    const uint64_t need = uint64_t(std::max(width, 0)) * GetBytesPerPixel();
    if (m_writeBuffer && MustReplace(m_writeCapacity, need, kWriteShrinkAbove))
    {
        m_writeBuffer.reset();
        m_writeCapacity = 0;
    }
    if (!m_writeBuffer)
    {
        const uint64_t bytes = RoundUpToGranule(need);
        if (bytes > UINT32_MAX)
            return nullptr;
        m_writeBuffer.reset(new (std::nothrow) uint8_t[bytes]);
        if (!m_writeBuffer)
            return nullptr;
        m_writeCapacity = static_cast<uint32_t>(bytes);
    }
    m_writeX = x;
    m_writeY = y;
    m_writeWidth = width;
    m_writePending = true;
    return m_writeBuffer.get();
}

void ImageAccessor::CommitWriteBuffer(const void* writer)
{
    if (!m_writePending)
        return;
    m_writePending = false;
    WriteLine(m_writeX, m_writeY, m_writeWidth, m_writeBuffer.get(), writer);
}

int ImageAccessor::HasNativeFormat(const PixelFormat&)
{
    return 0;
}

bool ImageAccessor::TakesRowsInAnyOrder()
{
    return false;
}

uint8_t* ImageAccessor::GetInPlaceRow(int, int, int, const PixelFormat&)
{
    return nullptr;
}

void ImageAccessor::PutLine(int x, int y, int width, const void* source, const void* writer)
{
    WriteLine(x, y, width, source, writer);
}

void ImageAccessor::SetPixelFormat(const PixelFormat& format)
{
    IXA_LOCK_GUARD(m_formatLock);
    m_pixelFormat = format;
    m_formatChanges.fetch_add(1, std::memory_order_acq_rel);
}

PixelFormat ImageAccessor::GetPixelFormat()
{
    IXA_LOCK_GUARD(m_formatLock);
    return m_pixelFormat;
}

void ImageAccessor::SetEdgeModes(int modeX, int modeY)
{
    if (modeX == m_edgeModeX && modeY == m_edgeModeY)
        return;
    m_edgeModeX = modeX;
    m_edgeModeY = modeY;
    // Cached rows were read under the old rules.
    ClearReaderCaches();
}

void ImageAccessor::ReadLineWrapped(int x, int y, int width, void* destination, const void* reader)
{
    const int w = GetWidth();
    const int h = GetHeight();
    if (width <= 0)
        return;
    const int bpp = GetBytesPerPixel();
    auto* out = static_cast<uint8_t*>(destination);
    if (w <= 0 || h <= 0)
    {
        std::memset(out, 0, uint64_t(width) * bpp);
        return;
    }
    if (y < 0 || y >= h)
        y = MapEdgeCoordinate(y, h, m_edgeModeY);

    const int64_t end = int64_t(x) + width;
    const int left = x < 0 ? (end < 1 ? width : -x) : 0;
    const int right = end > w ? (x >= w ? width : static_cast<int>(end - w)) : 0;
    const int inside = width - left - right;
    const int insideX = std::max(x, 0);
    if (inside > 0)
        ReadLine(insideX, y, inside, out + uint64_t(left) * bpp, reader);

    auto fetch = [&](int i)
    {
        const int column = MapEdgeCoordinate(static_cast<int>(x + int64_t(i)), w, m_edgeModeX);
        uint8_t* pixel = out + uint64_t(i) * bpp;
        if (inside > 0 && column >= insideX && column < insideX + inside)
            std::memcpy(pixel, out + (uint64_t(left) + (column - insideX)) * bpp, bpp);
        else
            ReadLine(column, y, 1, pixel, reader);
    };
    for (int i = 0; i < left; ++i)
        fetch(i);
    for (int i = width - right; i < width; ++i)
        fetch(i);
}

const uint8_t* const* ImageAccessor::GetLines(const IntRect& rect, const void* reader)
{
    if (rect.width < 0 || rect.height <= 0)
        return nullptr;
    // Each reader touches only its own cache, so only finding it needs the lock.
    ScanLineCache* cache = FindCache(reader, true);
    const int n = rect.height;
    if (!cache->Fit(rect.width, n, GetBytesPerPixel()))
        return nullptr;

    int first = 0, last = n; // rows to read
    if (cache->valid && cache->x == rect.x)
    {
        const int64_t d = int64_t(rect.y) - cache->y;
        if (d == 0)
        {
            first = last = 0;
        }
        else if (d < 0 && -d < n)
        {
            cache->Rotate(static_cast<int>(d));
            last = static_cast<int>(-d);
        }
        else if (d > 0 && d < n)
        {
            cache->Rotate(static_cast<int>(d));
            first = n - static_cast<int>(d);
        }
    }
    uint8_t** rows = cache->Rows();
    for (int i = first; i < last; ++i)
        ReadLineWrapped(rect.x, rect.y + i, rect.width, rows[i], reader);
    cache->x = rect.x;
    cache->y = rect.y;
    cache->width = rect.width;
    cache->valid = true;
    return rows;
}
