/*
 * Exercises a cache of pixel rectangles kept under integer keys. Store takes a rectangle of rows
 * from an image, and Restore writes it at a given point of another image, returning the number of
 * rows written or 0 for a miss. Patterned sources and zeroed destinations let the tests tell
 * restored bytes from untouched ones. The last test follows the shared cache instead, which exists
 * while resize methods are registered.
 */
#include "common/PreviewCache.h"

#include "TestMethod.h"

#include "gfxlib/IxaImageAccessor.h"
#include "support/TestImages.h"
#include "tessary/IxaImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{

// A destination image with its accessor.
struct Target
{
    Target(int width, int height, PixelFormat format = PixelFormat(PF_RGB48))
        : image(width, height, format), accessor(&image, 1)
    {
        // Every byte of a row starts at zero, so whatever Restore leaves alone can be recognised
        // afterwards.
        for (int y = 0; y < height; ++y)
            std::memset(image.GetRow(y), 0, size_t(image.GetStride()));
    }
    // Has to stay ahead of the accessor, which is built from its address: members are constructed
    // in declaration order and destroyed in reverse.
    IxaImage image;
    IxaImageAccessor accessor;
};

std::unique_ptr<Target> Patterned(int width, int height, uint32_t seed,
                                  PixelFormat format = PixelFormat(PF_RGB48))
{
    auto target = std::make_unique<Target>(width, height, format);
    amtest::FillPattern(target->image, seed);
    return target;
}

TEST(PreviewCacheTest, RestoresStoredRowsAtAnotherPlace)
{
    PreviewCache cache;
    auto source = Patterned(20, 10, 7);
    // The rectangle is left, top, width, height: columns 3 to 14 and rows 2 to 6, hence the 5 rows
    // that Restore reports.
    cache.Store(&source->accessor, IntRect(3, 2, 12, 5), 42);
    Target dest(20, 12);
    EXPECT_EQ(cache.Restore(&dest.accessor, IntPoint(5, 6), 42), 5);
    for (int i = 0; i < 5; ++i)
    {
        const auto got = amtest::RowBytes(dest.image, 6 + i);
        const auto want = amtest::RowBytes(source->image, 2 + i);
        // Three 16-bit channels take 6 bytes a pixel. The 12 stored pixels are source bytes 18 to
        // 89 and begin at byte 30 of the destination row.
        const int bpp = 6;
        EXPECT_TRUE(std::equal(want.begin() + 3 * bpp, want.begin() + 15 * bpp, got.begin() + 5 * bpp)) << i;
        EXPECT_TRUE(std::all_of(got.begin(), got.begin() + 5 * bpp, [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(cache.Restore(&dest.accessor, IntPoint(0, 0), 43), 0) << "another key";
}

TEST(PreviewCacheTest, AnEntryThatDoesNotFitIsAMiss)
{
    PreviewCache cache;
    auto source = Patterned(20, 10, 3);
    cache.Store(&source->accessor, IntRect(0, 0, 20, 10), 1);
    struct Case
    {
        int width, height;
        PixelFormat format;
        IntPoint at;
    };
    const Case cases[] = {
        {19, 10, PixelFormat(PF_RGB48), {0, 0}},  // narrower
        {20, 9, PixelFormat(PF_RGB48), {0, 0}},   // lower
        {20, 10, PixelFormat(PF_RGB48), {1, 0}},  // pushed out on the right
        {20, 10, PixelFormat(PF_RGB48), {0, 1}},  // and at the bottom
        {20, 10, PixelFormat(PF_RGB48), {-1, 0}}, // before the first column
        {20, 10, PixelFormat(PF_RGB24), {0, 0}},  // another rendering format
    };
    for (const Case& c : cases)
    {
        Target dest(c.width, c.height, c.format);
        // A miss must leave the destination as it was, not just return 0; the first row is
        // compared before and after.
        const auto before = amtest::RowBytes(dest.image, 0);
        EXPECT_EQ(cache.Restore(&dest.accessor, c.at, 1), 0) << c.width << "x" << c.height;
        EXPECT_EQ(amtest::RowBytes(dest.image, 0), before);
    }
    Target exact(20, 10);
    EXPECT_EQ(cache.Restore(&exact.accessor, IntPoint(0, 0), 1), 10);
    EXPECT_TRUE(amtest::ImagesEqual(source->image, exact.image));
}

TEST(PreviewCacheTest, KeepsElevenMostRecentlyUsedWithOneEntryPerKey)
{
    PreviewCache cache;
    auto source = Patterned(8, 8, 5);
    for (uint32_t key = 1; key <= 11; ++key)
        cache.Store(&source->accessor, IntRect(0, 0, 8, 1), key);
    EXPECT_EQ(cache.GetCount(), 11u);
    // restoring key 1 protects it: the 12th key drops key 2 instead
    Target dest(8, 8);
    EXPECT_EQ(cache.Restore(&dest.accessor, IntPoint(0, 0), 1), 1);
    cache.Store(&source->accessor, IntRect(0, 0, 8, 1), 12);
    EXPECT_EQ(cache.GetCount(), 11u);
    EXPECT_NE(cache.Find(1), nullptr);
    EXPECT_EQ(cache.Find(2), nullptr);
    EXPECT_NE(cache.Find(3), nullptr);

    // storing a key again replaces its entry
    cache.Store(&source->accessor, IntRect(0, 2, 8, 4), 3);
    EXPECT_EQ(cache.GetCount(), 11u);
    ASSERT_NE(cache.Find(3), nullptr);
    EXPECT_EQ(cache.Find(3)->lineCount, 4);
    // Eight pixels of 6 bytes: an entry's row length follows the rectangle's width.
    EXPECT_EQ(cache.Find(3)->bytesPerLine, 8 * 6);
}

TEST(PreviewCacheTest, EmptyOrOutsideRectanglesStoreNothing)
{
    PreviewCache cache;
    auto source = Patterned(8, 8, 5);
    // A valid entry goes in first under the key used below, so a refused Store that dropped or
    // replaced it would be noticed.
    cache.Store(&source->accessor, IntRect(0, 0, 8, 2), 9);
    // In turn: no height, no width, rows 7 and 8 where the last row is 7, and a column left of the
    // image.
    for (const IntRect& r :
         {IntRect(0, 0, 8, 0), IntRect(0, 0, 0, 3), IntRect(0, 7, 8, 2), IntRect(-1, 0, 4, 2)})
        cache.Store(&source->accessor, r, 9);
    ASSERT_NE(cache.Find(9), nullptr);
    EXPECT_EQ(cache.Find(9)->lineCount, 2) << "the earlier entry stays";
    EXPECT_EQ(cache.GetCount(), 1u);
}

using PreviewCacheRegistryTest = MethodModelTest;

TEST_F(PreviewCacheRegistryTest, LivesFromTheFirstRegistrationToTheEnd)
{
    EXPECT_EQ(GetPreviewCache(), nullptr);
    RegisterTestMethod();
    PreviewCache* cache = GetPreviewCache();
    ASSERT_NE(cache, nullptr);
    // A second registration must keep the existing cache, since a new one would lose the stored
    // entries.
    RegisterTestMethod(MakeMethodId("tst2"), "second");
    EXPECT_EQ(GetPreviewCache(), cache);
    ClearResizeMethods();
    EXPECT_EQ(GetPreviewCache(), nullptr);
}

} // namespace
