// The job accessors against direct reads of the files: edge clamping, the
// bottom-up flip, the region, the 8- and 16-bit conversions, row handling of
// the destination, and the image in memory.
#include "JobTestSupport.h"

#include "jobs/ResizeAccessors.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using jobtest::ScriptedMethod;

// Pixel x of row y of an RGB24 image as the working format holds it (16-bit
// blue, green, red).
std::vector<uint16_t> Working(const IxaImage& image, int x, int y)
{
    // An 8-bit sample v becomes v * 257, which puts v in both bytes: 255 gives 65535 and 128 gives
    // 32896. The RGB24 row holds red first, so the samples are taken from p[2] down to p[0].
    const uint8_t* p = image.GetRow(y) + 3 * x;
    return {uint16_t(p[2] * 257), uint16_t(p[1] * 257), uint16_t(p[0] * 257)};
}

// count working pixels of a read, as one list of samples.
std::vector<uint16_t> Samples(const std::vector<uint16_t>& row, int first, int count)
{
    // A pixel is three samples, so first = 3 and count = 1 cut out samples 9 to 11. The row must
    // hold at least 3 * (first + count) samples, as nothing here checks it.
    return std::vector<uint16_t>(row.begin() + 3 * first, row.begin() + 3 * (first + count));
}

// SetUp makes the source file and an independent decode of it. Save then runs a test's body as the
// resize method, so the body gets the job's own accessors and can compare what they read with the
// decoded pixels. Afterwards a test decodes output to check the writing side.
class ResizeAccessorTest : public jobtest::JobTest
{
protected:
    // A 5 x 3 RGB picture as a PNG file, and its pixels read directly.
    void SetUp() override
    {
        source = WriteFile("source.png", opentest::EncodeBytes("png", opentest::Picture(5, 3, 7)));
        pixels = Decode(source, PF_RGB24);
        ASSERT_TRUE(pixels);
    }

    // Runs a save of the source at its own size into out.<format> with body
    // as the method; the job's result.
    bool Save(const char* format, const ScriptedMethod::Body& body, int width = 5, int height = 3)
    {
        // Set before the document is opened, so that a test can decode the file once Save has
        // returned.
        output = (dir / (std::string("out.") + format)).string();
        // Declared before the document, so it is destroyed after it.
        ScriptedMethod method(body);
        auto doc = OpenDocument(source, method, width, height, output, format);
        // A document that does not open gives the same false as a failed save. A test that expects
        // false therefore needs another sign that its body ran.
        if (!doc)
            return false;
        jobtest::TestSaveJob job;
        job.Start();
        job.Run(doc.get(), nullptr);
        return job.GetResult();
    }

    std::string source;
    std::string output;
    std::unique_ptr<IxaImage> pixels;
};

TEST_F(ResizeAccessorTest, SourceReadsClampAtTheEdgesAndConvertTo16Bits)
{
    // The checks inside the body are EXPECT and not ASSERT, since ASSERT returns without a value
    // and the body has to return a bool.
    EXPECT_TRUE(Save("png",
                     [&](ImageAccessor* src, const FloatRect& sourceRect, ImageAccessor* dst,
                         const IntRect& destRect, amResizeJob* job)
                     {
                         EXPECT_EQ(src->GetPixelFormat(), PixelFormat(PF_BGR48));
                         EXPECT_EQ(src->GetWidth(), 5);
                         EXPECT_EQ(src->GetHeight(), 3);
                         std::vector<uint16_t> row(30);
                         // Ten pixels from column -3 cover columns -3 to 6 of an image whose
                         // columns are 0 to 4. Entries 0 to 2 repeat column 0, entries 3 to 7 are
                         // the image, and entries 8 and 9 repeat column 4.
                         src->ReadLine(-3, 1, 10, row.data(), nullptr);
                         for (int i = 0; i < 3; ++i)
                             EXPECT_EQ(Samples(row, i, 1), Working(*pixels, 0, 1)) << i;
                         for (int i = 0; i < 5; ++i)
                             EXPECT_EQ(Samples(row, 3 + i, 1), Working(*pixels, i, 1)) << i;
                         for (int i = 8; i < 10; ++i)
                             EXPECT_EQ(Samples(row, i, 1), Working(*pixels, 4, 1)) << i;
                         // Rows above and below the image take its first and last row.
                         src->ReadLine(2, -1, 1, row.data(), nullptr);
                         EXPECT_EQ(Samples(row, 0, 1), Working(*pixels, 2, 0));
                         src->ReadLine(2, 3, 1, row.data(), nullptr);
                         EXPECT_EQ(Samples(row, 0, 1), Working(*pixels, 2, 2));
                         return jobtest::CopyRows(src, sourceRect, dst, destRect, job);
                     }));
    // The rows copied through both accessors come out as they went in.
    const auto saved = Decode(output, PF_RGB24);
    ASSERT_TRUE(saved);
    // 15 bytes are 5 pixels of 3 bytes, so any padding at the end of a row stays out of the
    // comparison.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(saved->GetRow(y), pixels->GetRow(y), 15), 0) << y;
}

