// MultiHelperReadAccessor: the pixels of the shared input through each
// part's wrapper, the rows read ahead within the reader's area, a changed
// format read again, and many parts reading at once.
#include "gfxlib/MultiHelperAccessor.h"

#include "gfxlib/IxaImageAccessor.h"

#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"

#include "support/TestImages.h"

#include "TestAccessors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using gfxtest::PatternPixel;

bool RowIs(const uint8_t* row, int x, int y, int width)
{
    const auto* p = reinterpret_cast<const uint32_t*>(row);
    for (int i = 0; i < width; ++i)
        if (p[i] != PatternPixel(x + i, y))
            return false;
    return true;
}

TEST(MultiHelperReadAccessorTest, ReadsAheadWithinTheReadersArea)
{
    gfxtest::PatternAccessor target(50, 200);
    MultiHelperReadAccessor wrapper(&target, nullptr);
    EXPECT_EQ(wrapper.GetWidth(), 50);
    EXPECT_EQ(wrapper.GetHeight(), 200);
    const int reader = 0;
    wrapper.BeginRead(IntRect(5, 10, 30, 50), &reader); // rows 10 .. 59
    for (int y = 10; y < 60; ++y)
    {
        const uint8_t* const* rows = wrapper.GetLines(IntRect(5, y, 30, 1), &reader);
        ASSERT_NE(rows, nullptr);
        ASSERT_TRUE(RowIs(rows[0], 5, y, 30)) << y;
        if (y == 10) // the first miss fetched the rows below it too
        {
            EXPECT_EQ(target.rowsRead.size(), 32u);
            EXPECT_EQ(target.rowsRead.back(), 41);
        }
    }
    // Every row of the area was read from the target once, and none below it.
    std::vector<int> expected;
    for (int y = 10; y < 60; ++y)
        expected.push_back(y);
    EXPECT_EQ(target.rowsRead, expected);
    EXPECT_EQ(target.violations, 0);

    // A jump elsewhere reads just the row asked for.
    target.ResetCounts();
    const uint8_t* const* rows = wrapper.GetLines(IntRect(5, 150, 30, 1), &reader);
    EXPECT_TRUE(RowIs(rows[0], 5, 150, 30));
    EXPECT_EQ(target.rowsRead, std::vector<int>{150});
    wrapper.EndRead(&reader);
}

TEST(MultiHelperReadAccessorTest, AReaderWithoutAreaStopsAtTheImagesEnd)
{
    gfxtest::PatternAccessor target(20, 40);
    MultiHelperReadAccessor wrapper(&target, nullptr);
    const int reader = 0;
    uint32_t row[20];
    wrapper.ReadLine(0, 30, 20, row, &reader);
    EXPECT_TRUE(RowIs(reinterpret_cast<uint8_t*>(row), 0, 30, 20));
    EXPECT_EQ(target.rowsRead.size(), 10u); // rows 30 .. 39
    EXPECT_EQ(target.violations, 0);
    // Another segment of a row held is read again, narrower ones are not.
    target.ResetCounts();
    wrapper.ReadLine(4, 31, 10, row, &reader);
    EXPECT_TRUE(target.rowsRead.empty());
    EXPECT_TRUE(RowIs(reinterpret_cast<uint8_t*>(row), 4, 31, 10));
}

TEST(MultiHelperReadAccessorTest, AnotherPixelFormatIsReadAgainConverted)
{
    auto image = amtest::MakePatternImage(16, 8, PixelFormat(PF_ARGB32));
    IxaImageAccessor target(image.get(), 0);
    MultiHelperReadAccessor wrapper(&target, nullptr);
    const int reader = 0;
    wrapper.BeginRead(IntRect(0, 0, 16, 8), &reader);
    const uint8_t* const* narrow = wrapper.GetLines(IntRect(0, 2, 16, 1), &reader);
    EXPECT_EQ(std::memcmp(narrow[0], image->GetRow(2), 16 * 4), 0);
    wrapper.SetPixelFormat(PixelFormat(PF_ARGB64));
    const uint8_t* const* wide = wrapper.GetLines(IntRect(0, 3, 16, 1), &reader);
    for (int x = 0; x < 16; ++x)
    {
        uint16_t pixel[4];
        std::memcpy(pixel, wide[0] + 8 * x, 8);
        const uint32_t argb = image->GetPixel(x, 3);
        EXPECT_EQ(pixel[0], (argb & 0xFF) * 257) << x;
        EXPECT_EQ(pixel[3], (argb >> 24) * 257) << x;
    }
    wrapper.EndRead(&reader);
}

