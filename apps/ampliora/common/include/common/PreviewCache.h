// The finished output lines of the last previews, so that a preview asked for
// again with the same method, settings, image state and areas is shown at
// once, or continues where an interrupted one stopped. One object for the
// application, created with the first registered resize method.
#pragma once

#include "tessary/Geometry.h"
#include "tessary/IxaThreadLock.h"
#include "tessary/PtrList.h"

#include <cstdint>
#include <vector>

class ImageAccessor;

class PreviewCache
{
public:
    // Entries kept, most recently used first.
    static constexpr uint64_t kMaxEntries = 11;

    // Lines of one preview, raw bytes in the destination's pixel format.
    struct CacheImage
    {
        int width = 0;         // pixels per stored line
        int lineCount = 0;     // 0 when the lines could not be kept
        int bytesPerPixel = 0; // of the destination's pixel format
        int bytesPerLine = 0;  // width x bytes per pixel
        uint32_t key = 0;      // preview-cache key of the run that stored it
        std::vector<uint8_t> data;
    };

    PreviewCache() = default;
    ~PreviewCache();
    PreviewCache(const PreviewCache&) = delete;
    PreviewCache& operator=(const PreviewCache&) = delete;

    // Writes the lines stored under key into destination from point on (line
    // i at row point.y + i) and makes the entry the most recently used.
    // Returns the lines restored: 0 without an entry, for an empty one, and
    // when the entry's lines do not fit the destination at point or its bytes
    // per pixel differ (a key collision or another rendering format is a miss,
    // never a write past the image).
    int Restore(ImageAccessor* destination, const IntPoint& point, uint32_t key);
    // Keeps the rows of rect (inside destination) under key, replacing an
    // entry of that key and dropping the least recently used beyond the limit.
    // Nothing for an empty rectangle or one that leaves the destination.
    void Store(ImageAccessor* destination, const IntRect& rect, uint32_t key);

    uint64_t GetCount();
    // The entry under key, or null; for tests.
    const CacheImage* Find(uint32_t key);

private:
    int64_t IndexOf(uint32_t key) const;

    DynList<CacheImage> m_entries;
    // Runs of several jobs may start and end at once.
    IxaThreadLock m_lock{"PreviewCache::m_lock"};
};

// The application's cache, owned by the method registry; null before the
// first method is registered and after ClearResizeMethods.
PreviewCache* GetPreviewCache();
