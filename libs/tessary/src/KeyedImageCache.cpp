// KeyedImageCache: the map under the cache lock, reference counts under each
// entry's lock (always taken inside the cache lock, never around it).
#include "tessary/KeyedImageCache.h"

#include <algorithm>

namespace
{

// Keeps images by key within a byte limit and drops the least recently used free ones when it is
// passed. Add and Get stamp an entry from a shared counter, and the lowest stamp with a zero count
// goes first. Get returns a raw pointer with a reference taken, so the caller must call Release
// before that entry can go. Sizes are asked again on removal, so a cached image must keep its byte
// size or m_bytes drifts.
uint64_t ImageBytes(const IxaImage* image)
{
    return image ? static_cast<uint64_t>(image->GetByteSize()) : 0;
}

} // namespace

KeyedImageCache::Entry::Entry(std::string key, std::unique_ptr<IxaImage> image, uint64_t stamp, int refs)
    : m_image(std::move(image)), m_key(std::move(key)), m_stamp(stamp), m_refs(refs)
{
}

void KeyedImageCache::Entry::AddRef()
{
    IXA_LOCK_GUARD(m_lock);
    // A fresh entry starts at -1, which eviction skips. Its first reference takes it to 1 and not
    // 0, so it becomes evictable after the matching Release.
    m_refs = m_refs < 0 ? 1 : m_refs + 1;
}

void KeyedImageCache::Entry::Release()
{
    IXA_LOCK_GUARD(m_lock);
    if (m_refs > 0)
        --m_refs;
}

int KeyedImageCache::Entry::GetRefCount() const
{
    IXA_LOCK_GUARD(m_lock);
    return m_refs;
}

KeyedImageCache::KeyedImageCache(uint64_t limitBytes, bool grow) : m_limit(limitBytes), m_grow(grow) {}

KeyedImageCache::~KeyedImageCache() = default;

KeyedImageCache::Entry* KeyedImageCache::Get(const std::string& key)
{
    IXA_LOCK_GUARD(m_lock);
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return nullptr;
    Entry* e = it->second.get();
    e->m_stamp = ++m_stamp;
    // Taken while the cache lock is still held; otherwise another thread could evict the entry
    // between lookup and use.
    e->AddRef();
    return e;
}

void KeyedImageCache::Add(const std::string& key, std::unique_ptr<IxaImage> image, bool fresh)
{
    IXA_LOCK_GUARD(m_lock);
    const auto it = m_entries.find(key);
    if (it != m_entries.end())
    {
        if (it->second->GetRefCount() > 0)
            return; // someone holds the present image: it stays valid
        m_bytes -= ImageBytes(it->second->GetImage());
        m_entries.erase(it);
    }
    m_bytes += ImageBytes(image.get());
    m_entries.emplace(key,
                      std::unique_ptr<Entry>(new Entry(key, std::move(image), ++m_stamp, fresh ? -1 : 0)));
    // With a limit of 100, adding 60 bytes to a free 60 gives 120, and the older entry goes. An
    // entry added with fresh false can itself be evicted here.
    while (m_bytes > m_limit && EvictOneLocked())
    {
    }
}

bool KeyedImageCache::EvictOne()
{
    IXA_LOCK_GUARD(m_lock);
    return EvictOneLocked();
}

bool KeyedImageCache::EvictOneLocked()
{
    auto oldest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->second->GetRefCount() == 0 &&
            (oldest == m_entries.end() || it->second->m_stamp < oldest->second->m_stamp))
            oldest = it;
    if (oldest == m_entries.end())
    {
        // Nothing can be freed, so a growing cache takes the present size as its new limit.
        if (m_grow)
            m_limit = std::max(m_limit, m_bytes);
        return false;
    }
    m_bytes -= ImageBytes(oldest->second->GetImage());
    m_entries.erase(oldest);
    return true;
}

bool KeyedImageCache::Contains(const std::string& key) const
{
    IXA_LOCK_GUARD(m_lock);
    return m_entries.count(key) != 0;
}

uint64_t KeyedImageCache::GetBytesInUse() const
{
    IXA_LOCK_GUARD(m_lock);
    return m_bytes;
}

uint64_t KeyedImageCache::GetLimit() const
{
    IXA_LOCK_GUARD(m_lock);
    return m_limit;
}

size_t KeyedImageCache::GetCount() const
{
    IXA_LOCK_GUARD(m_lock);
    return m_entries.size();
}
