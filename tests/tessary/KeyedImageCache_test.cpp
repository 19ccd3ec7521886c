/*
 * Exercises an image cache bounded by bytes, in which Get hands out a counted reference and
 * Release gives it back. Entries nobody holds can be evicted, oldest use first, while held or
 * freshly added ones stay even if that exceeds the limit. The last test runs the same Get, Release
 * and Add cycle from four threads and then checks the byte count against the entry count.
 */
#include "tessary/KeyedImageCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// 10 x 10 ARGB32: 400 bytes each.
std::unique_ptr<IxaImage> Tile(uint32_t colour = 0)
{
    auto img = std::make_unique<IxaImage>(10, 10, PF_ARGB32);
    img->Fill(colour);
    return img;
}

TEST(KeyedImageCacheTest, GetAddContains)
{
    KeyedImageCache cache(4000, false);
    EXPECT_EQ(cache.Get("a"), nullptr);
    cache.Add("a", Tile(0xFF112233), false);
    EXPECT_TRUE(cache.Contains("a"));
    EXPECT_FALSE(cache.Contains("b"));
    EXPECT_EQ(cache.GetBytesInUse(), 400u);
    KeyedImageCache::Entry* e = cache.Get("a");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetKey(), "a");
    EXPECT_EQ(e->GetImage()->GetPixel(3, 3), 0xFF112233u);
    // Get itself takes a reference, so each successful Get needs its own Release.
    EXPECT_EQ(e->GetRefCount(), 1);
    e->AddRef();
    EXPECT_EQ(e->GetRefCount(), 2);
    e->Release();
    e->Release();
    EXPECT_EQ(e->GetRefCount(), 0);
    e->Release(); // never below 0
    EXPECT_EQ(e->GetRefCount(), 0);
}

// Use order decides, not insertion order: fetching a leaves b as the oldest, so d pushes out b.
TEST(KeyedImageCacheTest, EvictsTheLeastRecentlyUsedUnheldEntry)
{
    KeyedImageCache cache(1200, false); // room for three tiles
    cache.Add("a", Tile(), false);
    cache.Add("b", Tile(), false);
    cache.Add("c", Tile(), false);
    cache.Get("a")->Release(); // a is now the most recent
    cache.Add("d", Tile(), false);
    EXPECT_FALSE(cache.Contains("b"));
    EXPECT_TRUE(cache.Contains("a"));
    EXPECT_TRUE(cache.Contains("c"));
    EXPECT_EQ(cache.GetBytesInUse(), 1200u);
    // a held entry is passed over
    KeyedImageCache::Entry* held = cache.Get("c");
    // The order is now a, d, c, with c held as well as most recent. Adding e therefore drops a,
    // and once c is released d is the oldest.
    cache.Add("e", Tile(), false);
    EXPECT_TRUE(cache.Contains("c"));
    EXPECT_FALSE(cache.Contains("a"));
    held->Release();
    EXPECT_TRUE(cache.EvictOne());
    EXPECT_FALSE(cache.Contains("d"));
}

// The third argument of Add marks an entry as fresh. It counts as in use until its first Get, so
// three 400-byte tiles may stand at 1200 bytes against a limit of 800.
TEST(KeyedImageCacheTest, FreshEntriesStayUntilFetched)
{
    KeyedImageCache cache(800, false);
    cache.Add("fresh1", Tile(), true);
    cache.Add("fresh2", Tile(), true);
    cache.Add("fresh3", Tile(), true); // over the limit, nothing evictable
    EXPECT_EQ(cache.GetCount(), 3u);
    EXPECT_EQ(cache.GetBytesInUse(), 1200u);
    EXPECT_EQ(cache.GetLimit(), 800u); // no grow flag: the limit stays
    KeyedImageCache::Entry* e = cache.Get("fresh1");
    EXPECT_EQ(e->GetRefCount(), 1); // -1 becomes 1
    e->Release();
    EXPECT_TRUE(cache.EvictOne());
    EXPECT_FALSE(cache.Contains("fresh1"));
    // fresh2 and fresh3 were never fetched, so nothing is left to evict.
    EXPECT_FALSE(cache.EvictOne());
}

TEST(KeyedImageCacheTest, GrowFlagRaisesTheLimit)
{
    KeyedImageCache cache(800, true);
    cache.Add("a", Tile(), true);
    cache.Add("b", Tile(), true);
    cache.Add("c", Tile(), true);
    EXPECT_EQ(cache.GetLimit(), 1200u);
    EXPECT_EQ(cache.GetCount(), 3u);
}

TEST(KeyedImageCacheTest, ReplacingAKeyKeepsHeldImagesValid)
{
    KeyedImageCache cache(4000, false);
    cache.Add("k", Tile(1), false);
    cache.Add("k", Tile(2), false); // unheld: replaced
    EXPECT_EQ(cache.GetCount(), 1u);
    EXPECT_EQ(cache.GetBytesInUse(), 400u);
    KeyedImageCache::Entry* e = cache.Get("k");
    EXPECT_EQ(e->GetImage()->GetPixel(0, 0), 2u);
    cache.Add("k", Tile(3), false); // held: the present image stays
    EXPECT_EQ(e->GetImage()->GetPixel(0, 0), 2u);
    EXPECT_EQ(cache.GetBytesInUse(), 400u);
    e->Release();
}

TEST(KeyedImageCacheTest, ConcurrentUseKeepsTheAccountsRight)
{
    // Comes before the threads start, so that they run with locking on from their first call.
    EnableThreadLocks();
    KeyedImageCache cache(400 * 8, false);
    std::vector<std::thread> threads;
    std::atomic<int> misses{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 300; ++i)
                {
                    // 7 and 20 share no factor, so each thread walks through all 20 keys. Only 8
                    // tiles fit, which forces evictions and misses.
                    const std::string key = std::to_string((i * 7 + t) % 20);
                    if (KeyedImageCache::Entry* e = cache.Get(key))
                    {
                        EXPECT_EQ(e->GetImage()->GetWidth(), 10);
                        e->Release();
                    }
                    else
                    {
                        ++misses;
                        cache.Add(key, Tile(), false);
                    }
                }
            });
    for (auto& th : threads)
        th.join();
    EXPECT_GT(misses.load(), 0);
    // A thread holds at most one entry and none while adding. At most 3 of 8 tiles are thus held
    // during an Add, so it can find one to evict and stay within the limit.
    EXPECT_LE(cache.GetBytesInUse(), 400u * 8);
    EXPECT_EQ(cache.GetBytesInUse(), 400u * cache.GetCount());
}

} // namespace
