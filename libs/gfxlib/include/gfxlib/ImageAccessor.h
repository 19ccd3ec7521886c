// Line-oriented access to an image: the view through which every filter reads
// its inputs and writes its output.
//
// Derived accessors supply the size and the two primitives ReadLine and
// WriteLine, which only ever see segments inside the image. The base adds
// edge rules for coordinates outside the image, a per-reader cache of
// consecutive lines that slides with the reader, and a one-line write buffer.
// Several threads may read one accessor: each reader (an opaque pointer, in
// practice the reading filter) owns its own line cache. ReadLine and WriteLine
// carry no lock; accessors shared between threads add their own.
#pragma once

#include "tessary/Geometry.h"
#include "tessary/IxaThreadLock.h"
#include "tessary/PixelFormat.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Edge rules for coordinates outside the image.
enum EdgeMode : int
{
    kEdgeMirror = 0, // the edge pixel is not repeated: -1 maps to 1
    kEdgeClamp = 1,
    kEdgeWrap = 2,
};

// Maps c into 0 .. size - 1 by the edge rule; an unknown mode, or a size
// below 1, gives 0.
int MapEdgeCoordinate(int c, int size, int mode);

class ImageAccessor
{
public:
    // Edge rules clamp; pixel format 22 (32-bit ARGB).
    ImageAccessor();
    // Frees the write buffer and every reader cache.
    virtual ~ImageAccessor();
    ImageAccessor(const ImageAccessor&) = delete;
    ImageAccessor& operator=(const ImageAccessor&) = delete;

    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    // Counts one more open read; the rectangle is advisory.
    virtual void BeginRead(const IntRect& rect, const void* reader);
    // One open read less; drops the reader's cache, and every cache once no
    // read is open.
    virtual void EndRead(const void* reader);
    // A buffer for the line segment (x, y, width) in the accessor's pixel
    // format; written with CommitWriteBuffer. Null when memory runs out.
    virtual uint8_t* GetWriteBuffer(int x, int y, int width, const void* writer);
    // Writes the pending segment through WriteLine; nothing when none is pending.
    virtual void CommitWriteBuffer(const void* writer);
    // Copies the segment (x, y, width), which lies inside the image, into
    // destination in the accessor's pixel format.
    virtual void ReadLine(int x, int y, int width, void* destination, const void* reader) = 0;
    // Stores the segment (x, y, width), which lies inside the image, from
    // source in the accessor's pixel format.
    virtual void WriteLine(int x, int y, int width, const void* source, const void* writer) = 0;
    // How well the underlying storage holds format, 0 to 3 (PixelFormat::MatchLevel).
    virtual int HasNativeFormat(const PixelFormat& format);
    // Whether WriteLine may be called for different rows from several threads
    // at once, in any order (an image in memory, a view that converts each
    // row on its own). False in the base: rows come one after another.
    virtual bool TakesRowsInAnyOrder();
    // The address of pixel (x, y) in the accessor's own storage when that
    // holds the segment (x, y, width), which lies inside the image, as bytes
    // of format (an image in memory); null where lines exist only as copies
    // (an encoder, computed or converted lines). Asked from several threads
    // at once: readers read the segment in place, and writers of segments
    // apart from each other fill them in place. Null in the base.
    virtual uint8_t* GetInPlaceRow(int x, int y, int width, const PixelFormat& format);

    // Row pointers for the rectangle's height rows, row i holding the segment
    // (x, y + i, width) with the edge rules applied; valid until the reader's
    // next call or its EndRead. Rows already cached for the reader are reused:
    // moving down one line reads one line. Null when memory runs out.
    virtual const uint8_t* const* GetLines(const IntRect& rect, const void* reader);

    // Reads a segment that may reach outside the image, mapping every outside
    // pixel by the edge rules.
    void ReadLineWrapped(int x, int y, int width, void* destination, const void* reader);
    // WriteLine.
    void PutLine(int x, int y, int width, const void* source, const void* writer);

    void SetPixelFormat(const PixelFormat& format);
    PixelFormat GetPixelFormat();
    // Counts the calls of SetPixelFormat: a reader of the format that only
    // needs to know whether it changed asks this without the format lock.
    uint32_t GetFormatChanges() const { return m_formatChanges.load(std::memory_order_acquire); }
    int GetBytesPerPixel() { return GetPixelFormat().GetBytesPerPixel(); }

    // Changing a rule drops the reader caches.
    void SetEdgeModes(int modeX, int modeY);
    int GetEdgeModeX() const { return m_edgeModeX; }
    int GetEdgeModeY() const { return m_edgeModeY; }
    // When set, converting accessors leave the destination's alpha alone for
    // sources without alpha instead of making it opaque.
    void SetKeepDestAlpha(bool keep) { m_keepDestAlpha = keep; }
    bool GetKeepDestAlpha() const { return m_keepDestAlpha; }

    // Drops every reader cache.
    void ClearReaderCaches();

    // Bytes of the write buffer and of a reader's row block (0 when it has
    // none), for tests of the buffer reuse rules.
    uint64_t GetWriteBufferCapacity() const { return m_writeCapacity; }
    uint64_t GetReaderCacheCapacity(const void* reader);

    class ScanLineCache;

protected:
    // Guards the reader caches and the reader count; derived accessors guard
    // their own per-reader lists with it too.
    IxaThreadLock& CacheLock() { return m_cacheLock; }

    int m_edgeModeX = kEdgeClamp;
    int m_edgeModeY = kEdgeClamp;
    bool m_keepDestAlpha = false;

private:
    ScanLineCache* FindCache(const void* reader, bool create);
    void ClearReaderCachesLocked();

    PixelFormat m_pixelFormat;
    std::vector<std::unique_ptr<ScanLineCache>> m_caches;
    IxaThreadLock m_cacheLock{"ImageAccessor::cacheLock"};
    std::unique_ptr<uint8_t[]> m_writeBuffer;
    uint32_t m_writeCapacity = 0;
    int m_writeX = 0;
    int m_writeY = 0;
    int m_writeWidth = 0;
    bool m_writePending = false;
    int m_readerCount = 0;
    IxaThreadLock m_formatLock;
    std::atomic<uint32_t> m_formatChanges{0};
};
