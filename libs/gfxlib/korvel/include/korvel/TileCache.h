// Named, tagged tile caches that outlive filter runs, and their process-wide
// registry.
//
// A cache holds square tiles of 2^sizePow2 pixels aligned to multiples of the
// tile size, each with a flag per row telling whether that row of the tile
// has been filled. Runs over overlapping areas (a preview redrawn or
// scrolled, a save after a preview) copy rows that are already cached
// instead of computing them again upstream. A cache is found by its name and
// its tag (what the content is); a name keeps two tags, the least recently
// handed out giving way to a third.
//
// Memory: tiles that served an output are pinned and kept, but all caches of
// the process together stay within one byte budget (see
// TileCacheRegistry::DefaultByteBudget). A cache that would grow beyond it
// recycles its least recently used tile that no request is using, pinned or
// not; caches that no run holds give up their tiles first whenever a cache is
// handed out.
//
// Locks, always in this order: the registry lock, a cache's tag lock, the
// cache lock, tile locks (left to right; a thread blocks only on the first
// tile of a run, holding no other tile lock, and only tries the others).
#pragma once

#include "tessary/IxaThreadLock.h"
#include "tessary/String.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TileCacheRegistry;

class CacheTile
{
public:
    CacheTile(int x, int y, int size, int pixelSize);
    CacheTile(const CacheTile&) = delete;
    CacheTile& operator=(const CacheTile&) = delete;

    // Bytes of one tile row: size x pixelSize rounded up to a multiple of 8.
    static int RowBytesFor(int size, int pixelSize);
    // Bytes a tile holds: its rows and their flags.
    static uint64_t BytesFor(int size, int pixelSize) { return uint64_t(size) * RowBytesFor(size, pixelSize) + size; }
    uint64_t Bytes() const { return BytesFor(m_size, m_pixelSize); }

    uint8_t* Row(int r) { return m_data.get() + int64_t(r) * m_rowBytes; }
    bool IsRowFilled(int r) const { return m_data[RowFlagOffset(r)] != 0; }
    void SetRowFilled(int r, bool filled) { m_data[RowFlagOffset(r)] = filled ? 1 : 0; }
    void ClearRows();
    void MoveTo(int x, int y);

    int GetX() const { return m_x; }
    int GetY() const { return m_y; }
    int GetSize() const { return m_size; }
    int GetRowBytes() const { return m_rowBytes; }

    IxaThreadLock lock{"CacheTile::lock"}; // guards the row flags and the pixels
    int32_t lastUse = 0;                   // the cache's use counter at the last request
    std::atomic<int32_t> refCount{0};      // requests currently using the tile
    std::atomic<int32_t> pins{0};          // raised each time the tile served an output

private:
    friend class TileCache;
    std::list<CacheTile*>::iterator m_lruPosition; // in the owning cache's use order

    uint64_t RowFlagOffset(int r) const { return uint64_t(m_size) * m_rowBytes + r; }

    int32_t m_x, m_y;
    int32_t m_pixelSize, m_size, m_rowBytes;
    std::unique_ptr<uint8_t[]> m_data;
};

// Where a cache fetches rows it does not hold: the span of one row, width
// pixels from column x, in the cache's pixel size; valid until the next call.
class TileRowSource
{
public:
    virtual ~TileRowSource() = default;
    virtual const uint8_t* ReadSpan(int x, int y, int width) = 0;
};

class TileCache
{
public:
    // sizePow2 clamps to 2..14, pixelSize and channels to at least 1.
    TileCache(TileCacheRegistry& registry, int sizePow2, int maxTiles, int pixelSize, int channels,
              const char* tag);
    ~TileCache();
    TileCache(const TileCache&) = delete;
    TileCache& operator=(const TileCache&) = delete;

    // 0: the budget grows with the widest extent requested (three rows of
    // tiles over it); above 0: the budget is at least n (it is never lowered),
    // and tiles beyond it that nothing uses are deleted.
    void SetMaxTiles(int n);
    // A different tag clears every row flag (the content is another one); the
    // tiles keep their memory and positions. The same tag changes nothing.
    void SetTag(const char* tag);
    String GetTag();

    // The tiles of the tile row containing y that cover columns x .. x +
    // width - 1, left to right, each with its reference count raised.
    void GetTiles(int x, int y, int width, std::vector<CacheTile*>& list);
    // Fills columns x .. x + width - 1 of row y through the cache into
    // destination (or only into the cache when destination is null): filled
    // tile rows are copied, runs of adjacent unfilled ones are read from input
    // with one call of their combined width and stored. With pin, every tile
    // of the request is pinned.
    void ReadRow(TileRowSource& input, uint8_t* destination, int x, int y, int width,
                 std::vector<CacheTile*>& list, bool pin);
    // Clears the flag of row y in the tiles covering the span, so the row is
    // computed again by the next request.
    void InvalidateRow(int x, int y, int width, std::vector<CacheTile*>& list);

