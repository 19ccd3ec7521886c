// GfxFilterHost: descriptors, base answers, shared resource images and images
// from data, and run numbers.
#include "gfxlib/GfxFilterHost.h"

#include "gfxlib/GfxFilterDescriptor.h"
#include "gfxlib/ImageAccessor.h"

#include "tessary/IxaImage.h"

#include "TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

using gfxtest::TestHost;

// Every pixel of the accessor, read in its own format (32-bit here).
std::vector<uint32_t> AllPixels(ImageAccessor* accessor)
{
    const int w = accessor->GetWidth(), h = accessor->GetHeight();
    // Rows are packed without gaps, row y starting at element y * w. One element per pixel is
    // enough only for formats of at most 32 bits.
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        accessor->ReadLine(0, y, w, pixels.data() + static_cast<size_t>(y) * w, nullptr);
    return pixels;
}

// A failed ASSERT leaves this helper but not the test that called it, so the null check protects
// the lines below and not those of the caller.
void ExpectOpaqueWhite(ImageAccessor* accessor, int width, int height)
{
    ASSERT_NE(accessor, nullptr);
    EXPECT_EQ(accessor->GetWidth(), width);
    EXPECT_EQ(accessor->GetHeight(), height);
    EXPECT_EQ(accessor->GetPixelFormat(), PixelFormat(PF_ARGB32));
    const std::vector<uint32_t> pixels = AllPixels(accessor);
    // Counting whole 32-bit values checks colour and alpha together: one pixel that is not fully
    // opaque makes the count too small.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFFFFFFFFu), static_cast<long>(pixels.size()));
}

TEST(GfxFilterHost, DescriptorAndBaseAnswers)
{
    TestHost host(GFX_DESC_RECORD("id", "0x42") GFX_DESC_RECORD("params", "int a; def=3;"));
    ASSERT_NE(host.GetInfo(), nullptr);
    EXPECT_EQ(host.GetInfo()->id, 0x42u);
    EXPECT_EQ(host.GetParams().GetInt(0), 3);
    host.GetParams().SetInt(0, 9);
    // A new descriptor replaces everything read from the old one. It has no id record, so the id
    // falls back to 0, and the 9 set above is lost.
    host.SetDescriptor(GFX_DESC_RECORD("params", "int a; def=5; int b;"));
    EXPECT_EQ(host.GetInfo()->id, 0u);
    EXPECT_EQ(host.GetParams().GetCount(), 2);
    EXPECT_EQ(host.GetParams().GetInt(0), 5); // rebuilt from the defaults

    EXPECT_EQ(host.GetThreadCount(), 1);
    EXPECT_TRUE(host.IsLineMode());
    EXPECT_FALSE(host.IsSaveRun());
    host.SetSaveRun(true);
    EXPECT_TRUE(host.IsSaveRun());
    EXPECT_EQ(host.GetAuxiliary(), nullptr);
    EXPECT_EQ(host.GetAuxiliaryObject(), nullptr);
    GfxHostConstants constants;
    host.GetHostConstants(constants);
    EXPECT_EQ(constants.first, 0.5f);
    EXPECT_EQ(constants.second, 1.0f);
    EXPECT_EQ(constants.value, 31438);
}

TEST(GfxFilterHost, HostWithoutDescriptor)
{
    // Overrides the input lookup alone and never gets a descriptor, so the info stays null and the
    // parameter list is empty but still usable.
    struct Bare : GfxFilterHost
    {
        ImageAccessor* GetInputAccessor(int) override { return nullptr; }
    } host;
    EXPECT_EQ(host.GetInfo(), nullptr);
    EXPECT_EQ(host.GetParams().GetCount(), 0);
    EXPECT_EQ(host.GetInput(0, -1), nullptr);
    EXPECT_FALSE(host.IsAborted());
}

// A width or height of 0 means 256, decided for each side by itself: 0 x 30 gives 256 x 30. The
// size is part of what identifies an image, so the same name at 100 x 50 is a separate one.
TEST(GfxFilterHost, ResourceImagesAreOpaqueWhiteFallbacks)
{
    TestHost host;
    ImageAccessor* canvas = host.GetResourceImage("textures\\Canvas 1", 0, 0);
    ExpectOpaqueWhite(canvas, 256, 256);
    ImageAccessor* small = host.GetResourceImage("textures\\Canvas 1", 100, 50);
    ExpectOpaqueWhite(small, 100, 50);
    ImageAccessor* tall = host.GetResourceImage("Paper", 0, 30);
    ExpectOpaqueWhite(tall, 256, 30);
    EXPECT_NE(canvas, small);

    EXPECT_EQ(host.GetResourceImage("textures\\Canvas 1", 0, 0), canvas); // shared
    // The two requests for this name and size hold two references. ReleaseImage returns true just
    // for the call that gives up the last one, hence false and then true.
    EXPECT_FALSE(host.ReleaseImage(canvas));
    EXPECT_TRUE(host.ReleaseImage(canvas));
    EXPECT_TRUE(host.ReleaseImage(small));
    EXPECT_TRUE(host.ReleaseImage(tall));
    EXPECT_EQ(host.decodedData, nullptr); // nothing to decode: the archive has no entries
}

