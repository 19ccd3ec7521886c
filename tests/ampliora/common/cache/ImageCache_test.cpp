// The image caches: which one serves a source, decoding once per file and
// time through the cached-image list, reloads, failures, and the line-image
// cache.
#include "FakeImage.h"
#include "OpenTestSupport.h"

#include "formats/ImageLine.h"
#include "tessary/IxaImage.h"

#include <filesystem>

namespace
{

using cachetest::FakeImage;

// Checks the image caches against real PNG files in a test directory, reached through FakeImage
// objects whose file time the test sets by hand. WritePng stores the expected picture under the
// file's name and ExpectPixels compares a loaded cache with it. Deleting a file after its first
// load shows whether a later load decodes or reuses an image. The caches and the cached-image list
// are shared by the whole process, so they are released after each test.
class ImageCacheTest : public opentest::CodecTest
{
protected:
    void TearDown() override { ReleaseImageCaches(); }

    // A PNG of a pattern; pixel (x, y) is pattern[y][x] as R, G, B.
    std::string WritePng(const char* name, uint32_t seed)
    {
        // Replaces any earlier picture of that name, so after a file is rewritten with another
        // seed ExpectPixels expects the new content.
        pictures[name] = opentest::Picture(23, 17, seed);
        return WriteFile(name, opentest::EncodeBytes("png", pictures[name]));
    }
    // The decoded pixel (BGR24) equals the written one (RGB24).
    void ExpectPixels(const ImageCache& cache, const char* name)
    {
        const fmttest::RawImage& p = pictures[name];
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x)
            {
                // Addresses are asked for pixel by pixel, so no assumption is made about how far
                // apart the cache keeps its rows.
                const uint8_t* got = cache.GetPixelAddress(int(x), int(y));
                ASSERT_TRUE(got);
                const uint8_t* want = p.Row(y) + x * 3;
                ASSERT_TRUE(got[0] == want[2] && got[1] == want[1] && got[2] == want[0])
                    << name << " " << x << ", " << y;
            }
        // One past the last column and one above the first row must both give null rather than an
        // address in a neighbouring row.
        EXPECT_EQ(cache.GetPixelAddress(int(p.width), 0), nullptr);
        EXPECT_EQ(cache.GetPixelAddress(0, -1), nullptr);
    }

    std::map<std::string, fmttest::RawImage> pictures;
};

TEST_F(ImageCacheTest, LargeSourcesAreKeptAsLines)
{
    // The choice depends on decoded bytes, not on width. With a height of 1, grey needs one byte
    // per pixel and the limit is 0x1ffffff = 33554431 bytes. For BGR24, 11184810 pixels take
    // 33554430 bytes and stay whole; one pixel more takes 33554433 and goes to the line cache.
    const struct
    {
        uint32_t width;
        PixelFormat format;
        bool lines;
    } cases[] = {{0x1ffffff, PixelFormat(PF_Gray8), false},
                 {0x2000000, PixelFormat(PF_Gray8), true},
                 {0x1ffffff / 3, PixelFormat(PF_BGR24), false},
                 {0x1ffffff / 3 + 1, PixelFormat(PF_BGR24), true}};
    for (const auto& c : cases)
    {
        hv::BasicImageInfo info;
        info.SetSize(c.width, 1, c.format);
        ImageCache& cache = ChooseImageCache(info);
        EXPECT_EQ(&cache == &GetLineImageCache(), c.lines) << c.width;
        EXPECT_EQ(&cache == &GetIxaImageCache(), !c.lines) << c.width;
    }
}

TEST_F(ImageCacheTest, SwitchingBackDecodesNothing)
{
    FakeImage a(WritePng("a.png", 1)), b(WritePng("b.png", 2));
    IxaImageCache& cache = GetIxaImageCache();
    ASSERT_TRUE(cache.Load(a, false));
    // Kept to compare addresses later: getting the same object back proves that the image was
    // reused and not decoded into an equal copy.
    const IxaImage* decodedA = cache.GetEntry().GetImage();
    ExpectPixels(cache, "a.png");
    // From here on A can only come from the list.
    std::filesystem::remove(a.GetPath().ToStdString());
    ASSERT_TRUE(cache.Load(b, false));
    ExpectPixels(cache, "b.png");
    ASSERT_TRUE(cache.Load(a, false));
    EXPECT_EQ(cache.GetEntry().GetImage(), decodedA);
    ExpectPixels(cache, "a.png");
    EXPECT_EQ(GetCachedImageList().Count(), 2u);
    // Two images of 17 rows of 23 * 3 = 69 bytes, 2346 in all, so the rows carry no padding.
    EXPECT_EQ(GetCachedImageList().GetBytesUsed(), 2 * 23 * 17 * 3);
    // The current source again: kept without even asking the file's time.
    const int reads = a.timeReads;
    ASSERT_TRUE(cache.Load(a, false));
    EXPECT_EQ(a.timeReads, reads);
    EXPECT_TRUE(messages.errors.empty());
}

