// The preview cache: a short most-recently-used list of raw output lines.
#include "common/PreviewCache.h"

#include "gfxlib/ImageAccessor.h"

#include <new>

// Keeps copies of output rectangles under a key so that they can be written back later. Store
// reads the lines from the destination and puts them at the front of the list; Restore moves a hit
// to the front, so the entry unused for longest is the one dropped when the list is full. IndexOf
// takes no lock itself and relies on its callers holding m_lock.
PreviewCache::~PreviewCache()
{
    m_entries.DeleteAll();
}

int64_t PreviewCache::IndexOf(uint32_t key) const
{
    for (uint64_t i = 0; i < m_entries.Count(); ++i)
        if (m_entries[i]->key == key)
            return int64_t(i);
    return -1;
}

int PreviewCache::Restore(ImageAccessor* destination, const IntPoint& point, uint32_t key)
{
    if (!destination)
        return 0;
    IXA_LOCK_GUARD(m_lock);
    const int64_t index = IndexOf(key);
    if (index < 0)
        return 0;
    // Moved before the checks, so an entry that turns out to be empty or not to fit still counts
    // as used.
    m_entries.Move(uint64_t(index), 0);
    const CacheImage& entry = *m_entries.First();
    if (entry.lineCount <= 0 || entry.width <= 0)
        return 0;
    // Entries are written whole or not at all, without clipping. The sums use 64 bits because
    // point plus size may exceed an int.
    const bool fits = point.x >= 0 && point.y >= 0 &&
                      int64_t(point.x) + entry.width <= destination->GetWidth() &&
                      int64_t(point.y) + entry.lineCount <= destination->GetHeight() &&
                      entry.bytesPerPixel == destination->GetBytesPerPixel();
    if (!fits)
        return 0;
    // The lock is held during the writes, since another thread's Store could delete the entry.
    for (int i = 0; i < entry.lineCount; ++i)
        destination->WriteLine(point.x, point.y + i, entry.width,
                               entry.data.data() + int64_t(i) * entry.bytesPerLine, this);
    return entry.lineCount;
}

void PreviewCache::Store(ImageAccessor* destination, const IntRect& rect, uint32_t key)
{
    if (!destination || rect.width <= 0 || rect.height <= 0 || rect.x < 0 || rect.y < 0 ||
        int64_t(rect.x) + rect.width > destination->GetWidth() ||
        int64_t(rect.y) + rect.height > destination->GetHeight())
        return;
    auto* entry = new CacheImage;
    entry->key = key;
    entry->width = rect.width;
    entry->bytesPerPixel = destination->GetBytesPerPixel();
    entry->bytesPerLine = rect.width * entry->bytesPerPixel;
    try
    {
        entry->data.resize(size_t(rect.height) * size_t(entry->bytesPerLine));
        entry->lineCount = rect.height;
    }
    catch (const std::bad_alloc&)
    {
        // an empty entry: the key is known, nothing is restored from it
        entry->lineCount = 0;
    }
    // Done before the lock is taken: no other thread can see the entry yet, and slow reads do not
    // hold up other users.
    for (int i = 0; i < entry->lineCount; ++i)
        destination->ReadLine(rect.x, rect.y + i, rect.width,
                              entry->data.data() + int64_t(i) * entry->bytesPerLine, this);

    IXA_LOCK_GUARD(m_lock);
    // Removes older data for this key, so a key has one entry at most.
    for (int64_t i; (i = IndexOf(key)) >= 0;)
        m_entries.DeleteAt(uint64_t(i));
    // Leaves room for one more, so the list holds at most kMaxEntries after the insert.
    while (m_entries.Count() >= kMaxEntries)
        m_entries.DeleteAt(m_entries.Count() - 1);
    m_entries.Insert(0, entry);
}

uint64_t PreviewCache::GetCount()
{
    IXA_LOCK_GUARD(m_lock);
    return m_entries.Count();
}

const PreviewCache::CacheImage* PreviewCache::Find(uint32_t key)
{
    IXA_LOCK_GUARD(m_lock);
    const int64_t index = IndexOf(key);
    // The lock ends with this call, so the pointer is good only until a later Store drops the
    // entry.
    return index < 0 ? nullptr : m_entries[uint64_t(index)];
}
