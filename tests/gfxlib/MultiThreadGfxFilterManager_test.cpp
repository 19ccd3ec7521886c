// MultiThreadGfxFilterManager: the same run on 1 to 99 threads with strips
// and blocks of every size gives the same bytes; abort, failing, throwing and
// line-skipping filters end the run in bounded time; workers that cannot start
// are covered; thread count, priority and progress follow the rules.
#include "gfxlib/MultiThreadGfxFilterManager.h"

#include "gfxlib/CombinedGfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/IxaImageAccessor.h"

#include "tessary/IxaImage.h"
#include "tessary/StopWatch.h"

#include "support/TestImages.h"

#include "TestManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace
{

uint32_t Mix(uint32_t sum, int x, int y)
{
    return (sum * 2654435761u ^ (static_cast<uint32_t>(x) * 40503u + static_cast<uint32_t>(y) * 9973u)) |
           0xFF000000u;
}

// What each filter of a run saw of its host.
std::atomic<int> g_threadCount{-1};

// Every output pixel mixes its 3 x 3 neighbourhood of the input with its own
// position, so a seam, a shifted part or a wrong edge rule shows. Its
// parameters make it misbehave on purpose at row "badRow".
class NeighbourFilter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    void Begin() override
    {
        g_threadCount = m_host->GetThreadCount();
        m_input = m_host->GetInput(0, m_part);
        const FilterParams& p = m_host->GetParams();
        m_badRow = p.GetInt(p.FindParam("badRow"));
        m_how = p.GetInt(p.FindParam("how"));
        m_pauseMs = p.GetInt(p.FindParam("pauseMs"));
    }

    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
    {
        if (y == m_badRow)
        {
            if (m_how == kSkip)
                return;
            if (m_how == kFail)
            {
                Fail("Row failed on purpose");
                return;
            }
            if (m_how == kThrow)
                throw std::runtime_error("Row threw on purpose");
        }
        const uint8_t* const* rows = m_input->GetLines(IntRect(x - 1, y - 1, width + 2, 3), this);
        auto* out = reinterpret_cast<uint32_t*>(destination->GetWriteBuffer(x, y, width, this));
        for (int i = 0; i < width; ++i)
        {
            uint32_t sum = 0;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    sum += reinterpret_cast<const uint32_t*>(rows[r])[i + c] * (3 * r + c + 1);
            out[i] = Mix(sum, x + i, y);
        }
        if (m_how == kShuffle)
        {
            // Lines finish in an order that changes from run to run.
            const uint32_t h = static_cast<uint32_t>(x * 31 + y * 17) * 2654435761u;
            for (uint32_t k = h >> 29; k > 0; --k)
                IxaThread::Yield();
        }
        if (m_pauseMs > 0)
            SleepMs(m_pauseMs);
        destination->CommitWriteBuffer(this);
    }

    enum How
    {
        kNone = 0,
        kSkip,
        kFail,
        kThrow,
        kShuffle,
    };

private:
    ImageAccessor* m_input = nullptr;
    int m_badRow = -1;
    int m_how = kNone;
    int m_pauseMs = 0;
};

GfxFilter* CreateNeighbourFilter(GfxFilterHost* host, int part)
{
    return new NeighbourFilter(host, part);
}

#define NEIGHBOUR_PARAMS                                                                                     \
    GFX_DESC_RECORD("params", "int badRow; min=-1; max=9999; def=-1; int how; int pauseMs;")
constexpr char kStrips[] =
    GFX_DESC_RECORD("id", "0x7300") GFX_DESC_RECORD("name", "Neighbours") NEIGHBOUR_PARAMS;
constexpr char kBlocks[] = GFX_DESC_RECORD("id", "0x7301") GFX_DESC_FLAG("overpartition")
    GFX_DESC_RECORD("name", "Neighbours") NEIGHBOUR_PARAMS;