TEST_F(ImageCacheTest, ATouchedFileIsDecodedAgainOnReload)
{
    FakeImage a(WritePng("a.png", 1));
    IxaImageCache& cache = GetIxaImageCache();
    ASSERT_TRUE(cache.Load(a, false));
    const IxaImage* before = cache.GetEntry().GetImage();
    // The same time: a reload finds the decoded image in the list.
    ASSERT_TRUE(ReloadCachedImage(cache, a));
    EXPECT_EQ(cache.GetEntry().GetImage(), before);
    // A new modification time: decoded again, the old entry stays until evicted.
    WritePng("a.png", 7);
    // The fake's time does not follow the disk; without this line the reload would look for time
    // 1000 and find the old image.
    a.fileTime = 2000;
    ASSERT_TRUE(ReloadCachedImage(cache, a));
    // The old image is still held by the list, so its address cannot have been reused and a
    // different pointer means a different image.
    EXPECT_NE(cache.GetEntry().GetImage(), before);
    EXPECT_EQ(cache.GetEntry().GetFileTime(), 2000);
    ExpectPixels(cache, "a.png");
    // File time is part of the list's key, so the images for times 1000 and 2000 count as two
    // entries.
    EXPECT_EQ(GetCachedImageList().Count(), 2u);
}

TEST_F(ImageCacheTest, AFileThatCannotBeDecodedIsTriedAgainNextTime)
{
    const std::string png = opentest::EncodeBytes("png", opentest::Picture(40, 40));
    FakeImage missing((dir / "missing.png").string());
    // Half of a PNG: the file opens, but its pixels cannot be decoded completely. This covers a
    // failure later than that of the missing file.
    FakeImage cut(WriteFile("cut.png", png.substr(0, png.size() / 2)));
    for (ImageCache* cache :
         {static_cast<ImageCache*>(&GetIxaImageCache()), static_cast<ImageCache*>(&GetLineImageCache())})
        for (FakeImage* image : {&missing, &cut})
        {
            messages.errors.clear();
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                EXPECT_FALSE(cache->Load(*image, false));
                // A failed load must not leave its path in the entry, or the second attempt could
                // take the source for the current one and report success.
                EXPECT_TRUE(cache->GetEntry().GetPath().empty());
                EXPECT_EQ(cache->GetPixelAddress(0, 0), nullptr);
                ASSERT_FALSE(messages.errors.empty());
                EXPECT_EQ(messages.errors.back(),
                          "Could not open file '" + image->GetPath().ToStdString() + "'.");
            }
            EXPECT_GE(messages.errors.size(), 2u) << "both attempts reported";
        }
    // An empty path is no source at all.
    FakeImage none("");
    EXPECT_FALSE(GetIxaImageCache().Load(none, false));
    EXPECT_EQ(GetCachedImageList().Count(), 0u) << "nothing failed is kept";
}

TEST_F(ImageCacheTest, AnEmptyImageInTheListIsAFailure)
{
    FakeImage a(WritePng("a.png", 1));
    // Planted under the same path, kind and time that Load looks up. The file on disk is a good
    // PNG, so the failure below shows that the empty entry was found and not replaced by decoding.
    GetCachedImageList().Add(a.GetPath(), "", a.fileTime, std::make_unique<IxaImage>());
    EXPECT_FALSE(GetIxaImageCache().Load(a, false));
    EXPECT_EQ(messages.errors.back(), "Could not open file '" + a.GetPath().ToStdString() + "'.");
}

TEST_F(ImageCacheTest, LineImagesAreDecodedForEachNewSourceAndNeverListed)
{
    FakeImage a(WritePng("a.png", 1)), b(WritePng("b.png", 2));
    LineImageCache& cache = GetLineImageCache();
    ASSERT_TRUE(cache.Load(a, false));
    ExpectPixels(cache, "a.png");
    ASSERT_TRUE(cache.Load(b, false));
    ExpectPixels(cache, "b.png");
    // With the file gone, loading A again can succeed only if its lines were kept somewhere.
    std::filesystem::remove(a.GetPath().ToStdString());
    EXPECT_FALSE(cache.Load(a, false)) << "A was dropped for B";
    EXPECT_EQ(GetCachedImageList().Count(), 0u);
}

TEST_F(ImageCacheTest, FilesForTheCaches)
{
    // For the kind "plugin" the name need not exist on disk: the result is a valid file object of
    // size 0. Other kinds open the real file and give a null pointer if it is missing.
    IxaFilePtr plugin = OpenCacheFile("anything", "plugin");
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->GetSize(), 0);
    EXPECT_FALSE(OpenCacheFile((dir / "missing.png").string(), ""));
    const std::string path = WriteFile("a.bin", "12345");
    IxaFilePtr file = OpenCacheFile(path, "png");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetSize(), 5);
}

TEST_F(ImageCacheTest, ConvertedLinesOfDecodedPixels)
{
    uint8_t bgr[6] = {1, 2, 3, 4, 5, 6};
    uint32_t out[2] = {7, 7};
    ConvertCachedLine(ImageLine(2, PixelFormat(PF_BGR24), bgr), PixelFormat(PF_ARGB32), out);
    // Bytes 1, 2, 3 are blue, green, red, which gives 0xFF030201 with an opaque alpha added.
    EXPECT_EQ(out[0], 0xFF030201u);
    EXPECT_EQ(out[1], 0xFF060504u);
    uint32_t untouched[2] = {7, 7};
    // An empty line has no pixels to convert, so the output must keep its 7.
    ConvertCachedLine(ImageLine(), PixelFormat(PF_ARGB32), untouched);
    EXPECT_EQ(untouched[0], 7u);
}

} // namespace
