// Tiles and one named, tagged tile cache: lookup, eviction within the tile
// and byte budgets, and reading rows through the cache.
#include "korvel/TileCache.h"

#include <algorithm>
#include <cstring>

// Pixels and row flags share one block. The trailing parentheses zero it, so a new tile has no
// filled rows.
CacheTile::CacheTile(int x, int y, int size, int pixelSize)
    : m_x(x), m_y(y), m_pixelSize(pixelSize), m_size(size), m_rowBytes(RowBytesFor(size, pixelSize)),
      m_data(new uint8_t[Bytes()]())
{
}

// Rounds the row up to a multiple of 8 bytes: 4 pixels of 3 bytes take 16, not 12.
int CacheTile::RowBytesFor(int size, int pixelSize)
{
    return (size * pixelSize + 7) & ~7;
}

// One flag byte per row. The pixels stay, but count as unfilled.
void CacheTile::ClearRows()
{
    std::memset(m_data.get() + RowFlagOffset(0), 0, static_cast<std::size_t>(m_size));
}

void CacheTile::MoveTo(int x, int y)
{
    m_x = x;
    m_y = y;
}

TileCache::TileCache(TileCacheRegistry& registry, int sizePow2, int maxTiles, int pixelSize, int channels,
                     const char* tag)
    : m_registry(registry), m_sizePow2(std::clamp(sizePow2, 2, 14)), m_pixelSize(std::max(pixelSize, 1)),
      m_channels(std::max(channels, 1)), m_tag(tag ? tag : "")
{
    SetMaxTiles(maxTiles);
}

TileCache::~TileCache()
{
    IXA_LOCK_GUARD(m_lock);
    // Goes through DeleteTile so that the registry's byte total drops by each tile.
    while (!m_lru.empty())
        DeleteTile(m_lru.front());
}

int TileCache::Floor(int v) const
{
    // Two's complement masking floors toward minus infinity, negatives included.
    return v & ~((1 << m_sizePow2) - 1);
}

// The limit can rise but not fall: a smaller n leaves it alone. Zero or less hands the sizing to
// GetTiles.
void TileCache::SetMaxTiles(int n)
{
    IXA_LOCK_GUARD(m_lock);
    if (n <= 0)
    {
        m_autoGrow = true;
        m_maxTiles = std::max(m_maxTiles, 1);
        return;
    }
    m_autoGrow = false;
    m_maxTiles = std::max(m_maxTiles, n);
    while (static_cast<int64_t>(m_tiles.size()) > m_maxTiles)
    {
        CacheTile* victim = FindVictim(false);
        if (!victim)
            break;
        DeleteTile(victim);
    }
}

// Rows computed under the old tag no longer apply, so they are marked unfilled; the same tag keeps
// them. Locks are taken in the order tag, cache, tile, so code holding a tile's lock must not ask
// for this cache's lock.
void TileCache::SetTag(const char* tag)
{
    IXA_LOCK_GUARD(m_tagLock);
    if (m_tag == (tag ? tag : ""))
        return;
    m_tag = tag ? tag : "";
    IXA_LOCK_GUARD(m_lock);
    for (CacheTile* tile : m_lru)
    {
        IXA_LOCK_GUARD(tile->lock);
        tile->ClearRows();
    }
}

String TileCache::GetTag()
{
    IXA_LOCK_GUARD(m_tagLock);
    return m_tag;
}

int TileCache::GetMaxTiles()
{
    IXA_LOCK_GUARD(m_lock);
    return m_maxTiles;
}

int TileCache::GetTileCount()
{
    IXA_LOCK_GUARD(m_lock);
    return static_cast<int>(m_tiles.size());
}

bool TileCache::IsAutoGrow()
{
    IXA_LOCK_GUARD(m_lock);
    return m_autoGrow;
}

uint64_t TileCache::GetBytes()
{
    IXA_LOCK_GUARD(m_lock);
    uint64_t bytes = 0;
    for (const CacheTile* tile : m_lru)
        bytes += tile->Bytes();
    return bytes;
}

// Moves the list node itself, so m_lruPosition stays valid. The list must stay sorted by lastUse,
// because FindVictim stops at the first recent tile.
void TileCache::Touch(CacheTile* tile)
{
    m_lru.splice(m_lru.end(), m_lru, tile->m_lruPosition);
}

void TileCache::Pin(CacheTile* tile)
{
    // m_unpinned counts tiles, not pins, so only the first pin of a tile changes it.
    if (tile->pins.fetch_add(1) == 0)
        m_unpinned.fetch_sub(1);
}

// Needs m_lock. Erasing the map entry destroys the tile, so that comes last, after its size, list
// position and coordinates have been read.
void TileCache::DeleteTile(CacheTile* tile)
{
    if (tile->pins.load() == 0)
        m_unpinned.fetch_sub(1);
    m_registry.m_totalBytes.fetch_sub(tile->Bytes());
    m_lru.erase(tile->m_lruPosition);
    m_tiles.erase(Key(tile->GetX(), tile->GetY()));
}