constexpr char kSingle[] = GFX_DESC_RECORD("id", "0x7302") GFX_DESC_FLAG("nothreading")
    GFX_DESC_RECORD("name", "Neighbours") NEIGHBOUR_PARAMS;

// A graph: the neighbour filter read through a shift of two pixels to the left.
constexpr char kShift[] = GFX_DESC_RECORD("name", "Shift");
class ShiftedNeighbours : public CombinedGfxFilter
{
public:
    using CombinedGfxFilter::CombinedGfxFilter;
    void Init() override
    {
        m_neighbours = AddSubFilter(kStrips, &CreateNeighbourFilter, 1);
        m_shift = AddSubFilter(kShift, &CreateShift, 1);
    }
    void ConfigureGraph() override
    {
        ClearConnections();
        ConnectInput(0, m_neighbours, 0);
        Connect(m_neighbours, m_shift, 0);
        Connect(m_shift, this, 0);
    }

private:
    class Shift : public GfxFilter
    {
    public:
        using GfxFilter::GfxFilter;
        void AdjustSourceRect(IntRect& rect, int) override { rect.x -= 2; }
        void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
        {
            const uint8_t* in = m_host->GetInput(0, m_part)->GetLines(IntRect(x - 2, y, width, 1), this)[0];
            destination->PutLine(x, y, width, in, this);
        }
    };
    static GfxFilter* CreateShift(GfxFilterHost* host, int part) { return new Shift(host, part); }

    GfxFilter* m_neighbours = nullptr;
    GfxFilter* m_shift = nullptr;
};

GfxFilter* CreateShiftedNeighbours(GfxFilterHost* host, int part)
{
    auto* filter = new ShiftedNeighbours(host, part);
    filter->Init();
    return filter;
}
constexpr char kGraphStrips[] = GFX_DESC_RECORD("id", "0x7303") GFX_DESC_RECORD("name", "Graph");
constexpr char kGraphBlocks[] =
    GFX_DESC_RECORD("id", "0x7304") GFX_DESC_FLAG("overpartition") GFX_DESC_RECORD("name", "Graph");

class ManagerRunTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 301;
    static constexpr int kHeight = 157;

    std::unique_ptr<gfxtest::TestManager> Manager(const char* descriptor, GfxFilterFactory factory = nullptr)
    {
        return std::make_unique<gfxtest::TestManager>(factory ? factory : &CreateNeighbourFilter, descriptor,
                                                      &sourceAccessor);
    }

    static void SetParam(gfxtest::TestManager& manager, const char* name, int value)
    {
        FilterParams& p = manager.GetHost()->GetParams();
        p.SetInt(p.FindParam(name), value);
    }

    // Runs into a cleared destination; the run's answer in ok.
    std::unique_ptr<IxaImage> Run(gfxtest::TestManager& manager, const IntRect& rect, bool& ok)
    {
        auto target = std::make_unique<IxaImage>(kWidth, kHeight, PixelFormat(PF_ARGB32));
        std::memset(target->GetData(), 0, target->GetByteSize());
        IxaImageAccessor destination(target.get(), 1);
        ok = manager.Run(&destination, rect);
        return target;
    }

    // The neighbour filter computed here, with the accessor's clamped edges.
    uint32_t Neighbours(int x, int y) const
    {
        uint32_t sum = 0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                sum += source->GetPixel(std::clamp(x + c - 1, 0, kWidth - 1),
                                        std::clamp(y + r - 1, 0, kHeight - 1)) *
                       (3 * r + c + 1);
        return Mix(sum, x, y);
    }

    std::unique_ptr<IxaImage> Expected(const IntRect& rect, int shift = 0) const
    {
        auto expected = std::make_unique<IxaImage>(kWidth, kHeight, PixelFormat(PF_ARGB32));
        std::memset(expected->GetData(), 0, expected->GetByteSize());
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x)
                expected->SetPixel(x, y, Neighbours(std::max(x - shift, 0), y));
        return expected;
    }

    std::unique_ptr<IxaImage> source = amtest::MakePatternImage(kWidth, kHeight, PixelFormat(PF_ARGB32));
    IxaImageAccessor sourceAccessor{source.get(), 0};
};