// Rows an image holds in the part's format are handed out in place, rows
// above and below it by the edge rule, while another thread holds the shared
// read lock: no copy and no waiting. Rows reaching beyond the image's
// columns are copies, still without the lock.
TEST(MultiHelperReadAccessorTest, RowsHeldInPlaceAreReadThereWithoutTheSharedLock)
{
    EnableThreadLocks();
    auto image = amtest::MakePatternImage(16, 8, PixelFormat(PF_ARGB32));
    IxaImageAccessor target(image.get(), 0);
    target.SetEdgeModes(kEdgeMirror, kEdgeMirror);
    MultiHelperReadAccessor wrapper(&target, nullptr);
    std::atomic<int> stage{0};
    std::thread holder(
        [&]
        {
            IxaThreadLockGuard hold(MultiHelperReadAccessor::GetReadLock());
            stage = 1;
            while (stage.load() != 2)
                std::this_thread::yield();
        });
    while (stage.load() != 1)
        std::this_thread::yield();
    const int reader = 0;
    wrapper.BeginRead(IntRect(0, -2, 16, 12), &reader);
    const uint8_t* const* rows = wrapper.GetLines(IntRect(3, -2, 13, 12), &reader);
    ASSERT_NE(rows, nullptr);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(rows[i], image->GetRow(MapEdgeCoordinate(i - 2, 8, kEdgeMirror)) + 3 * 4) << i;
    const uint8_t* const* wider = wrapper.GetLines(IntRect(-1, 2, 4, 1), &reader);
    ASSERT_NE(wider, nullptr);
    EXPECT_EQ(std::memcmp(wider[0], image->GetRow(2) + 4, 4), 0); // column -1 mirrors column 1
    EXPECT_EQ(std::memcmp(wider[0] + 4, image->GetRow(2), 12), 0);
    wrapper.EndRead(&reader);
    stage = 2;
    holder.join();
}

// A part reads outside the image by the shared input's own edge rules, as a
// run on one thread does.
TEST(MultiHelperReadAccessorTest, TakesTheInputsEdgeRules)
{
    gfxtest::PatternAccessor target(10, 10);
    target.SetEdgeModes(kEdgeMirror, kEdgeWrap);
    MultiHelperReadAccessor wrapper(&target, nullptr);
    EXPECT_EQ(wrapper.GetEdgeModeX(), kEdgeMirror);
    EXPECT_EQ(wrapper.GetEdgeModeY(), kEdgeWrap);
    const int reader = 0;
    const uint8_t* const* rows = wrapper.GetLines(IntRect(-2, -1, 3, 1), &reader);
    const auto* p = reinterpret_cast<const uint32_t*>(rows[0]);
    EXPECT_EQ(p[0], PatternPixel(2, 9)); // mirrored column -2, wrapped row -1
    EXPECT_EQ(p[1], PatternPixel(1, 9));
    EXPECT_EQ(p[2], PatternPixel(0, 9));
}

// Parts on their own threads slide over the same input through their own
// wrappers, each in its own order of rows and columns.
class PartReader : public IxaThread
{
public:
    PartReader(ImageAccessor& shared, int part)
        : IxaThread("PartReader"), m_wrapper(&shared, nullptr), m_part(part)
    {
    }
    int errors = 0;

protected:
    void Run() override
    {
        const int x = 3 * m_part, width = 40 + m_part;
        m_wrapper.BeginRead(IntRect(x, 0, width, 300), this);
        for (int pass = 0; pass < 3; ++pass)
            for (int y = pass; y < 300; y += 1 + (m_part + pass) % 3)
            {
                const uint8_t* const* rows = m_wrapper.GetLines(IntRect(x, y, width, 3), this);
                for (int r = 0; r < 3; ++r)
                    if (!rows || !RowIs(rows[r], x, std::min(y + r, 299), width))
                        ++errors;
            }
        m_wrapper.EndRead(this);
    }

private:
    MultiHelperReadAccessor m_wrapper;
    int m_part;
};

TEST(MultiHelperReadAccessorTest, ManyPartsReadTheSharedInputAtOnce)
{
    gfxtest::PatternAccessor shared(100, 300);
    std::vector<std::unique_ptr<PartReader>> parts;
    for (int p = 0; p < 8; ++p)
    {
        parts.push_back(std::make_unique<PartReader>(shared, p));
        ASSERT_EQ(parts.back()->Start(), IxaThread::kNoError);
    }
    for (auto& p : parts)
    {
        ASSERT_TRUE(p->WaitForEnd(20000));
        EXPECT_EQ(p->errors, 0);
    }
    EXPECT_EQ(shared.violations, 0);
}

} // namespace
