// Tile caches: tile geometry, reads through the cache, the two-tag rule,
// holds, eviction within the tile and byte budgets, and concurrent readers
// that compute each tile row once.
#include "korvel/TileCache.h"

#include "tessary/IxaThreadLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

// Bytes per pixel of nearly all caches here, and the factor for every row buffer.
constexpr int kPixel = 3;

// The cast wraps modulo 256, which is defined for negative coordinates too: Value(-1, 0, 0) is
// 249. A shift by one column, row or byte changes the value by 7, 13 or 101, so misplaced pixels
// show up.
uint8_t Value(int x, int y, int k) { return static_cast<uint8_t>(x * 7 + y * 13 + k * 101); }

// Pixels f(x, y) for any coordinates, counting reads.
class PatternSource : public TileRowSource
{
public:
    // The returned pointer refers to the one member buffer and holds only until the next call,
    // which overwrites or reallocates it.
    const uint8_t* ReadSpan(int x, int y, int width) override
    {
        ++calls;
        pixels += width;
        lastX = x;
        lastWidth = width;
        m_buffer.resize(static_cast<std::size_t>(width) * kPixel);
        for (int i = 0; i < width; ++i)
            for (int k = 0; k < kPixel; ++k)
                m_buffer[static_cast<std::size_t>(i * kPixel + k)] = Value(x + i, y, k);
        return m_buffer.data();
    }
    // The tests tell a cache hit from a computed row by calls alone; lastX and lastWidth show how
    // far a request was widened.
    int calls = 0, pixels = 0, lastX = 0, lastWidth = 0;

private:
    std::vector<uint8_t> m_buffer;
};

// The width follows from the size of the buffer, which must therefore be exactly the row that was
// read. The first wrong byte ends the check for this row.
void ExpectRow(const std::vector<uint8_t>& row, int x, int y)
{
    for (std::size_t i = 0; i < row.size() / kPixel; ++i)
        for (int k = 0; k < kPixel; ++k)
            ASSERT_EQ(row[i * kPixel + k], Value(x + static_cast<int>(i), y, k)) << "pixel " << i << " row " << y;
}

TEST(CacheTile, RowsAreAlignedToEightBytes)
{
    // Four pixels of 3 bytes are 12, rounded up to 16; the next two products are already multiples
    // of 8.
    EXPECT_EQ(CacheTile::RowBytesFor(4, 3), 16);
    EXPECT_EQ(CacheTile::RowBytesFor(64, 6), 384);
    EXPECT_EQ(CacheTile::RowBytesFor(64, 3), 192);
    CacheTile tile(-64, 128, 4, 3);
    // Four padded rows of 16 bytes and 4 bytes more, 68 in all. The byte budgets below are counted
    // with such whole tile sizes.
    EXPECT_EQ(tile.Bytes(), 4u * 16 + 4);
    EXPECT_FALSE(tile.IsRowFilled(3));
}

TEST(TileCache, RequestOverThreeTileColumnsGetsThreeTilesLeftToRight)
{
    TileCacheRegistry registry;
    // The second argument is the tile size as a power of two, here 16 pixels. The third is the
    // tile limit, where 0 lets the cache set its own.
    auto cache = registry.GetTileCache("c", 4, 0, kPixel, 3, "t");
    std::vector<CacheTile*> tiles;
    // Positions must round down and not towards zero: column -5 belongs to the tile at -16, and so
    // does row -1. Truncation would put both into the tile at 0.
    cache->GetTiles(-5, -1, 30, tiles); // columns -5 .. 24: tiles at -16, 0, 16
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0]->GetX(), -16);
    EXPECT_EQ(tiles[1]->GetX(), 0);
    EXPECT_EQ(tiles[2]->GetX(), 16);
    for (CacheTile* t : tiles)
    {
        EXPECT_EQ(t->GetY(), -16);
        // Each tile comes with one reference for the caller, which keeps it from being evicted.
        // ReadRow gives them back itself; after a direct GetTiles the caller has to.
        EXPECT_EQ(t->refCount.load(), 1);
        t->refCount.fetch_sub(1);
    }
}