// The strongest test of the engine: whatever the thread count and the
// partition, every byte equals the run on one thread and the result computed
// here. Budgets give windows of 1, 3 and 40 lines and the whole rectangle
// (blocks need 32 lines; below that "overpartition" kinds get strips too).
TEST_F(ManagerRunTest, EveryThreadCountAndPartitionGivesTheSameBytes)
{
    const struct
    {
        const char* name;
        const char* descriptor;
        GfxFilterFactory factory;
        int shift;
    } kinds[] = {
        {"strips", kStrips, &CreateNeighbourFilter, 0},
        {"blocks", kBlocks, &CreateNeighbourFilter, 0},
        {"graph in strips", kGraphStrips, &CreateShiftedNeighbours, 2},
        {"graph in blocks", kGraphBlocks, &CreateShiftedNeighbours, 2},
    };
    const IntRect rects[] = {IntRect(13, 7, 270, 140), IntRect(0, 0, kWidth, kHeight)};
    const int lineBudgets[] = {1, 3, 40, kHeight};
    for (const auto& kind : kinds)
        for (const IntRect& rect : rects)
        {
            const auto expected = Expected(rect, kind.shift);
            auto single = Manager(kind.descriptor, kind.factory);
            single->SetThreadCount(1);
            bool ok = false;
            const auto reference = Run(*single, rect, ok);
            ASSERT_TRUE(ok) << kind.name << ": " << single->GetRunError().c_str();
            ASSERT_TRUE(amtest::ImagesEqual(*expected, *reference)) << kind.name;
            for (int threads : {2, 3, 8, 15, 99})
                for (int lines : lineBudgets)
                {
                    auto manager = Manager(kind.descriptor, kind.factory);
                    manager->SetThreadCount(threads);
                    manager->SetLineBudget(static_cast<uint32_t>(lines * rect.width * 4));
                    const auto out = Run(*manager, rect, ok);
                    ASSERT_TRUE(ok) << kind.name << ", " << threads << " threads, " << lines
                                    << " lines: " << manager->GetRunError().c_str();
                    ASSERT_TRUE(amtest::ImagesEqual(*reference, *out))
                        << kind.name << ", " << threads << " threads, " << lines << " lines";
                    EXPECT_TRUE(manager->callerThreadOnly);
                    EXPECT_EQ(manager->GetThreadCount(), threads); // restored after the run
                }
        }
}

// Lines finish in scrambled order on many threads: repeated runs stay identical.
TEST_F(ManagerRunTest, ScrambledCompletionNeverChangesTheResult)
{
    const IntRect rect(0, 0, kWidth, kHeight);
    const auto expected = Expected(rect);
    for (const char* descriptor : {kStrips, kBlocks})
        for (int round = 0; round < 4; ++round)
        {
            auto manager = Manager(descriptor);
            SetParam(*manager, "how", NeighbourFilter::kShuffle);
            manager->SetThreadCount(8);
            manager->SetLineBudget(40 * kWidth * 4);
            bool ok = false;
            const auto out = Run(*manager, rect, ok);
            ASSERT_TRUE(ok) << manager->GetRunError().c_str();
            ASSERT_TRUE(amtest::ImagesEqual(*expected, *out)) << round;
        }
}