void TileCache::DropUnusedTiles()
{
    IXA_LOCK_GUARD(m_lock);
    for (auto it = m_lru.begin(); it != m_lru.end();)
    {
        // Advanced before the deletion, which removes the current list node.
        CacheTile* tile = *it++;
        if (tile->refCount.load() == 0)
            DeleteTile(tile);
    }
}

// Tiles with references are passed over, since a reader still uses their pointers. SetMaxTiles
// calls this without raising the counter, so there the tiles of the latest request are spared as
// well.
CacheTile* TileCache::FindVictim(bool allowPinned)
{
    if (!allowPinned && m_unpinned.load() == 0)
        return nullptr;
    // Use order is lastUse order, so the first free tile is the least recently used.
    for (CacheTile* tile : m_lru)
    {
        if (tile->lastUse >= m_useCounter)
            break; // this and every later tile belong to the current request
        if (tile->refCount.load() == 0 && (allowPinned || tile->pins.load() == 0))
            return tile;
    }
    return nullptr;
}

// Needs m_lock, and no tile at this position yet. It prefers to reuse an old tile but doesn't
// refuse: with no victim it allocates, even beyond the byte budget.
CacheTile* TileCache::ObtainTile(int tx, int ty)
{
    const int size = GetTileSize();
    const uint64_t bytes = CacheTile::BytesFor(size, m_pixelSize);
    const bool overBudget = m_registry.GetTotalBytes() + bytes > m_registry.GetByteBudget();
    // Reuse begins one tile short of the limit: with a limit of 8, once 7 exist.
    const bool overCount = static_cast<int64_t>(m_tiles.size()) >= int64_t(m_maxTiles) - 1;
    if (overCount || overBudget)
    {
        CacheTile* victim = FindVictim(false);
        // Pinned tiles are given up for the byte budget, not for the tile count; there the limit
        // grows instead.
        if (!victim && overBudget)
            victim = FindVictim(true);
        if (victim)
        {
            // The map node is taken out, given the new key and put back, so the tile keeps its
            // memory and the byte total doesn't change. Its list position is brought up to date by
            // the Touch in GetTiles.
            auto node = m_tiles.extract(Key(victim->GetX(), victim->GetY()));
            victim->ClearRows();
            victim->MoveTo(tx, ty);
            node.key() = Key(tx, ty);
            m_tiles.insert(std::move(node));
            return victim;
        }
        if (overCount)
            ++m_maxTiles;
    }
    auto tile = std::make_unique<CacheTile>(tx, ty, size, m_pixelSize);
    CacheTile* raw = tile.get();
    m_registry.m_totalBytes.fetch_add(raw->Bytes());
    m_unpinned.fetch_add(1);
    raw->m_lruPosition = m_lru.insert(m_lru.end(), raw);
    m_tiles.emplace(Key(tx, ty), std::move(tile));
    return raw;
}

// Each listed tile carries one reference that the caller must give back; until then it can't be
// reused or deleted. The list runs from left to right without gaps, and is empty for a width of
// zero or less.
void TileCache::GetTiles(int x, int y, int width, std::vector<CacheTile*>& list)
{
    IXA_LOCK_GUARD(m_lock);
    list.clear();
    if (width <= 0)
        return;
    if (!m_extentSet)
    {
        m_extentSet = true;
        m_minX = x;
        m_maxX = x + width;
    }
    else
    {
        m_minX = std::min(m_minX, x);
        m_maxX = std::max(m_maxX, x + width);
    }
    const int s = GetTileSize();
    if (m_autoGrow)
    {
        // Room for three rows of tiles over the widest extent seen.
        const int columns = (Floor(m_maxX - 1) - Floor(m_minX)) / s + 1;
        // Tiles of 64 and an extent from 0 to 1000 make 960 / 64 + 1 = 16 columns, so 48 tiles.
        m_maxTiles = std::max(m_maxTiles, 3 * columns);
    }
    // Raised before tiles are obtained, so that making room for one tile can't evict another of
    // the same request.
    ++m_useCounter;
    const int ty = Floor(y);
    // With tiles of 64, x -10 and width 100 visit -64, 0 and 64.
    for (int tx = Floor(x); tx <= Floor(x + width - 1); tx += s)
    {
        auto it = m_tiles.find(Key(tx, ty));
        CacheTile* tile = it != m_tiles.end() ? it->second.get() : ObtainTile(tx, ty);
        tile->refCount.fetch_add(1);
        tile->lastUse = m_useCounter;
        Touch(tile);
        list.push_back(tile);
    }
}

void TileCache::CopyOut(CacheTile& tile, uint8_t* destination, int x, int y, int width)
{
    // A null destination means the caller just wants the cache filled.
    if (!destination)
        return;
    const int from = std::max(tile.GetX(), x);
    const int to = std::min(tile.GetX() + tile.GetSize(), x + width);
    if (to > from)
        std::memcpy(destination + int64_t(from - x) * m_pixelSize,
                    tile.Row(y - tile.GetY()) + int64_t(from - tile.GetX()) * m_pixelSize,
                    static_cast<std::size_t>(to - from) * m_pixelSize);
}