TEST_F(ResizeAccessorTest, RegionShiftsAndLimitsTheImage)
{
    EXPECT_TRUE(Save("png",
                     [&](ImageAccessor* src, const FloatRect& sourceRect, ImageAccessor* dst,
                         const IntRect& destRect, amResizeJob* job)
                     {
                         auto* base = static_cast<ImageAccessorBase*>(src);
                         // The first two numbers say where the image's top left pixel lies in the
                         // accessor's coordinates, and the other two are the size it reports.
                         base->SetRegion(10, 20, 100, 50);
                         EXPECT_EQ(src->GetWidth(), 100);
                         EXPECT_EQ(src->GetHeight(), 50);
                         std::vector<uint16_t> row(15);
                         // Position (10, 20) less the offset (10, 20) is pixel (0, 0), so five
                         // pixels from here are the whole first row.
                         src->ReadLine(10, 20, 5, row.data(), nullptr);
                         for (int i = 0; i < 5; ++i)
                             EXPECT_EQ(Samples(row, i, 1), Working(*pixels, i, 0)) << i;
                         // An offset alone widens the accessor by itself.
                         base->SetRegion(2, 1, -1, -1);
                         // With -1 for the size, the image's own size plus the offset is reported:
                         // 5 + 2 = 7 and 3 + 1 = 4.
                         EXPECT_EQ(src->GetWidth(), 7);
                         EXPECT_EQ(src->GetHeight(), 4);
                         // Row 3 less the offset 1 is image row 2, the last one, and columns 2 to
                         // 6 are image columns 0 to 4.
                         src->ReadLine(2, 3, 5, row.data(), nullptr);
                         for (int i = 0; i < 5; ++i)
                             EXPECT_EQ(Samples(row, i, 1), Working(*pixels, i, 2)) << i;
                         // The offset has to be gone before the copy, or CopyRows would read the
                         // picture shifted by (2, 1).
                         base->SetRegion(0, 0, -1, -1);
                         return jobtest::CopyRows(src, sourceRect, dst, destRect, job);
                     }));
}

TEST_F(ResizeAccessorTest, BottomUpEncoderReadsTheSourceUpsideDown)
{
    EXPECT_TRUE(Save("bmp",
                     [&](ImageAccessor* src, const FloatRect& sourceRect, ImageAccessor* dst,
                         const IntRect& destRect, amResizeJob* job)
                     {
                         std::vector<uint16_t> row(15);
                         src->ReadLine(0, 0, 5, row.data(), nullptr);
                         // Row 0 of the accessor is image row 3 - 1 - 0 = 2. The body asks for
                         // nothing special: the flip comes with the output format.
                         for (int i = 0; i < 5; ++i)
                             EXPECT_EQ(Samples(row, i, 1), Working(*pixels, i, 2)) << i;
                         return jobtest::CopyRows(src, sourceRect, dst, destRect, job);
                     }));
    // Rows made in the order the file stores them come out upright.
    const auto saved = Decode(output, PF_RGB24);
    ASSERT_TRUE(saved);
    // The flip on reading and the bottom-up order of the file cancel out, so the rows are compared
    // at equal y.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(saved->GetRow(y), pixels->GetRow(y), 15), 0) << y;
}