TEST_F(ManagerRunTest, AnEmptyRectangleReturnsAtOnce)
{
    auto manager = Manager(kStrips);
    bool ok = false;
    for (const IntRect& rect : {IntRect(5, 5, 0, 10), IntRect(5, 5, 10, 0), IntRect(5, 5, -3, 10)})
    {
        Run(*manager, rect, ok);
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(manager->filtersCreated, 0);
    EXPECT_TRUE(manager->GetRunError().IsEmpty());
}

TEST_F(ManagerRunTest, ThreadsFollowTheRectangleAndTheKind)
{
    const struct
    {
        const char* what;
        const char* descriptor;
        int threads;
        IntRect rect;
        int seen;
    } cases[] = {
        {"40 pixels wide make one strip", kStrips, 8, IntRect(0, 0, 40, 100), 1},
        {"300 x 5 make one strip", kStrips, 4, IntRect(0, 0, 300, 5), 1},
        {"wide enough for every worker", kStrips, 4, IntRect(0, 0, 300, 100), 4},
        {"one thread stays on the calling thread", kStrips, 1, IntRect(0, 0, 300, 100), 0},
        {"no threads", kStrips, 0, IntRect(0, 0, 300, 100), 0},
        {"a kind that never threads", kSingle, 8, IntRect(0, 0, 300, 100), 0},
        {"blocks narrower than their columns", kBlocks, 8, IntRect(3, 0, 10, 150), 8},
    };
    for (const auto& c : cases)
    {
        auto manager = Manager(c.descriptor);
        manager->SetThreadCount(c.threads);
        manager->SetLineBudget(40 * c.rect.width * 4);
        g_threadCount = -1;
        bool ok = false;
        const auto out = Run(*manager, c.rect, ok);
        ASSERT_TRUE(ok) << c.what << ": " << manager->GetRunError().c_str();
        EXPECT_EQ(g_threadCount.load(), c.seen) << c.what;
        EXPECT_EQ(manager->GetThreadCount(), c.threads) << c.what;
        EXPECT_TRUE(amtest::ImagesEqual(*Expected(c.rect), *out)) << c.what;
    }
}

// An abort seen by the coordinating loop stops the workers at their next
// line: the run ends soon, reports the abort, and what reached the
// destination is whole rows from the top.
TEST_F(ManagerRunTest, AbortMidRunStopsPromptly)
{
    for (int threads : {1, 4})
    {
        auto manager = Manager(kStrips);
        SetParam(*manager, "pauseMs", 5);
        manager->SetThreadCount(threads);
        manager->SetLineBudget(10 * kWidth * 4);
        manager->abortAfter = threads == 1 ? 20 : 1; // one question per line, or one per poll
        StopWatch watch;
        bool ok = true;
        const auto out = Run(*manager, IntRect(0, 0, kWidth, kHeight), ok);
        const int64_t ms = watch.Time();
        EXPECT_FALSE(ok) << threads;
        EXPECT_TRUE(manager->WasAborted()) << threads;
        EXPECT_TRUE(manager->GetRunError().IsEmpty()) << threads;
        EXPECT_LT(ms, 3000) << threads; // a whole run takes about 0.8 s
        int written = 0;
        while (written < kHeight && out->GetPixel(0, written) != 0)
            ++written;
        EXPECT_GT(written, 0) << threads;
        EXPECT_LT(written, kHeight) << threads;
        for (int y = written; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(out->GetPixel(x, y), 0u)
                    << "row " << y << " after the abort, " << threads << " threads";
        for (int y = 0; y < written; ++y)
            ASSERT_EQ(out->GetPixel(kWidth - 1, y), Neighbours(kWidth - 1, y))
                << "row " << y << " is not whole";
    }
}

// A destination over an image that takes rows only through WriteLine and
// records them: in order, one after another, as an encoder does, or in any
// order from several threads, as a converting view does. Nothing is held in
// place.
class RecordingDestination : public IxaImageAccessor
{
public:
    RecordingDestination(IxaImage* image, bool anyOrder) : IxaImageAccessor(image, 1), m_anyOrder(anyOrder) {}
    uint8_t* GetInPlaceRow(int, int, int, const PixelFormat&) override { return nullptr; }
    bool TakesRowsInAnyOrder() override { return m_anyOrder; }
    void WriteLine(int x, int y, int width, const void* source, const void* writer) override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            rows.push_back(y);
        }
        IxaImageAccessor::WriteLine(x, y, width, source, writer);
    }
    std::vector<int> rows;

private:
    bool m_anyOrder;
    std::mutex m_lock;
};

