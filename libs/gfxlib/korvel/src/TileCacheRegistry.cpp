// The process-wide registry of tile caches: names with up to two tags, the
// hand-out rule and the byte budget shared by all caches.
#include "korvel/TileCache.h"

#include "tessary/Memory.h"

#include <algorithm>

TileCacheRegistry& TileCacheRegistry::Get()
{
    static TileCacheRegistry s_registry;
    return s_registry;
}

uint64_t TileCacheRegistry::DefaultByteBudget()
{
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    return std::clamp<uint64_t>(MemPhysicalBytes() / 8, 256 * kMiB, 2048 * kMiB);
}

TileCacheRegistry::TileCacheRegistry() : m_byteBudget(DefaultByteBudget()) {}

TileCacheRegistry::~TileCacheRegistry()
{
    Clear();
}

namespace {

// Only the registry's own reference: no run holds the cache. Read under the
// registry lock, through which every new hold is made, so a count of 1 cannot
// grow meanwhile.
bool IsIdle(const std::shared_ptr<TileCache>& cache)
{
    return cache.use_count() == 1;
}

bool SameLayout(TileCache& cache, int sizePow2, int pixelSize, int channels)
{
    return cache.GetSizePow2() == sizePow2 && cache.GetPixelSize() == pixelSize && cache.GetChannels() == channels;
}

} // namespace

std::shared_ptr<TileCache> TileCacheRegistry::GetTileCache(const char* name, int sizePow2, int maxTiles,
                                                           int pixelSize, int channels, const char* tag)
{
    sizePow2 = std::clamp(sizePow2, 2, 14);
    pixelSize = std::max(pixelSize, 1);
    channels = std::max(channels, 1);
    const std::string key(tag ? tag : "");
    IXA_LOCK_GUARD(m_lock);
    Group& group = m_groups[name ? name : ""];
    const auto fresh = [&] { return std::make_shared<TileCache>(*this, sizePow2, maxTiles, pixelSize, channels, tag); };

    std::shared_ptr<TileCache> cache;
    auto found = group.find(key);
    if (found != group.end())
    {
        // A cache of another layout would copy rows of the wrong length.
        if (SameLayout(*found->second, sizePow2, pixelSize, channels))
            cache = found->second;
        else
            group.erase(found);
    }
    else if (group.size() >= 2)
    {
        // The least recently handed-out cache that no run holds makes way.
        auto oldest = group.end();
        for (auto it = group.begin(); it != group.end(); ++it)
            if (IsIdle(it->second) && (oldest == group.end() || it->second->stamp < oldest->second->stamp))
                oldest = it;
        if (oldest != group.end())
        {
            std::shared_ptr<TileCache> recycled = oldest->second;
            group.erase(oldest);
            if (SameLayout(*recycled, sizePow2, pixelSize, channels))
            {
                recycled->SetTag(key.c_str());
                cache = recycled;
            }
        }
    }
    if (!cache)
        cache = fresh();
    group[key] = cache;

    // Caches added while every other one of the name was held give way once idle.
    while (group.size() > 2)
    {
        auto oldest = group.end();
        for (auto it = group.begin(); it != group.end(); ++it)
            if (it->second != cache && IsIdle(it->second) &&
                (oldest == group.end() || it->second->stamp < oldest->second->stamp))
                oldest = it;
        if (oldest == group.end())
            break;
        group.erase(oldest);
    }

    cache->SetMaxTiles(maxTiles);
    cache->stamp = m_nextStamp++;
    TrimIdleCaches(cache.get());
    return cache;
}

void TileCacheRegistry::TrimIdleCaches(const TileCache* keep)
{
    const uint64_t target = GetByteBudget() / 2;
    if (GetTotalBytes() <= target)
        return;
    std::vector<std::shared_ptr<TileCache>> idle;
    for (auto& [name, group] : m_groups)
        for (auto& [tag, cache] : group)
            if (cache.get() != keep && IsIdle(cache))
                idle.push_back(cache);
    std::sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a->stamp < b->stamp; });
    for (const auto& cache : idle)
    {
        if (GetTotalBytes() <= target)
            break;
        cache->DropUnusedTiles();
    }
}

void TileCacheRegistry::DropGroup(const char* name)
{
    IXA_LOCK_GUARD(m_lock);
    m_groups.erase(name ? name : "");
}

void TileCacheRegistry::Clear()
{
    IXA_LOCK_GUARD(m_lock);
    m_groups.clear();
}

int TileCacheRegistry::GetGroupSize(const char* name)
{
    IXA_LOCK_GUARD(m_lock);
    const auto it = m_groups.find(name ? name : "");
    return it == m_groups.end() ? 0 : static_cast<int>(it->second.size());
}

std::shared_ptr<TileCache> GetTileCache(const char* name, int sizePow2, int maxTiles, int pixelSize, int channels,
                                        const char* tag)
{
    return TileCacheRegistry::Get().GetTileCache(name, sizePow2, maxTiles, pixelSize, channels, tag);
}