TEST(TileCache, SecondReadOfARowComesFromTheCache)
{
    TileCacheRegistry registry;
    auto cache = registry.GetTileCache("c", 4, 0, kPixel, 3, "t");
    PatternSource source;
    std::vector<CacheTile*> list;
    std::vector<uint8_t> row(20 * kPixel);
    // Columns 6 to 25 touch the tiles at 0 and 16.
    cache->ReadRow(source, row.data(), 6, 9, 20, list, true);
    ExpectRow(row, 6, 9);
    // Two adjacent unfilled tiles (0 and 16) are fetched with one read.
    EXPECT_EQ(source.calls, 1);
    // The read is widened to whole tiles, columns 0 to 31, so that the filled rows can serve any
    // later request within them.
    EXPECT_EQ(source.lastX, 0);
    EXPECT_EQ(source.lastWidth, 32);
    std::vector<uint8_t> again(12 * kPixel);
    cache->ReadRow(source, again.data(), 10, 9, 12, list, true);
    ExpectRow(again, 10, 9);
    EXPECT_EQ(source.calls, 1);
    // Another row of the same tiles is computed.
    cache->ReadRow(source, again.data(), 10, 10, 12, list, true);
    // Tiles are filled row by row, so having row 9 says nothing about row 10 of the same tile.
    EXPECT_EQ(source.calls, 2);
    // The list still names the tiles of the last read, but their references must be back at zero,
    // or they could never be evicted.
    for (CacheTile* t : list)
        EXPECT_EQ(t->refCount.load(), 0);
}

TEST(TileCache, FillingWithoutDestinationServesLaterReads)
{
    TileCacheRegistry registry;
    auto cache = registry.GetTileCache("c", 3, 0, kPixel, 3, "t");
    PatternSource source;
    std::vector<CacheTile*> list;
    // With no destination the row is only put into the cache: tiles at 0, 8 and 16 for columns 0
    // to 23. The read below, columns 17 to 21, lies within the last one.
    cache->ReadRow(source, nullptr, 0, 4, 24, list, true);
    EXPECT_EQ(source.calls, 1);
    std::vector<uint8_t> row(5 * kPixel);
    cache->ReadRow(source, row.data(), 17, 4, 5, list, true);
    ExpectRow(row, 17, 4);
    EXPECT_EQ(source.calls, 1);
}

TEST(TileCache, InvalidatedRowIsComputedAgain)
{
    TileCacheRegistry registry;
    auto cache = registry.GetTileCache("c", 4, 0, kPixel, 3, "t");
    PatternSource source;
    std::vector<CacheTile*> list;
    std::vector<uint8_t> row(8 * kPixel);
    cache->ReadRow(source, row.data(), 0, 3, 8, list, true);
    // The tile itself stays in the cache; only this row loses its filled mark, so the next read
    // must go to the source again.
    cache->InvalidateRow(0, 3, 8, list);
    cache->ReadRow(source, row.data(), 0, 3, 8, list, true);
    EXPECT_EQ(source.calls, 2);
    ExpectRow(row, 0, 3);
}

TEST(TileCacheRegistry, SameNameAndTagGiveTheSameCache)
{
    TileCacheRegistry registry;
    auto a = registry.GetTileCache("n", 6, 0, kPixel, 3, "t1");
    auto b = registry.GetTileCache("n", 6, 0, kPixel, 3, "t1");
    EXPECT_EQ(a, b);
    auto other = registry.GetTileCache("m", 6, 0, kPixel, 3, "t1");
    EXPECT_NE(other, a); // names are separate
}

TEST(TileCacheRegistry, ThirdTagReplacesTheLeastRecentlyHandedOutCache)
{
    TileCacheRegistry registry;
    PatternSource source;
    std::vector<CacheTile*> list;
    std::vector<uint8_t> row(16 * kPixel);
    // Kept only to compare addresses. A shared pointer here would hold the cache and so prevent
    // the very reuse this test looks for.
    TileCache* first;
    {
        auto a = registry.GetTileCache("n", 4, 0, kPixel, 3, "a");
        a->ReadRow(source, row.data(), 0, 0, 16, list, true);
        first = a.get();
        auto b = registry.GetTileCache("n", 4, 0, kPixel, 3, "b");
        EXPECT_NE(a, b);
        EXPECT_EQ(registry.GetGroupSize("n"), 2);
        // The result is dropped at once; the call matters for the order, since being handed out
        // counts as use.
        registry.GetTileCache("n", 4, 0, kPixel, 3, "b"); // b handed out again: a is the oldest
    }
    auto c = registry.GetTileCache("n", 4, 0, kPixel, 3, "c");
    EXPECT_EQ(registry.GetGroupSize("n"), 2);
    // Same layout: a's tiles are reused, their rows cleared.
    EXPECT_EQ(c.get(), first);
    EXPECT_EQ(c->GetTag(), "c");
    // One tile of 16 pixels was filled under tag a and is taken over with its memory. The read
    // below must still compute its row, as the old pixels belong to another tag.
    EXPECT_EQ(c->GetTileCount(), 1);
    const int before = source.calls;
    c->ReadRow(source, row.data(), 0, 0, 16, list, true);
    EXPECT_EQ(source.calls, before + 1);
    ExpectRow(row, 0, 0);
}