// The first host goes away with its reference still held, and before the second one exists. Had
// the image outlived it, the new request would raise the count to two and the single release would
// return false.
TEST(GfxFilterHost, TheLastHostGivesBackResourceImages)
{
    {
        TestHost first;
        ASSERT_NE(first.GetResourceImage("Sandstone 1", 8, 8), nullptr);
    }
    TestHost second;
    ImageAccessor* again = second.GetResourceImage("Sandstone 1", 8, 8);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(second.ReleaseImage(again)); // a fresh image with one reference
}

TEST(GfxFilterHost, ImagesFromDataAreSharedByPointerAndSize)
{
    TestHost host;
    const uint8_t data[16] = {};
    ImageAccessor* a = host.GetImageFromData(data, 4, 4, sizeof data);
    ImageAccessor* b = host.GetImageFromData(data, 4, 4, sizeof data);
    // Equal bytes are not enough to share an image: another height, or another start address,
    // gives a new one. The shorter length for data + 1 keeps the range inside the array.
    ImageAccessor* c = host.GetImageFromData(data, 4, 5, sizeof data);
    ImageAccessor* d = host.GetImageFromData(data + 1, 4, 4, sizeof data - 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    ExpectOpaqueWhite(a, 4, 4); // DecodeImage gives nothing: the fallback
    EXPECT_FALSE(host.ReleaseImage(a));
    EXPECT_TRUE(host.ReleaseImage(b));
    EXPECT_TRUE(host.ReleaseImage(c));
    EXPECT_TRUE(host.ReleaseImage(d));
    EXPECT_FALSE(host.ReleaseImage(a)); // gone: ignored
    EXPECT_FALSE(host.ReleaseImage(nullptr));
}

// With length 0 the first four bytes are taken as the length and the decoder gets what follows
// them: here data + 4 and 5. A length that is given, such as 7, is passed on with the pointer
// unchanged, and the first four bytes count as data.
TEST(GfxFilterHost, LengthZeroMeansALengthWordComesFirst)
{
    TestHost host;
    uint8_t data[4 + 5] = {};
    const uint32_t length = 5;
    std::memcpy(data, &length, sizeof length);
    // Images from CreateImageFromData belong to the caller, so they are held in a unique_ptr and
    // not handed to ReleaseImage.
    std::unique_ptr<IxaImage> image(host.CreateImageFromData(data, 0, 0, 0));
    EXPECT_EQ(host.decodedData, data + 4);
    EXPECT_EQ(host.decodedLength, 5u);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 256);

    image.reset(host.CreateImageFromData(data, 0, 0, 7));
    EXPECT_EQ(host.decodedData, data);
    EXPECT_EQ(host.decodedLength, 7u);
}

// A decoded image is converted to 32-bit ARGB, resized when asked, and made opaque.
TEST(GfxFilterHost, DecodedImagesAreConvertedResizedAndOpaque)
{
    struct DecodingHost : TestHost
    {
        // Makes a new image for each call and ignores the data, so the byte passed below has no
        // influence on the result.
        IxaImage* DecodeImage(const void*, uint32_t) override
        {
            IxaImage* image = IxaImage::New(2, 1, PixelFormat(PF_ARGB32));
            image->SetPixel(0, 0, 0x00112233);
            image->SetPixel(1, 0, 0x80445566);
            return image;
        }
    } host;
    const uint8_t data[1] = {0};
    std::unique_ptr<IxaImage> same(host.CreateImageFromData(data, 0, 0, 1));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->GetFormat(), PixelFormat(PF_ARGB32));
    // Alpha is overwritten and the colour is left as it was, without scaling by the old alpha:
    // 0x80445566 becomes 0xFF445566.
    EXPECT_EQ(same->GetPixel(0, 0), 0xFF112233u);
    EXPECT_EQ(same->GetPixel(1, 0), 0xFF445566u);

    // A height of 0 keeps the decoded height of 1 while the width grows from 2 to 6.
    std::unique_ptr<IxaImage> wide(host.CreateImageFromData(data, 6, 0, 1));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->GetWidth(), 6);
    EXPECT_EQ(wide->GetHeight(), 1);
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(wide->GetPixel(x, 0) >> 24, 0xFFu);
}

// The counter is shared by all hosts, and assigning again replaces the number of a host: a gets 0,
// b gets 1, then a gets 2.
TEST(GfxFilterHost, RunNumbersAreConsecutive)
{
    TestHost a, b;
    AssignRunId(&a);
    EXPECT_EQ(a.GetRunId(), 0); // no other test of this program runs filters
    AssignRunId(&b);
    EXPECT_EQ(b.GetRunId(), a.GetRunId() + 1);
    AssignRunId(&a);
    EXPECT_EQ(a.GetRunId(), b.GetRunId() + 1);
    EXPECT_GE(a.GetRunId(), 2);
}

} // namespace
