// The 16-bit view of an accessor: reads and writes converted, dither by
// absolute position, the post-process in place of the inner accessor.
#include "interpolation/QvxViewImageAccessor.h"

#include "FilterRun.h"

#include "filters/DitherNoise.h"
#include "gfxlib/IxaImageAccessor.h"

#include <gtest/gtest.h>

#include <vector>

using gfxtest::MakeImage;
using gfxtest::Sample;

namespace
{

// Stands in for a post-process and copies the bytes of each line, so a test can inspect them after
// WriteLine has returned.
class RecordingSink : public QvxLineSink
{
public:
    void ProcessLine(int row, int width, const void* line) override
    {
        rows.push_back(row);
        // The length assumes three one-byte samples per pixel: a line of 6 pixels is copied as 18
        // bytes. A sink for another layout needs another factor.
        lines.emplace_back(static_cast<const uint8_t*>(line), static_cast<const uint8_t*>(line) + width * 3);
    }
    std::vector<int> rows;
    std::vector<std::vector<uint8_t>> lines;
};

// Records the row passed to the OnLineWritten hook, which lets the test check that one WriteLine
// reports its row exactly once.
class CountingView : public QvxViewImageAccessor
{
public:
    using QvxViewImageAccessor::QvxViewImageAccessor;
    void OnLineWritten(int y) override { written.push_back(y); }
    std::vector<int> written;
};

} // namespace

TEST(QvxViewImageAccessor, ReadsAndWritesInTheWorkingLayout)
{
    // The largest sample is 7 * 30 + 3 + 2 = 215, so it fits 8 bits and still has room for the
    // step added below.
    auto image = MakeImage(8, 4, PixelFormat(PF_RGB24), [](int x, int y, int k) { return x * 30 + y + k; });
    IxaImageAccessor inner(image.get(), 2);
    CountingView view(&inner);
    // the 16-bit form of 8-bit R, G, B
    EXPECT_EQ(view.GetPixelFormat(), PixelFormat::FromLcmsType(lcmsword::RGB_16));
    EXPECT_EQ(view.GetWidth(), 8);
    EXPECT_EQ(view.GetHeight(), 4);
    EXPECT_EQ(view.GetEdgeModeX(), kEdgeClamp);
    EXPECT_EQ(view.GetEdgeModeY(), kEdgeClamp);

    std::vector<uint16_t> line(8 * 3);
    view.ReadLine(0, 2, 8, line.data(), this);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(line[size_t(x) * 3], (x * 30 + 2) * 257);
    // One 8-bit step is 257 in 16 bits. The red sample at x = 5, row 2 goes from 152 * 257 to 153
    // * 257 and must be stored as 153.
    for (uint16_t& v : line)
        v = uint16_t(v + 257);
    view.WriteLine(0, 2, 8, line.data(), this);
    EXPECT_EQ(Sample(*image, 5, 2, 0), 5 * 30 + 2 + 1);
    EXPECT_EQ(view.written, std::vector<int>{2});
}

TEST(QvxViewImageAccessor, DitherDependsOnThePositionOnly)
{
    auto image = MakeImage(40, 3, PixelFormat(PF_BGR48), [](int, int, int) { return 0; });
    IxaImageAccessor inner(image.get(), 2);
    QvxViewImageAccessor view(&inner);
    view.SetDither(true, 16384);
    std::vector<uint16_t> flat(40 * 3, 30000);
    view.WriteLine(0, 1, 40, flat.data(), this);
    view.WriteLine(10, 2, 30, flat.data(), this);
    std::vector<uint16_t> expect(40 * 3);
    // The expected noise is computed separately with the seed y * 139 + x, here 139 for row 1 from
    // x = 0.
    AddDitherNoise(40, 16, 3, 6, flat.data(), expect.data(), 16384, 1 * 139);
    int noisy = 0;
    for (int x = 0; x < 40; ++x)
    {
        EXPECT_EQ(Sample(*image, x, 1, 0), expect[size_t(x) * 3]);
        noisy += Sample(*image, x, 1, 0) != 30000;
    }
    // Noise may leave a sample at 30000, so the test asks for more than 30 changed pixels out of
    // 40, not all of them.
    EXPECT_GT(noisy, 30);
    // a segment from x = 10 is dithered with the seed of its own start
    AddDitherNoise(30, 16, 3, 6, flat.data(), expect.data(), 16384, 2 * 139 + 10);
    // Pixel 12 is the third of the segment starting at 10, hence index 2 in the expected line.
    EXPECT_EQ(Sample(*image, 12, 2, 1), expect[2 * 3 + 1]);
    view.SetDither(false, 0);
    view.WriteLine(0, 0, 40, flat.data(), this);
    EXPECT_EQ(Sample(*image, 7, 0, 2), 30000);
}

TEST(QvxViewImageAccessor, APostProcessTakesTheLinesInsteadOfTheInnerAccessor)
{
    auto image = MakeImage(6, 3, PixelFormat(PF_RGB24), [](int, int, int) { return 9; });
    IxaImageAccessor inner(image.get(), 2);
    QvxViewImageAccessor view(&inner);
    RecordingSink sink;
    view.SetPostProcess(&sink);
    // 200 * 257 converts back to exactly 200, which differs from the 9 filling the image, so a
    // line reaching the inner accessor would show.
    std::vector<uint16_t> line(6 * 3, 200 * 257);
    view.WriteLine(0, 1, 6, line.data(), this);
    EXPECT_EQ(sink.rows, std::vector<int>{1});
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0][0], 200); // in the inner accessor's layout
    EXPECT_EQ(Sample(*image, 0, 1, 0), 9);
}