TEST(TileCacheRegistry, ReplacedCacheOfAnotherLayoutIsCreatedAfresh)
{
    TileCacheRegistry registry;
    registry.GetTileCache("n", 4, 0, kPixel, 3, "a");
    registry.GetTileCache("n", 4, 0, kPixel, 3, "b");
    // A pixel of 6 bytes doesn't fit tiles laid out for 3, so the old cache is replaced instead of
    // being retagged, and the group stays at two.
    auto c = registry.GetTileCache("n", 4, 0, 6, 3, "c");
    EXPECT_EQ(c->GetPixelSize(), 6);
    EXPECT_EQ(c->GetTag(), "c");
    EXPECT_EQ(registry.GetGroupSize("n"), 2);
    // An existing name and tag asked with another layout is not served from it.
    auto held = registry.GetTileCache("n", 4, 0, 6, 3, "c");
    // A matching name and tag are not enough: the tile size differs, so a new cache is made while
    // the holder goes on with the old one.
    auto wider = registry.GetTileCache("n", 5, 0, 6, 3, "c");
    EXPECT_NE(wider, held);
    EXPECT_EQ(wider->GetSizePow2(), 5);
    EXPECT_EQ(held->GetSizePow2(), 4); // the holder's cache lives on
}

TEST(TileCacheRegistry, HeldCachesAreNeverRecycled)
{
    TileCacheRegistry registry;
    auto a = registry.GetTileCache("n", 4, 0, kPixel, 3, "a");
    auto b = registry.GetTileCache("n", 4, 0, kPixel, 3, "b");
    auto c = registry.GetTileCache("n", 4, 0, kPixel, 3, "c");
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(a->GetTag(), "a");
    EXPECT_EQ(b->GetTag(), "b");
    // Both older caches are in use, so the limit of two tags gives way: the group grows to three
    // rather than take tiles from a holder.
    EXPECT_EQ(registry.GetGroupSize("n"), 3);
    a.reset();
    b.reset();
    // With the holders gone, handing out a cache again brings the group back to two.
    registry.GetTileCache("n", 4, 0, kPixel, 3, "c");
    EXPECT_EQ(registry.GetGroupSize("n"), 2);
}

TEST(TileCache, SetTagWithTheSameTagKeepsTheRows)
{
    TileCacheRegistry registry;
    auto cache = registry.GetTileCache("n", 4, 0, kPixel, 3, "t");
    PatternSource source;
    std::vector<CacheTile*> list;
    std::vector<uint8_t> row(4 * kPixel);
    cache->ReadRow(source, row.data(), 0, 0, 4, list, true);
    // Setting the same tag must be free of effect, because callers would otherwise lose their
    // rows; only a different tag, as below, clears them.
    cache->SetTag("t");
    cache->ReadRow(source, row.data(), 0, 0, 4, list, true);
    EXPECT_EQ(source.calls, 1);
    cache->SetTag("u");
    cache->ReadRow(source, row.data(), 0, 0, 4, list, true);
    EXPECT_EQ(source.calls, 2);
}

