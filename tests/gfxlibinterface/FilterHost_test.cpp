// FilterHost: the application's top-level host, its per-part input wrappers
// and the part-wise resource images.
#include "gfxlibinterface/FilterHost.h"

#include "gfxlibinterface/amFilterManager.h"

#include "gfxlib/IxaImageAccessor.h"
#include "gfxlib/MultiHelperAccessor.h"

#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"

#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

class FilterHostTest : public ::testing::Test
{
protected:
    std::unique_ptr<IxaImage> image = amtest::MakePatternImage(30, 20, PixelFormat(PF_ARGB32));
    IxaImageAccessor source{image.get(), 0};
    amFilterManager manager{nullptr, nullptr};
};

TEST_F(FilterHostTest, EveryInputIsTheSource)
{
    FilterHost host(&manager, &source);
    EXPECT_EQ(manager.GetHost(), &host);
    EXPECT_FALSE(host.IsLineMode());
    EXPECT_EQ(host.GetInput(0, -1), &source);
    EXPECT_EQ(host.GetInput(5, -1), &source);
    EXPECT_EQ(host.GetInputAccessor(-1), &source);
    EXPECT_EQ(host.DecodeImage("x", 1), nullptr);
    EXPECT_EQ(host.QueryAuxiliary(), nullptr);
    EXPECT_EQ(host.GetInfo(), nullptr);
}

TEST_F(FilterHostTest, TheManagerForgetsAHostThatGoes)
{
    {
        FilterHost host(&manager, &source);
    }
    EXPECT_EQ(manager.GetHost(), nullptr);
}

TEST_F(FilterHostTest, ThreadCountIsTheManagers)
{
    FilterHost host(&manager, &source);
    manager.SetThreadCount(4);
    EXPECT_EQ(host.GetThreadCount(), 4);
    manager.SetThreadCount(-1);
    EXPECT_EQ(host.GetThreadCount(), GetCPUCount());
}

TEST_F(FilterHostTest, EachPartGetsItsOwnWrapperOfEachInput)
{
    FilterHost host(&manager, &source);
    host.SetPartCount(3);
    ImageAccessor* p0 = host.GetInput(0, 0);
    ImageAccessor* p1 = host.GetInput(0, 1);
    ASSERT_NE(p0, nullptr);
    EXPECT_NE(p0, &source);
    EXPECT_NE(p0, p1);
    EXPECT_EQ(host.GetInput(0, 0), p0); // kept for the part
    ImageAccessor* second = host.GetInput(2, 0);
    EXPECT_NE(second, p0);
    EXPECT_EQ(host.GetInput(1, 0), host.GetInput(1, 0));
    EXPECT_EQ(static_cast<MultiHelperAccessor*>(p0)->GetTarget(), &source);
    EXPECT_EQ(host.GetInput(0, 3), &source); // no such part: the input itself
    EXPECT_EQ(host.GetInput(0, -1), &source);

    // A wrapper reads the source's pixels through its own line cache.
    EXPECT_EQ(p0->GetWidth(), 30);
    EXPECT_EQ(p0->GetHeight(), 20);
    const uint8_t* const* rows = p0->GetLines(IntRect(2, 5, 10, 3), p0);
    ASSERT_NE(rows, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(rows[i], image->GetRow(5 + i) + 2 * 4, 10 * 4), 0) << i;

    host.ClearParts();
    EXPECT_EQ(host.GetPartCount(), 0);
    EXPECT_EQ(host.GetInput(0, 0), &source);
}

// Part threads ask for their wrappers at the same time.
class PartReader : public IxaThread
{
public:
    PartReader(FilterHost& host, int part) : IxaThread("PartReader"), m_host(host), m_part(part) {}
    void Run() override
    {
        for (int i = 0; i < 50; ++i)
            for (int input = 0; input < 4; ++input)
            {
                ImageAccessor* wrapper = m_host.GetInput(input, m_part);
                if (!wrapper || (seen[input] && seen[input] != wrapper))
                    ++errors;
                seen[input] = wrapper;
            }
    }
    ImageAccessor* seen[4] = {};
    int errors = 0;

private:
    FilterHost& m_host;
    int m_part;
};

TEST_F(FilterHostTest, ConcurrentPartsGetStableWrappers)
{
    FilterHost host(&manager, &source);
    host.SetPartCount(4);
    std::vector<std::unique_ptr<PartReader>> readers;
    for (int p = 0; p < 4; ++p)
    {
        readers.push_back(std::make_unique<PartReader>(host, p));
        ASSERT_EQ(readers.back()->Start(), 0);
    }
    for (auto& r : readers)
        ASSERT_TRUE(r->WaitForEnd(10000));
    for (int p = 0; p < 4; ++p)
    {
        EXPECT_EQ(readers[p]->errors, 0);
        for (int q = p + 1; q < 4; ++q)
            EXPECT_NE(readers[p]->seen[0], readers[q]->seen[0]);
    }
}

TEST_F(FilterHostTest, ResourceImagesPerPart)
{
    FilterHost host(&manager, &source);
    host.SetPartCount(2);
    ImageAccessor* a = host.GetResourceImage("Cracks", 16, 16, 1);
    ImageAccessor* b = host.GetResourceImage("Cracks", 16, 16, 1);
    ImageAccessor* other = host.GetResourceImage("Cracks", 16, 16, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b); // one wrapper per part and image
    EXPECT_NE(a, other);
    EXPECT_EQ(a->GetWidth(), 16);
    uint32_t pixel = 0;
    a->ReadLine(3, 3, 1, &pixel, a);
    EXPECT_EQ(pixel, 0xFFFFFFFFu);
    EXPECT_FALSE(host.ReleaseImage(a, 1));
    EXPECT_FALSE(host.ReleaseImage(b, 1));
    EXPECT_TRUE(host.ReleaseImage(other, 0)); // the third reference: the image goes
    EXPECT_FALSE(host.ReleaseImage(a, 1));    // its wrapper went with it

    // A part that gave back all it took has no wrapper left: a further
    // release through it cannot take away another part's reference.
    ImageAccessor* mine = host.GetResourceImage("Cracks", 8, 8, 1);
    ImageAccessor* theirs = host.GetResourceImage("Cracks", 8, 8, 0);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_FALSE(host.ReleaseImage(mine, 1));
    EXPECT_FALSE(host.ReleaseImage(mine, 1));
    pixel = 0;
    theirs->ReadLine(7, 7, 1, &pixel, theirs);
    EXPECT_EQ(pixel, 0xFFFFFFFFu);
    EXPECT_TRUE(host.ReleaseImage(theirs, 0)); // part 0's reference was the last

    // Without a part every request gets a wrapper of its own, deleted on release.
    ImageAccessor* loose = host.GetResourceImage("Cracks", 4, 4, -1);
    ImageAccessor* loose2 = host.GetResourceImage("Cracks", 4, 4, -1);
    ASSERT_NE(loose, nullptr);
    EXPECT_NE(loose, loose2);
    EXPECT_FALSE(host.ReleaseImage(loose, -1));
    EXPECT_FALSE(host.ReleaseImage(loose, -1)); // already given back
    EXPECT_TRUE(host.ReleaseImage(loose2, -1));

    const uint8_t data[8] = {};
    ImageAccessor* fromData = host.GetImageFromData(data, 2, 2, sizeof data, 0);
    ASSERT_NE(fromData, nullptr);
    EXPECT_EQ(fromData->GetWidth(), 2);
    EXPECT_TRUE(host.ReleaseImage(fromData, 0));
}

} // namespace