namespace {

// Holds a tile's lock from Lock or a successful TryLock until released or
// destroyed, so every path out of a run unlocks its tiles.
class TileHold
{
public:
    explicit TileHold(CacheTile* tile) : m_tile(tile) {}
    // The source gives up its claim, otherwise both objects would unlock the same tile.
    TileHold(TileHold&& other) noexcept : m_tile(other.m_tile), m_locked(other.m_locked) { other.m_locked = false; }
    TileHold(const TileHold&) = delete;
    TileHold& operator=(const TileHold&) = delete;
    TileHold& operator=(TileHold&&) = delete;
    ~TileHold() { Release(); }

    void Lock() { m_locked = m_tile->lock.Lock("CacheTile::lock", __LINE__, __FILE__); }
    bool TryLock() { return m_locked = m_tile->lock.TryLock("CacheTile::lock", __LINE__, __FILE__); }
    void Release()
    {
        if (m_locked)
            m_tile->lock.Unlock(__LINE__, __FILE__);
        m_locked = false;
    }
    CacheTile* Tile() const { return m_tile; }

private:
    CacheTile* m_tile;
    bool m_locked = false;
};

} // namespace

// Works through the tiles from left to right: a filled row is copied out, while neighbouring
// unfilled ones form a run that is read from the input in one call.
void TileCache::ReadRow(TileRowSource& input, uint8_t* destination, int x, int y, int width,
                        std::vector<CacheTile*>& list, bool pin)
{
    GetTiles(x, y, width, list);
    const int s = GetTileSize();
    std::vector<TileHold> run;
    run.reserve(list.size());
    std::size_t i = 0;
    while (i < list.size())
    {
        // Blocking only here, for the first tile of a run, with no other tile lock held.
        run.clear();
        run.emplace_back(list[i]);
        run.back().Lock();
        CacheTile* first = list[i];
        if (pin)
            Pin(first);
        const int r = y - first->GetY();
        if (first->IsRowFilled(r))
        {
            // Copied under the tile's lock: a refill after an aborted run may
            // be writing the same row.
            CopyOut(*first, destination, x, y, width);
            run.back().Release();
            // Last use of the tile here: at zero references another thread may reuse or delete it,
            // so the copy and the unlock come before.
            first->refCount.fetch_sub(1);
            ++i;
            continue;
        }
        // Adjacent unfilled tiles that are free join the run and stay locked,
        // so no other thread computes the same tile row meanwhile; a filled
        // or busy one is left for the next step.
        std::size_t j = i + 1;
        for (; j < list.size(); ++j)
        {
            TileHold next(list[j]);
            // The flag is tested only with the lock held. On a break, the destructor of next
            // releases a lock that was gained.
            if (!next.TryLock() || list[j]->IsRowFilled(r))
                break;
            if (pin)
                Pin(list[j]);
            run.push_back(std::move(next));
        }

        // The span covers whole tiles, not just the request: with tiles of 64, x 70 and width 100
        // read 64 to 191, and the output starts 6 pixels into the span.
        const int spanX = first->GetX();
        const int spanWidth = static_cast<int>(run.size()) * s;
        // Called with the run's tiles locked but without m_lock, so other threads can still get
        // tiles from this cache. On null the rows stay unfilled, and a later read tries again.
        const uint8_t* span = input.ReadSpan(spanX, y, spanWidth);
        for (TileHold& hold : run)
        {
            CacheTile* tile = hold.Tile();
            if (span)
            {
                std::memcpy(tile->Row(r), span + int64_t(tile->GetX() - spanX) * m_pixelSize,
                            static_cast<std::size_t>(s) * m_pixelSize);
                tile->SetRowFilled(r, true);
            }
            hold.Release();
            tile->refCount.fetch_sub(1);
        }
        // Copied from the span, because the tiles are already released; the span must therefore
        // stay valid up to here.
        if (destination)
        {
            // The part of the span inside the request; zeros when the input
            // failed, so that the line is still written whole.
            const int from = std::max(spanX, x);
            const int to = std::min(spanX + spanWidth, x + width);
            uint8_t* out = destination + int64_t(from - x) * m_pixelSize;
            const std::size_t length = static_cast<std::size_t>(to - from) * m_pixelSize;
            if (span)
                std::memcpy(out, span + int64_t(from - spanX) * m_pixelSize, length);
            else
                std::memset(out, 0, length);
        }
        i = j;
    }
}

// Missing tiles are created along the way, as GetTiles does for a read. The reference is given
// back after the tile's lock is released, since the tile may be gone afterwards.
void TileCache::InvalidateRow(int x, int y, int width, std::vector<CacheTile*>& list)
{
    GetTiles(x, y, width, list);
    for (CacheTile* tile : list)
    {
        {
            IXA_LOCK_GUARD(tile->lock);
            tile->SetRowFilled(y - tile->GetY(), false);
        }
        tile->refCount.fetch_sub(1);
    }
}