TEST(TileCache, MaxTilesBoundsTilesThatNeverServedAnOutput)
{
    TileCacheRegistry registry;
    auto cache = registry.GetTileCache("n", 2, 5, kPixel, 3, "t");
    EXPECT_FALSE(cache->IsAutoGrow());
    EXPECT_EQ(cache->GetMaxTiles(), 5);
    PatternSource source;
    std::vector<CacheTile*> list;
    std::vector<uint8_t> row(4 * kPixel);
    // Each step of 4 reaches a new row of tiles, so 50 tiles are needed in turn under a limit of
    // 5.
    for (int y = 0; y < 200; y += 4)
    {
        // The last argument is false, so these tiles don't count as having served an output and
        // the tile limit applies to them.
        cache->ReadRow(source, row.data(), 0, y, 4, list, false);
        ExpectRow(row, 0, y);
        EXPECT_LE(cache->GetTileCount(), 4); // fewer than MaxTiles - 1 before a new one is made
    }
    // A smaller limit is ignored, so one user of the cache can't shrink it under another; 0 is the
    // exception and switches to automatic growth.
    cache->SetMaxTiles(3); // never lowered
    EXPECT_EQ(cache->GetMaxTiles(), 5);
    cache->SetMaxTiles(0);
    EXPECT_TRUE(cache->IsAutoGrow());
}

TEST(TileCache, AutoGrowKeepsThreeTileRowsOfTheWidestExtent)
{
    TileCacheRegistry registry;
    auto cache = registry.GetTileCache("n", 2, 0, kPixel, 3, "t");
    PatternSource source;
    std::vector<CacheTile*> list;
    std::vector<uint8_t> row(10 * kPixel);
    cache->ReadRow(source, row.data(), -3, 0, 10, list, false); // tile columns -4, 0, 4
    // Columns -3 to 6 touch three tiles, and three rows of them make 9.
    EXPECT_EQ(cache->GetMaxTiles(), 9);
    // Reads 24 further tile rows of the same width, 75 tiles over the whole test, so staying at 9
    // requires eviction.
    for (int y = 4; y < 100; y += 4)
        cache->ReadRow(source, row.data(), -3, y, 10, list, false);
    EXPECT_LE(cache->GetTileCount(), 9);
}

TEST(TileCache, ServedTilesStayUntilTheByteBudget)
{
    TileCacheRegistry registry;
    const uint64_t tileBytes = CacheTile::BytesFor(4, kPixel);
    registry.SetByteBudget(20 * tileBytes);
    auto cache = registry.GetTileCache("n", 2, 0, kPixel, 3, "t");
    PatternSource source;
    std::vector<CacheTile*> list;
    std::vector<uint8_t> row(8 * kPixel);
    // Four tile rows of two tiles each give 8, while three rows of this width would allow only 6.
    for (int y = 0; y < 16; y += 4)
        cache->ReadRow(source, row.data(), 0, y, 8, list, true);
    EXPECT_EQ(cache->GetTileCount(), 8); // pinned: beyond the three-row count budget
    // Goes on through 96 more tile rows, 192 tiles, against a budget of 20. The budget is checked
    // after every read, so even a brief excess left behind by one would show.
    for (int y = 16; y < 400; ++y)
    {
        cache->ReadRow(source, row.data(), 0, y, 8, list, true);
        ExpectRow(row, 0, y);
        EXPECT_LE(registry.GetTotalBytes(), 20 * tileBytes);
    }
    // With a single cache the registry's running total must equal that cache's own size; after so
    // many evictions any miscounted tile would show here.
    EXPECT_EQ(registry.GetTotalBytes(), cache->GetBytes());
    // The most recent rows are still cached.
    const int calls = source.calls;
    // Row 399 was the last one read, so eviction must have spared its tiles.
    cache->ReadRow(source, row.data(), 0, 399, 8, list, true);
    EXPECT_EQ(source.calls, calls);
}

TEST(TileCacheRegistry, IdleCachesGiveUpTheirTilesWhenAnotherIsHandedOut)
{
    TileCacheRegistry registry;
    const uint64_t tileBytes = CacheTile::BytesFor(4, kPixel);
    registry.SetByteBudget(40 * tileBytes);
    PatternSource source;
    std::vector<CacheTile*> list;
    std::vector<uint8_t> row(40 * kPixel);
    {
        auto a = registry.GetTileCache("a", 2, 0, kPixel, 3, "t");
        // Forty columns are 10 tiles, and three tile rows make 30, which is within the budget of
        // 40.
        for (int y = 0; y < 12; y += 4)
            a->ReadRow(source, row.data(), 0, y, 40, list, true); // 30 tiles
        EXPECT_EQ(registry.GetTotalBytes(), 30 * tileBytes);
        auto held = registry.GetTileCache("b", 2, 0, kPixel, 3, "t"); // a is held: kept
        EXPECT_EQ(a->GetTileCount(), 30);
    }
    // Both caches are idle now. The 30 tiles of a are within the full budget but above half of it,
    // and they are given up when b is handed out.
    auto b = registry.GetTileCache("b", 2, 0, kPixel, 3, "t");
    EXPECT_LE(registry.GetTotalBytes(), 20 * tileBytes);
    // The idle cache is emptied completely, not just trimmed down to the 20 tiles checked above.
    EXPECT_EQ(registry.GetTileCache("a", 2, 0, kPixel, 3, "t")->GetTileCount(), 0);
}