TEST_F(ResizeAccessorTest, EightBitSamplesWidenAndSixteenBitSamplesKeepTheirHighByte)
{
    fmttest::RawImage picture = fmttest::BlankImage(3, 1, PF_RGB24);
    // In RGB order these are the pixels (0, 1, 255), (128, 2, 254) and (7, 77, 177). The read
    // below returns them in reverse order within each pixel.
    const uint8_t levels[9] = {0, 1, 255, 128, 2, 254, 7, 77, 177};
    std::memcpy(picture.bytes.data(), levels, 9);
    // This replaces the source file but not the decoded pixels, which still hold the 5 x 3
    // picture. The test therefore compares with written-out numbers.
    source = WriteFile("levels.png", opentest::EncodeBytes("png", picture));
    // The values lie around the byte borders to tell cutting from rounding: 255 must give 0 and
    // 511 must give 1, where a rounded division by 257 would give 1 and 2.
    const uint16_t written[9] = {65535, 255, 256, 0, 511, 65280, 32768, 1, 65534};
    EXPECT_TRUE(Save(
        "png",
        [&](ImageAccessor* src, const FloatRect&, ImageAccessor* dst, const IntRect&, amResizeJob*)
        {
            std::vector<uint16_t> row(9);
            src->ReadLine(0, 0, 3, row.data(), nullptr);
            // Blue, green, red of each pixel.
            EXPECT_EQ(row, (std::vector<uint16_t>{65535, 257, 0, 65278, 514, 32896, 45489, 19789, 1799}));
            dst->WriteLine(0, 0, 3, written, nullptr);
            return true;
        },
        3, 1));
    // Decoded as blue, green, red, the order in which the samples were written, so the expected
    // bytes are the written values shifted right by 8.
    const auto saved = Decode(output, PF_BGR24);
    ASSERT_TRUE(saved);
    const uint8_t expected[9] = {255, 0, 1, 0, 1, 255, 128, 0, 255};
    EXPECT_EQ(std::memcmp(saved->GetRow(0), expected, 9), 0);
}

TEST_F(ResizeAccessorTest, SixteenBitSourceStaysSixteenBitForASixteenBitOutput)
{
    const fmttest::RawImage picture = fmttest::PatternImage(4, 2, PixelFormat(PF_RGB48), 3);
    source = WriteFile("deep.png", opentest::EncodeBytes("png", picture));
    // The direct decode uses the accessor's own sample order, so whole rows can be compared as
    // bytes.
    const auto direct = Decode(source, PF_BGR48);
    ASSERT_TRUE(direct);
    EXPECT_TRUE(Save(
        "png",
        [&](ImageAccessor* src, const FloatRect& sourceRect, ImageAccessor* dst, const IntRect& destRect,
            amResizeJob* job)
        {
            std::vector<uint16_t> row(12);
            src->ReadLine(0, 1, 4, row.data(), nullptr);
            // 24 bytes are 4 pixels of 3 samples of 2 bytes. The low bytes count here, unlike in
            // the test with the 8-bit output.
            EXPECT_EQ(std::memcmp(row.data(), direct->GetRow(1), 24), 0);
            return jobtest::CopyRows(src, sourceRect, dst, destRect, job);
        },
        4, 2));
    const auto saved = Decode(output, PF_BGR48);
    ASSERT_TRUE(saved);
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(saved->GetRow(y), direct->GetRow(y), 24), 0) << y;
}

