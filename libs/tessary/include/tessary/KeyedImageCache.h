// KeyedImageCache: images stored under text keys within a byte limit, evicting
// the least recently used image that nobody holds.
#pragma once

#include "tessary/IxaImage.h"
#include "tessary/IxaThreadLock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class KeyedImageCache
{
public:
    // One cached image. The reference count is -1 for a fresh entry (added and
    // never fetched, not evictable), 0 for an evictable one, above 0 while held.
    class Entry
    {
    public:
        IxaImage* GetImage() const { return m_image.get(); }
        const std::string& GetKey() const { return m_key; }
        // A further hold; pair it with Release.
        void AddRef();
        // Ends a hold from Get or AddRef; the entry becomes evictable at 0.
        void Release();
        int GetRefCount() const;

    private:
        friend class KeyedImageCache;
        Entry(std::string key, std::unique_ptr<IxaImage> image, uint64_t stamp, int refs);

        std::unique_ptr<IxaImage> m_image;
        std::string m_key;
        uint64_t m_stamp;
        int m_refs;
        mutable IxaThreadLock m_lock{"KeyedImageCache::Entry::m_lock"};
    };

    // limitBytes: the bytes (height x stride of every image) kept before evicting;
    // grow: when nothing is evictable the limit rises to the bytes in use.
    KeyedImageCache(uint64_t limitBytes, bool grow);
    ~KeyedImageCache();
    KeyedImageCache(const KeyedImageCache&) = delete;
    KeyedImageCache& operator=(const KeyedImageCache&) = delete;

    // The entry under key with a new use stamp and one more reference (which the
    // caller releases), or null.
    Entry* Get(const std::string& key);
    // Stores image (the cache takes it) under key with a new use stamp; fresh
    // entries are not evictable until fetched once. Then evicts while over the
    // limit. An entry under the same key is replaced unless it is held, in which
    // case the new image is dropped.
    void Add(const std::string& key, std::unique_ptr<IxaImage> image, bool fresh);
    // Deletes the unheld entry with the oldest use stamp; with none and the grow
    // flag the limit rises to the bytes in use. True when an entry was deleted.
    bool EvictOne();
    bool Contains(const std::string& key) const;

    uint64_t GetBytesInUse() const;
    uint64_t GetLimit() const;
    size_t GetCount() const;

private:
    bool EvictOneLocked();

    mutable IxaThreadLock m_lock{"KeyedImageCache::m_lock"};
    std::unordered_map<std::string, std::unique_ptr<Entry>> m_entries;
    uint64_t m_limit;
    uint64_t m_bytes = 0;
    uint64_t m_stamp = 0;
    bool m_grow;
};