TEST(TileCacheRegistry, DefaultBudgetIsAShareOfTheMachineWithinLimits)
{
    const uint64_t budget = TileCacheRegistry::DefaultByteBudget();
    // The limits are 256 MB and 2 GB. The operands are widened before the shift, since 2048 << 20
    // is 2^31 and doesn't fit a 32-bit int.
    EXPECT_GE(budget, uint64_t(256) << 20);
    EXPECT_LE(budget, uint64_t(2048) << 20);
}

// Concurrent readers of overlapping rows: every output is right and every
// tile row is computed exactly once.
class CountingSource : public TileRowSource
{
public:
    // The mutex and the map are shared by all readers and must outlive them, while each thread has
    // its own source because the row buffer belongs to the object.
    CountingSource(std::mutex& m, std::map<std::pair<int, int>, int>& computed, int tileSize)
        : m_mutex(m), m_computed(computed), m_tileSize(tileSize)
    {
    }
    const uint8_t* ReadSpan(int x, int y, int width) override
    {
        {
            // Covers only the shared counts; the buffer is filled outside the lock so that the
            // threads really overlap.
            std::lock_guard<std::mutex> guard(m_mutex);
            // Counts each tile of a joined span: x = 8 with width 16 counts the tiles at 8 and 16.
            // This relies on spans that start at a tile edge, as ReadRow asks for them.
            for (int tx = x; tx < x + width; tx += m_tileSize)
                ++m_computed[{tx, y}];
        }
        m_buffer.resize(static_cast<std::size_t>(width) * kPixel);
        for (int i = 0; i < width; ++i)
            for (int k = 0; k < kPixel; ++k)
                m_buffer[static_cast<std::size_t>(i * kPixel + k)] = Value(x + i, y, k);
        return m_buffer.data();
    }

private:
    std::mutex& m_mutex;
    std::map<std::pair<int, int>, int>& m_computed;
    int m_tileSize;
    std::vector<uint8_t> m_buffer;
};

TEST(TileCache, ConcurrentReadersComputeEachTileRowOnce)
{
    // Comes before the cache exists and before any thread can share it.
    EnableThreadLocks();
    TileCacheRegistry registry;
    auto cache = registry.GetTileCache("n", 3, 0, kPixel, 3, "t");
    std::mutex mutex;
    std::map<std::pair<int, int>, int> computed;
    // Wrong pixels are only counted in the threads and checked once after the join.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            CountingSource source(mutex, computed, 8);
            // Seeded with the thread's index, so each thread has its own sequence of rows and
            // every run of the test repeats it.
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<CacheTile*> list;
            for (int n = 0; n < 400; ++n)
            {
                // Rows 0 to 39 and columns -10 to 78 cover 12 tile columns, 480 tile rows in all.
                // The 3200 reads of the eight threads therefore meet on the same rows again and
                // again.
                const int y = static_cast<int>(random() % 40);
                const int x = static_cast<int>(random() % 50) - 10;
                const int width = 1 + static_cast<int>(random() % 40);
                std::vector<uint8_t> row(static_cast<std::size_t>(width) * kPixel);
                cache->ReadRow(source, row.data(), x, y, width, list, true);
                for (int i = 0; i < width; ++i)
                    if (row[static_cast<std::size_t>(i * kPixel)] != Value(x + i, y, 0))
                        ++wrong;
            }
        });
    // After the join the map can be read without the mutex.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    // Without this check an empty map would let the loop below pass without testing anything.
    ASSERT_FALSE(computed.empty());
    for (const auto& [where, count] : computed)
        EXPECT_EQ(count, 1) << "tile " << where.first << " row " << where.second;
}

} // namespace