// How a test run's destination takes its rows.
enum DestinationKind
{
    kInPlace,  // an image in memory: its rows are filled where they are
    kAnyOrder, // through WriteLine from the workers' threads
    kInOrder,  // through WriteLine, top to bottom
};

const char* KindName(int kind)
{
    return kind == kInPlace ? "in place" : kind == kAnyOrder ? "in any order" : "in order";
}

// An image in memory is filled in place by the workers (its WriteLine is
// never used); a destination that takes rows in any order gets every row
// once from the workers; one that needs its rows in order gets each row once,
// top to bottom. All end with the same bytes.
TEST_F(ManagerRunTest, EveryKindOfDestinationGetsItsRowsItsWay)
{
    const IntRect rect(13, 7, 270, 140);
    const auto expected = Expected(rect);
    for (const char* descriptor : {kStrips, kBlocks})
        for (int kind : {kInPlace, kAnyOrder, kInOrder})
            for (int threads : {3, 8})
                for (int lines : {3, 40, rect.height})
                {
                    auto manager = Manager(descriptor);
                    manager->SetThreadCount(threads);
                    manager->SetLineBudget(static_cast<uint32_t>(lines * rect.width * 4));
                    IxaImage out(kWidth, kHeight, PixelFormat(PF_ARGB32));
                    std::memset(out.GetData(), 0, out.GetByteSize());
                    RecordingDestination recording(&out, kind == kAnyOrder);
                    struct CountingImage : IxaImageAccessor
                    {
                        using IxaImageAccessor::IxaImageAccessor;
                        void WriteLine(int x, int y, int width, const void* source,
                                       const void* writer) override
                        {
                            ++lines;
                            IxaImageAccessor::WriteLine(x, y, width, source, writer);
                        }
                        std::atomic<int> lines{0};
                    } image(&out, 1);
                    ImageAccessor* destination =
                        kind == kInPlace ? static_cast<ImageAccessor*>(&image) : &recording;
                    const std::string what = std::string(KindName(kind)) + ", " + std::to_string(threads) +
                                             " threads, " + std::to_string(lines) + " lines";
                    ASSERT_TRUE(manager->Run(destination, rect))
                        << what << ": " << manager->GetRunError().c_str();
                    ASSERT_TRUE(amtest::ImagesEqual(*expected, out)) << what;
                    if (kind == kInPlace)
                    {
                        EXPECT_EQ(image.lines.load(), 0) << what;
                        continue;
                    }
                    std::vector<int> rows = recording.rows;
                    if (kind == kAnyOrder)
                        std::sort(rows.begin(), rows.end());
                    ASSERT_EQ(rows.size(), static_cast<size_t>(rect.height)) << what;
                    for (int r = 0; r < rect.height; ++r)
                        ASSERT_EQ(rows[r], rect.y + r) << what;
                }
}