    int GetSizePow2() const { return m_sizePow2; }
    int GetTileSize() const { return 1 << m_sizePow2; }
    int GetPixelSize() const { return m_pixelSize; }
    int GetChannels() const { return m_channels; }
    int GetMaxTiles();
    int GetTileCount();
    bool IsAutoGrow();
    // Bytes held by this cache's tiles.
    uint64_t GetBytes();

    // Deletes every tile that no request uses; the registry calls it to free
    // idle caches.
    void DropUnusedTiles();

    int32_t stamp = 0; // the registry's counter when the cache was last handed out

private:
    static uint64_t Key(int x, int y) { return (uint64_t(uint32_t(x)) << 32) | uint32_t(y); }
    int Floor(int v) const;
    // A tile for origin (tx, ty): new, or a victim moved there. Holding the cache lock.
    CacheTile* ObtainTile(int tx, int ty);
    // The least recently used tile that nothing uses, or null; pinned tiles
    // only when allowPinned. Holding the cache lock.
    CacheTile* FindVictim(bool allowPinned);
    // Marks the tile most recently used. Holding the cache lock.
    void Touch(CacheTile* tile);
    void Pin(CacheTile* tile);
    void DeleteTile(CacheTile* tile);
    void CopyOut(CacheTile& tile, uint8_t* destination, int x, int y, int width);

    TileCacheRegistry& m_registry;
    const int m_sizePow2;
    const int m_pixelSize;
    const int m_channels;
    bool m_autoGrow = true;
    IxaThreadLock m_lock{"TileCache::lock"};
    std::unordered_map<uint64_t, std::unique_ptr<CacheTile>> m_tiles;
    std::list<CacheTile*> m_lru;            // least recently used first
    std::atomic<int32_t> m_unpinned{0};     // tiles that never served an output
    int32_t m_useCounter = 0;
    int32_t m_maxTiles = 1;
    bool m_extentSet = false;
    int32_t m_minX = 0, m_maxX = 0;
    IxaThreadLock m_tagLock{"TileCache::tagLock"};
    String m_tag;
};

class TileCacheRegistry
{
public:
    // The process-wide registry; its caches are deleted at exit.
    static TileCacheRegistry& Get();

    // An eighth of the machine's memory, at least 256 MiB and at most 2 GiB:
    // the caches only save recomputation, so they take a share that leaves
    // the source, the job's line buffers and the rest of the system room.
    static uint64_t DefaultByteBudget();

    TileCacheRegistry();
    ~TileCacheRegistry();
    TileCacheRegistry(const TileCacheRegistry&) = delete;
    TileCacheRegistry& operator=(const TileCacheRegistry&) = delete;

    // The cache of name and tag, created when missing (see the class comment
    // for the two-tag rule). A cache found with another tile size, pixel size
    // or channel count is not served: it is replaced by a new one. The caller
    // holds the cache (its shared pointer) for the run: a held cache is never
    // recycled for another tag, and a replaced one lives on until released.
    std::shared_ptr<TileCache> GetTileCache(const char* name, int sizePow2, int maxTiles, int pixelSize,
                                            int channels, const char* tag);
    // Deletes every cache of name (held ones live on until released).
    void DropGroup(const char* name);
    // Deletes every cache.
    void Clear();

    void SetByteBudget(uint64_t bytes) { m_byteBudget.store(bytes); }
    uint64_t GetByteBudget() const { return m_byteBudget.load(); }
    // Bytes held by the tiles of all caches, including replaced caches still held.
    uint64_t GetTotalBytes() const { return m_totalBytes.load(); }
    // The number of caches filed under name.
    int GetGroupSize(const char* name);

private:
    friend class TileCache;
    using Group = std::map<std::string, std::shared_ptr<TileCache>>;

    // Frees the tiles of caches that no run holds, least recently handed out
    // first, until the tiles of all caches take at most half the budget.
    // Holding the registry lock.
    void TrimIdleCaches(const TileCache* keep);

    IxaThreadLock m_lock;
    std::unordered_map<std::string, Group> m_groups;
    int32_t m_nextStamp = 0;
    std::atomic<uint64_t> m_byteBudget;
    std::atomic<uint64_t> m_totalBytes{0};
};

// TileCacheRegistry::Get().GetTileCache (...).
std::shared_ptr<TileCache> GetTileCache(const char* name, int sizePow2, int maxTiles, int pixelSize, int channels,
                                        const char* tag);