TEST_F(ResizeAccessorTest, WritesOutsideTheRowsAreDroppedAndRowsGoOutInOrder)
{
    // Rows -1 and 3 are ignored; the three rows in order make the file.
    EXPECT_TRUE(Save("png",
                     [&](ImageAccessor* src, const FloatRect& sourceRect, ImageAccessor* dst,
                         const IntRect& destRect, amResizeJob* job)
                     {
                         EXPECT_FALSE(static_cast<ImageAccessorBase*>(src)->IsMemoryTarget());
                         EXPECT_FALSE(static_cast<ImageAccessorBase*>(dst)->IsMemoryTarget());
                         std::vector<uint16_t> white(15, 65535);
                         // These two writes come before the real rows. Neither may count as a row
                         // out of order, as that would abort the job in the way shown further
                         // down.
                         dst->WriteLine(0, -1, 5, white.data(), nullptr);
                         dst->WriteLine(0, 3, 5, white.data(), nullptr);
                         return jobtest::CopyRows(src, sourceRect, dst, destRect, job);
                     }));
    const auto saved = Decode(output, PF_RGB24);
    ASSERT_TRUE(saved);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(saved->GetRow(y), pixels->GetRow(y), 15), 0) << y;

    // A row out of order would scramble the file: the job fails and stops.
    bool abortedAfter = false;
    // The body returns true, so the false result must come from the job itself. That abortedAfter
    // is true also proves that the body ran.
    EXPECT_FALSE(
        Save("png",
             [&](ImageAccessor* src, const FloatRect&, ImageAccessor* dst, const IntRect&, amResizeJob* job)
             {
                 std::vector<uint16_t> row(15);
                 src->ReadLine(0, 1, 5, row.data(), nullptr);
                 // The first row written is row 1 while row 0 is due. The abort is already visible
                 // when WriteLine returns.
                 dst->WriteLine(0, 1, 5, row.data(), nullptr);
                 abortedAfter = job->IsAborted();
                 return true;
             }));
    EXPECT_TRUE(abortedAfter);
    // out.png is there from the first save of this test. The failed one must add nothing, such as
    // a part file.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"out.png", "source.png"}));
}

TEST_F(ResizeAccessorTest, ImageInMemoryReceivesTheRows)
{
    ScriptedMethod method(
        [&](ImageAccessor* src, const FloatRect& sourceRect, ImageAccessor* dst, const IntRect& destRect,
            amResizeJob* job)
        {
            EXPECT_TRUE(static_cast<ImageAccessorBase*>(dst)->IsMemoryTarget());
            EXPECT_FALSE(static_cast<ImageAccessorBase*>(src)->IsMemoryTarget());
            // The job takes its size from the target image, 5 x 3, and not from the 10 x 6 the
            // document asks for.
            EXPECT_EQ(sourceRect.width, 5);
            EXPECT_EQ(destRect.width, 5);
            return jobtest::CopyRows(src, sourceRect, dst, destRect, job);
        });
    auto doc = OpenDocument(source, method, 10, 6, (dir / "never.png").string(), "png");
    ASSERT_TRUE(doc);
    IxaImage target;
    ASSERT_TRUE(target.Create(5, 3, PixelFormat(PF_ARGB32)));
    jobtest::TestMemoryJob job;
    // The target has to be set before the job runs. The image stays the test's own and is declared
    // before the job, so it outlives it.
    job.SetTarget(&target);
    job.Start();
    job.Run(doc.get(), nullptr);
    EXPECT_TRUE(job.GetResult());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
        {
            const uint8_t* in = pixels->GetRow(y) + 3 * x;
            const uint8_t* out = target.GetRow(y) + 4 * x;
            EXPECT_EQ(out[0], in[2]); // blue
            EXPECT_EQ(out[1], in[1]);
            EXPECT_EQ(out[2], in[0]);
            // The source picture has no alpha, so the accessor has to fill the fourth byte with
            // full opacity.
            EXPECT_EQ(out[3], 255);
        }
    // never.png is the document's output path, but a job with an image as its target must not
    // create it.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"source.png"}));
}

TEST_F(ResizeAccessorTest, SourceHashIsTheImageStateHash)
{
    uint32_t seen = 0;
    ScriptedMethod method(
        [&](ImageAccessor* src, const FloatRect& sourceRect, ImageAccessor* dst, const IntRect& destRect,
            amResizeJob* job)
        {
            seen = static_cast<ImageAccessorSourceImage*>(src)->GetSourceHash();
            return jobtest::CopyRows(src, sourceRect, dst, destRect, job);
        });
    // The document is opened here and not through Save, because its image is needed after the run
    // for the comparison.
    auto doc = OpenDocument(source, method, 5, 3, (dir / "out.png").string(), "png");
    ASSERT_TRUE(doc);
    jobtest::TestSaveJob job;
    job.Start();
    job.Run(doc.get(), nullptr);
    EXPECT_TRUE(job.GetResult());
    // seen starts at 0, so this shows that the body ran and that the hash was set. Two zeros would
    // pass the next check without meaning anything.
    EXPECT_NE(seen, 0u);
    EXPECT_EQ(seen, doc->GetImage().GetStateHash());
}

} // namespace