// After an abort every destination holds whole rows from the top and nothing
// below them, also where blocks share rows and workers write rows at once.
TEST_F(ManagerRunTest, AnAbortLeavesWholeRowsFromTheTopInEveryDestination)
{
    for (const char* descriptor : {kStrips, kBlocks})
        for (int kind : {kInPlace, kAnyOrder, kInOrder})
        {
            auto manager = Manager(descriptor);
            SetParam(*manager, "pauseMs", 5);
            manager->SetThreadCount(4);
            manager->SetLineBudget(40 * kWidth * 4);
            manager->abortAfter = 1; // the second poll
            IxaImage out(kWidth, kHeight, PixelFormat(PF_ARGB32));
            std::memset(out.GetData(), 0, out.GetByteSize());
            IxaImageAccessor image(&out, 1);
            RecordingDestination recording(&out, kind == kAnyOrder);
            const std::string what =
                std::string(descriptor == kStrips ? "strips " : "blocks ") + KindName(kind);
            StopWatch watch;
            EXPECT_FALSE(manager->Run(kind == kInPlace ? static_cast<ImageAccessor*>(&image) : &recording,
                                      IntRect(0, 0, kWidth, kHeight)))
                << what;
            EXPECT_LT(watch.Time(), 3000) << what;
            EXPECT_TRUE(manager->WasAborted()) << what;
            EXPECT_TRUE(manager->GetRunError().IsEmpty()) << what;
            int written = 0;
            while (written < kHeight && out.GetPixel(kWidth - 1, written) != 0)
                ++written;
            EXPECT_LT(written, kHeight) << what;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    ASSERT_EQ(out.GetPixel(x, y), y < written ? Neighbours(x, y) : 0u)
                        << what << ": pixel " << x << "," << y << ", " << written << " rows whole";
            for (size_t r = 0; kind == kInOrder && r < recording.rows.size(); ++r)
                ASSERT_EQ(recording.rows[r], static_cast<int>(r)) << what;
        }
}

// A filter that fails, throws or leaves a line out ends the run with an error
// in bounded time, however the run is split and however small its window.
TEST_F(ManagerRunTest, MisbehavingFiltersEndTheRunWithAnError)
{
    const struct
    {
        int how;
        const char* error;
    } faults[] = {
        {NeighbourFilter::kFail, "Row failed on purpose"},
        {NeighbourFilter::kThrow, "Row threw on purpose"},
        {NeighbourFilter::kSkip, "The filter left output lines unwritten"},
    };
    for (const auto& fault : faults)
        for (const char* descriptor : {kStrips, kBlocks})
            for (int threads : {1, 2, 8})
                for (int lines : {1, 40, kHeight})
                {
                    auto manager = Manager(descriptor);
                    SetParam(*manager, "how", fault.how);
                    SetParam(*manager, "badRow", 50);
                    manager->SetThreadCount(threads);
                    manager->SetLineBudget(lines * kWidth * 4);
                    StopWatch watch;
                    bool ok = true;
                    Run(*manager, IntRect(0, 0, kWidth, kHeight), ok);
                    const std::string what = std::string(fault.error) + ", " + std::to_string(threads) +
                                             " threads, " + std::to_string(lines) + " lines";
                    EXPECT_FALSE(ok) << what;
                    EXPECT_EQ(std::string(manager->GetRunError().c_str()), fault.error) << what;
                    EXPECT_FALSE(manager->WasAborted()) << what;
                    EXPECT_LT(watch.Time(), 5000) << what;
                }
}

// Workers that cannot be started count as done; the others (or the calling
// thread) produce every line.
TEST_F(ManagerRunTest, WorkersThatCannotStartAreCoveredByTheOthers)
{
    const IntRect rect(0, 0, kWidth, kHeight);
    const auto expected = Expected(rect);
    const struct
    {
        const char* what;
        const char* descriptor;
        int lines; // strips in a small window wait for each other's rows
        std::set<int> failing;
        int seen;
    } cases[] = {
        {"one of four strips", kStrips, 2, {1}, 3},
        {"two of four strips", kStrips, 2, {0, 2}, 2},
        {"every strip", kStrips, 2, {0, 1, 2, 3}, 0},
        {"one of four block workers", kBlocks, 40, {3}, 3},
        {"every block worker", kBlocks, 40, {0, 1, 2, 3}, 0},
    };
    for (const auto& c : cases)
    {
        auto manager = Manager(c.descriptor);
        manager->SetThreadCount(4);
        manager->SetLineBudget(c.lines * kWidth * 4);
        manager->failingStarts = c.failing;
        g_threadCount = -1;
        StopWatch watch;
        bool ok = false;
        const auto out = Run(*manager, rect, ok);
        ASSERT_TRUE(ok) << c.what << ": " << manager->GetRunError().c_str();
        EXPECT_TRUE(amtest::ImagesEqual(*expected, *out)) << c.what;
        EXPECT_EQ(g_threadCount.load(), c.seen) << c.what;
        EXPECT_EQ(manager->startLevels.size(), 4u) << c.what;
        EXPECT_LT(watch.Time(), 5000) << c.what;
    }
}

// Workers run at the level of the thread that starts the run, at most the
// manager's highest level.
class RunningThread : public IxaThread
{
public:
    explicit RunningThread(std::function<void()> body) : IxaThread("RunningThread"), m_body(std::move(body))
    {
    }

protected:
    void Run() override { m_body(); }

private:
    std::function<void()> m_body;
};

TEST_F(ManagerRunTest, WorkersTakeTheCallersPriorityUpToTheLimit)
{
    const IntRect rect(0, 0, kWidth, kHeight);
    const struct
    {
        int callerLevel; // -1: not an IxaThread
        int limit;
        int expected;
    } cases[] = {{-1, 5, 3}, {-1, 2, 2}, {4, 5, 4}, {1, 5, 1}, {4, 3, 3}};
    for (const auto& c : cases)
    {
        auto manager = Manager(kStrips);
        manager->SetThreadCount(2);
        manager->SetPriority(c.limit);
        bool ok = false;
        if (c.callerLevel < 0)
        {
            Run(*manager, rect, ok);
        }
        else
        {
            RunningThread caller([&] { Run(*manager, rect, ok); });
            ASSERT_EQ(caller.Start(c.callerLevel), IxaThread::kNoError);
            ASSERT_TRUE(caller.WaitForEnd(20000));
        }
        EXPECT_TRUE(ok);
        ASSERT_EQ(manager->startLevels.size(), 2u);
        EXPECT_EQ(manager->startLevels[0], c.expected) << c.callerLevel << " / " << c.limit;
        EXPECT_EQ(manager->startLevels[1], c.expected) << c.callerLevel << " / " << c.limit;
    }
}

TEST_F(ManagerRunTest, ProgressIsReportedOnTheCallingThreadAndEndsWhole)
{
    const IntRect rect(0, 10, kWidth, 100);
    for (bool fromCollector : {false, true})
        for (int threads : {1, 4})
        {
            auto manager = Manager(kStrips);
            SetParam(*manager, "pauseMs", 1);
            manager->SetThreadCount(threads);
            manager->SetProgressFromCollector(fromCollector);
            bool ok = false;
            Run(*manager, rect, ok);
            ASSERT_TRUE(ok);
            EXPECT_TRUE(manager->callerThreadOnly);
            ASSERT_FALSE(manager->progress.empty());
            EXPECT_EQ(manager->progress.back().line, rect.height);
            EXPECT_EQ(manager->progress.back().fraction, 1.0);
            for (const auto& p : manager->progress)
            {
                EXPECT_GE(p.fraction, 0.0);
                EXPECT_LE(p.fraction, 1.0);
                EXPECT_GE(p.line, 0);
                EXPECT_LE(p.line, rect.height);
            }
        }
}

TEST_F(ManagerRunTest, UnknownKindsAndMissingPartsFail)
{
    auto manager = Manager(kStrips);
    auto target = std::make_unique<IxaImage>(kWidth, kHeight, PixelFormat(PF_ARGB32));
    IxaImageAccessor destination(target.get(), 1);
    EXPECT_FALSE(manager->Run(1, &destination, IntRect(0, 0, 10, 10), false));
    EXPECT_FALSE(manager->GetRunError().IsEmpty());
    EXPECT_FALSE(manager->Run(0, nullptr, IntRect(0, 0, 10, 10), false));
    EXPECT_FALSE(manager->GetRunError().IsEmpty());
}

} // namespace
