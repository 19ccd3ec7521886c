// CombinedGfxFilter: graphs of small byte filters against results computed
// here pixel by pixel, lazy set-up on the readers' union, rewiring, source
// areas, weighted progress, format conversion and refused graphs.
#include "gfxlib/CombinedGfxFilter.h"

#include "gfxlib/GfxFilterDescriptor.h"
#include "gfxlib/IxaImageAccessor.h"
#include "gfxlib/SubFilterHost.h"
#include "gfxlib/SubFilterImageAccessor.h"

#include "tessary/IxaImage.h"

#include "support/TestImages.h"

#include "TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

// What the sub-filters did, by name, in order.
struct Log
{
    std::vector<std::string> begins;
    std::vector<std::string> ends;
    std::map<std::string, std::vector<IntRect>> setups;
};
Log g_log;

// A sub-filter of 32-bit pixels that logs its runs by its descriptor's name.
class LoggingFilter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;
    void Begin() override
    {
        g_log.begins.push_back(Name());
        g_log.setups[Name()].push_back(m_rect);
    }
    void End() override { g_log.ends.push_back(Name()); }

protected:
    std::string Name() const { return m_host->GetInfo()->name.c_str(); }
    int Param(const char* name) const
    {
        const FilterParams& p = m_host->GetParams();
        return p.GetInt(p.FindParam(name));
    }
    const uint8_t* In(int input, int x, int y, int width)
    {
        return m_host->GetInput(input, m_part)->GetLines(IntRect(x, y, width, 1), this)[0];
    }
};

// out = in + add, byte by byte.
class AddFilter : public LoggingFilter
{
public:
    using LoggingFilter::LoggingFilter;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
    {
        const uint8_t* in = In(0, x, y, width);
        uint8_t* out = destination->GetWriteBuffer(x, y, width, this);
        const int add = Param("add");
        for (int i = 0; i < 4 * width; ++i)
            out[i] = static_cast<uint8_t>(in[i] + add);
        destination->CommitWriteBuffer(this);
    }
};

// out(x, y) = in(x + dx, y).
class ShiftFilter : public LoggingFilter
{
public:
    using LoggingFilter::LoggingFilter;
    void AdjustSourceRect(IntRect& rect, int) override { rect.x += Param("dx"); }
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
    {
        const uint8_t* in = In(0, x + Param("dx"), y, width);
        destination->PutLine(x, y, width, in, this);
    }
};

// out = (in0 + in1) / 2, byte by byte.
class AverageFilter : public LoggingFilter
{
public:
    using LoggingFilter::LoggingFilter;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
    {
        const uint8_t* a = In(0, x, y, width);
        const uint8_t* b = In(1, x, y, width);
        uint8_t* out = destination->GetWriteBuffer(x, y, width, this);
        for (int i = 0; i < 4 * width; ++i)
            out[i] = static_cast<uint8_t>((a[i] + b[i]) / 2);
        destination->CommitWriteBuffer(this);
    }
};

// A copy written as two pieces, left to right unless "reversed" is set, at
// coordinates moved by "offset" (as scalers place lines at their own origin).
class HalvesFilter : public LoggingFilter
{
public:
    using LoggingFilter::LoggingFilter;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
    {
        const uint8_t* in = In(0, x, y, width);
        const int left = width / 2;
        const int at = x + Param("offset"), row = y + Param("offset");
        if (Param("reversed"))
            destination->PutLine(at + left, row, width - left, in + 4 * left, this);
        destination->PutLine(at, row, left, in, this);
        if (!Param("reversed"))
            destination->PutLine(at + left, row, width - left, in + 4 * left, this);
    }
};

// Produces nothing: the kind of fault a reader must not mistake for pixels.
class SkipFilter : public LoggingFilter
{
public:
    using LoggingFilter::LoggingFilter;
    void ProcessLine(int, int, int, ImageAccessor*) override {}
};

// Writes 32-bit 0xFF112233 whatever its destination's format was.
class ConstFilter : public LoggingFilter
{
public:
    using LoggingFilter::LoggingFilter;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
    {
        destination->SetPixelFormat(PixelFormat(PF_ARGB32));
        auto* out = reinterpret_cast<uint32_t*>(destination->GetWriteBuffer(x, y, width, this));
        std::fill(out, out + width, 0xFF112233u);
        destination->CommitWriteBuffer(this);
    }
};

template <typename T> GfxFilter* Make(GfxFilterHost* host, int part)
{
    return new T(host, part);
}

constexpr char kAddS[] =
    GFX_DESC_RECORD("name", "S") GFX_DESC_RECORD("params", "int add; min=-255; max=255;");
constexpr char kAddA[] =
    GFX_DESC_RECORD("name", "A") GFX_DESC_RECORD("params", "int add; min=-255; max=255;");
constexpr char kShiftB[] = GFX_DESC_RECORD("name", "B") GFX_DESC_RECORD("params", "int dx; min=-99; max=99;");
constexpr char kShiftD[] = GFX_DESC_RECORD("name", "D") GFX_DESC_RECORD("params", "int dx; min=-99; max=99;");
constexpr char kAverageC[] = GFX_DESC_RECORD("name", "C") GFX_DESC_RECORD("input_num", "2");
constexpr char kHalvesH[] =
    GFX_DESC_RECORD("name", "H") GFX_DESC_RECORD("params", "bool reversed; int offset; max=999;");
constexpr char kSkipK[] = GFX_DESC_RECORD("name", "K");
constexpr char kConstF[] = GFX_DESC_RECORD("name", "F") GFX_DESC_RECORD("input_num", "0");
constexpr char kGraphDescriptor[] = GFX_DESC_RECORD("id", "0x7100") GFX_DESC_RECORD("name", "Graph")
    GFX_DESC_RECORD("params", "int mode; max=20;");

enum GraphMode
{
    kDiamond = 0,      // S -> A, S -> B(+2), C = avg(A, B)
    kChain = 1,        // S -> A
    kNoOutput,         // nothing goes to the combined filter
    kOpenInput,        // C's second input is not connected
    kUnreached,        // B is used but nothing reads it
    kCycle,            // A and B read each other
    kMissingInput,     // reads external input 3
    kSkipping,         // A reads a sub-filter that writes nothing
    kPieces,           // A reads a sub-filter that writes each line in two pieces
    kConverting,       // D(0) reads a sub-filter that writes 32-bit pixels
    kBranches,         // B(+2) and D(-3) both read input 0, C = avg(B, D)
    kOutputReadInside, // A is the output and read by C
};

// S adds 1, A adds 10, B shifts by +2, D by -3, C averages.
class TestGraph : public CombinedGfxFilter
{
public:
    using CombinedGfxFilter::CombinedGfxFilter;

    void Init() override
    {
        S = AddSubFilter(kAddS, &Make<AddFilter>, 1);
        A = AddSubFilter(kAddA, &Make<AddFilter>, 3);
        B = AddSubFilter(kShiftB, &Make<ShiftFilter>, 5);
        C = AddSubFilter(kAverageC, &Make<AverageFilter>, 0);
        D = AddSubFilter(kShiftD, &Make<ShiftFilter>, 0);
        H = AddSubFilter(kHalvesH, &Make<HalvesFilter>, 0);
        K = AddSubFilter(kSkipK, &Make<SkipFilter>, 0);
        F = AddSubFilter(kConstF, &Make<ConstFilter>, 0);
        Set(S, "add", 1);
        Set(A, "add", 10);
        Set(B, "dx", 2);
        Set(D, "dx", -3);
    }

    void ConfigureGraph() override
    {
        ++configured;
        ClearConnections();
        const FilterParams& p = m_host->GetParams();
        switch (p.GetInt(p.FindParam("mode")))
        {
        case kDiamond:
            ConnectInput(0, S, 0);
            Connect(S, A, 0);
            Connect(S, B, 0);
            Connect(A, C, 0);
            Connect(B, C, 1);
            Connect(C, this, 0);
            break;
        case kChain:
            ConnectInput(0, S, 0);
            Connect(S, A, 0);
            Connect(A, this, 0);
            break;
        case kNoOutput:
            ConnectInput(0, S, 0);
            Connect(S, A, 0);
            break;
        case kOpenInput:
            ConnectInput(0, S, 0);
            Connect(S, C, 0);
            Connect(C, this, 0);
            break;
        case kUnreached:
            ConnectInput(0, S, 0);
            Connect(S, A, 0);
            Connect(S, B, 0);
            Connect(A, this, 0);
            break;
        case kCycle:
            Connect(B, A, 0);
            Connect(A, B, 0);
            Connect(A, C, 0);
            Connect(B, C, 1);
            Connect(C, this, 0);
            break;
        case kMissingInput:
            ConnectInput(3, S, 0);
            Connect(S, this, 0);
            break;
        case kSkipping:
            ConnectInput(0, K, 0);
            Connect(K, A, 0);
            Connect(A, this, 0);
            break;
        case kPieces:
            ConnectInput(0, H, 0);
            Connect(H, A, 0);
            Connect(A, this, 0);
            break;
        case kConverting:
            Connect(F, D, 0);
            Connect(D, this, 0);
            break;
        case kBranches:
            ConnectInput(0, B, 0);
            ConnectInput(0, D, 0);
            Connect(B, C, 0);
            Connect(D, C, 1);
            Connect(C, this, 0);
            break;
        case kOutputReadInside:
            ConnectInput(0, A, 0);
            Connect(A, C, 0);
            Connect(A, C, 1);
            Connect(A, this, 0);
            break;
        }
    }

    GfxFilter *S, *A, *B, *C, *D, *H, *K, *F;
    int configured = 0;

private:
    static void Set(GfxFilter* f, const char* name, int value)
    {
        FilterParams& p = f->GetHost()->GetParams();
        p.SetInt(p.FindParam(name), value);
    }
};

GfxFilter* CreateTestGraph(GfxFilterHost* host, int part)
{
    auto* filter = new TestGraph(host, part);
    filter->Init();
    return filter;
}

class CombinedGfxFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log = Log();
        host.inputs.push_back(&sourceAccessor);
        graph.reset(static_cast<TestGraph*>(CreateTestGraph(&host, 3)));
    }

    void SetMode(int mode) { host.GetParams().SetInt(host.GetParams().FindParam("mode"), mode); }

    // Runs the graph over rect into a fresh image of the source's size.
    std::unique_ptr<IxaImage> Run(const IntRect& rect, PixelFormat format = PixelFormat(PF_ARGB32))
    {
        auto target = std::make_unique<IxaImage>(kWidth, kHeight, format);
        std::memset(target->GetData(), 0, target->GetByteSize());
        IxaImageAccessor destination(target.get(), 1);
        graph->Setup(rect, kWidth, kHeight, format);
        graph->RunLines(&destination);
        graph->Finish();
        return target;
    }

    // The source byte b of pixel (x, y), x clamped to the image as the accessor does.
    int Src(int x, int y, int b) const
    {
        x = std::clamp(x, 0, kWidth - 1);
        return source->GetRow(y)[4 * x + b];
    }

    static constexpr int kWidth = 40;
    static constexpr int kHeight = 12;
    std::unique_ptr<IxaImage> source = amtest::MakePatternImage(kWidth, kHeight, PixelFormat(PF_ARGB32));
    IxaImageAccessor sourceAccessor{source.get(), 0};
    gfxtest::TestHost host{kGraphDescriptor};
    std::unique_ptr<TestGraph> graph;
};

TEST_F(CombinedGfxFilterTest, DiamondGraphGivesTheComputedPixels)
{
    const IntRect rect(5, 2, 30, 7);
    auto out = Run(rect);
    ASSERT_FALSE(graph->HasFailed()) << graph->GetError().c_str();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int b = 0; b < 4; ++b)
            {
                const bool inside =
                    x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
                const int a = (Src(x, y, b) + 1 + 10) & 0xFF;
                const int s = (Src(x + 2, y, b) + 1) & 0xFF;
                const int expected = inside ? (a + s) / 2 : 0;
                ASSERT_EQ(out->GetRow(y)[4 * x + b], expected) << x << "," << y << " byte " << b;
            }
    EXPECT_EQ(graph->GetOutputSubFilter(), graph->C);
    EXPECT_EQ(graph->S->GetPart(), 3); // sub-filters run for the combined filter's part
}

TEST_F(CombinedGfxFilterTest, ASharedSubFilterRunsOnceOnTheUnionOfItsReaders)
{
    const IntRect rect(5, 2, 30, 7);
    Run(rect);
    // S is read by A (rect) and by B (rect moved right by 2).
    ASSERT_EQ(g_log.setups["S"].size(), 1u);
    EXPECT_EQ(g_log.setups["S"][0], IntRect(5, 2, 32, 7));
    EXPECT_EQ(g_log.setups["B"][0], rect);
    // Set up once both readers have begun, finished once both have ended.
    EXPECT_EQ(g_log.begins, (std::vector<std::string>{"A", "S", "B", "C"}));
    EXPECT_EQ(g_log.ends, (std::vector<std::string>{"A", "S", "B", "C"}));
    // Nothing reads D, H, K or F: they never run.
    for (const char* unused : {"D", "H", "K", "F"})
        EXPECT_EQ(g_log.setups.count(unused), 0u) << unused;
}

TEST_F(CombinedGfxFilterTest, RewiringChangesTheNextRun)
{
    const IntRect rect(0, 0, kWidth, kHeight);
    SetMode(kChain);
    auto chain = Run(rect);
    for (int x = 0; x < kWidth; ++x)
        ASSERT_EQ(chain->GetRow(4)[4 * x + 1], (Src(x, 4, 1) + 11) & 0xFF) << x;
    EXPECT_EQ(g_log.setups.count("B"), 0u);
    EXPECT_EQ(g_log.setups.count("C"), 0u);

    SetMode(kDiamond);
    auto diamond = Run(rect);
    EXPECT_EQ(diamond->GetRow(4)[0], ((Src(0, 4, 0) + 11) % 256 + (Src(2, 4, 0) + 1) % 256) / 2);
    EXPECT_EQ(graph->configured, 2); // once per run
}

TEST_F(CombinedGfxFilterTest, PiecesOfALineLandWhereTheyBelong)
{
    SetMode(kPieces);
    auto out = Run(IntRect(3, 1, 25, 4));
    ASSERT_FALSE(graph->HasFailed()) << graph->GetError().c_str();
    for (int x = 3; x < 28; ++x)
        ASSERT_EQ(out->GetRow(2)[4 * x + 2], (Src(x, 2, 2) + 10) & 0xFF) << x;

    // The first piece of a line fixes where the line starts: a sub-filter
    // may write at an offset of its own ...
    FilterParams& p = graph->H->GetHost()->GetParams();
    p.SetInt(p.FindParam("offset"), 100);
    auto moved = Run(IntRect(3, 1, 25, 4));
    ASSERT_FALSE(graph->HasFailed()) << graph->GetError().c_str();
    EXPECT_TRUE(amtest::ImagesEqual(*out, *moved));

    // ... so a line written right half first misses its left half: the run
    // fails instead of passing on a gap.
    p.SetInt(p.FindParam("reversed"), 1);
    Run(IntRect(3, 1, 25, 4));
    EXPECT_TRUE(graph->HasFailed());
}

TEST_F(CombinedGfxFilterTest, AReaderGetsLinesInItsOwnPixelFormat)
{
    SetMode(kConverting);
    auto out = Run(IntRect(0, 0, 8, 2), PixelFormat(PF_ARGB64));
    ASSERT_FALSE(graph->HasFailed()) << graph->GetError().c_str();
    const auto* pixel = reinterpret_cast<const uint16_t*>(out->GetRow(1) + 8 * 3);
    // ARGB64 holds B, G, R, A words; 8-bit levels widen by 257.
    EXPECT_EQ(pixel[0], 0x3333);
    EXPECT_EQ(pixel[1], 0x2222);
    EXPECT_EQ(pixel[2], 0x1111);
    EXPECT_EQ(pixel[3], 0xFFFF);
}

TEST_F(CombinedGfxFilterTest, ASubFilterThatWritesNothingFailsTheRun)
{
    SetMode(kSkipping);
    auto out = Run(IntRect(0, 0, 10, 5));
    EXPECT_TRUE(graph->HasFailed());
    EXPECT_EQ(std::string(graph->GetError().c_str()), "A sub-filter left a line unwritten");
    EXPECT_EQ(out->GetRow(1)[0], 0); // the run stopped at its first line
}

TEST_F(CombinedGfxFilterTest, BrokenGraphsAreRefusedBeforeAnyLine)
{
    const struct
    {
        int mode;
        const char* error;
    } cases[] = {
        {kNoOutput, "The filter graph needs exactly one output"},
        {kOpenInput, "An input of a sub-filter is not connected"},
        {kUnreached, "A sub-filter of the graph is not reached from its output"},
        {kCycle, "The filter graph has a cycle"},
        {kMissingInput, "The filter graph reads an input that does not exist"},
        {kOutputReadInside, "The output of the filter graph is also read inside it"},
    };
    for (const auto& c : cases)
    {
        g_log = Log();
        SetMode(c.mode);
        auto out = Run(IntRect(0, 0, kWidth, kHeight));
        EXPECT_TRUE(graph->HasFailed()) << c.mode;
        EXPECT_EQ(std::string(graph->GetError().c_str()), c.error) << c.mode;
        EXPECT_TRUE(g_log.begins.empty()) << c.mode;
        EXPECT_EQ(out->GetRow(0)[0], 0) << c.mode;
    }
    // A good graph runs again afterwards.
    SetMode(kChain);
    Run(IntRect(0, 0, 4, 4));
    EXPECT_FALSE(graph->HasFailed());
}

TEST_F(CombinedGfxFilterTest, SourceAreaFollowsEveryBranchSeparately)
{
    IntRect rect(10, 3, 20, 5);
    SetMode(kBranches); // B reads x + 2, D reads x - 3
    graph->AdjustSourceRect(rect, 0);
    EXPECT_EQ(rect, IntRect(7, 3, 25, 5));

    IntRect chain(10, 3, 20, 5);
    SetMode(kChain);
    graph->AdjustSourceRect(chain, 0);
    EXPECT_EQ(chain, IntRect(10, 3, 20, 5));

    IntRect diamond(10, 3, 20, 5);
    SetMode(kDiamond);
    graph->AdjustSourceRect(diamond, 0);
    EXPECT_EQ(diamond, IntRect(10, 3, 22, 5));

    IntRect other(10, 3, 20, 5); // no path reaches input 1
    graph->AdjustSourceRect(other, 1);
    EXPECT_EQ(other, IntRect(10, 3, 20, 5));
}

TEST_F(CombinedGfxFilterTest, ProgressIsWeightedOverUsedSubFiltersAndNeverGoesBack)
{
    SetMode(kChain); // S (weight 1) and A (weight 3) are used; B (weight 5) is not
    graph->ConfigureGraph();
    auto* s = static_cast<SubFilterHost*>(graph->S->GetHost());
    auto* a = static_cast<SubFilterHost*>(graph->A->GetHost());
    auto* b = static_cast<SubFilterHost*>(graph->B->GetHost());
    s->SetProgress(0, 4, 0.5);
    ASSERT_EQ(host.progress.size(), 1u);
    EXPECT_DOUBLE_EQ(host.progress.back().fraction, 0.5 / 4);
    a->SetProgress(0, 7, 1.0);
    EXPECT_DOUBLE_EQ(host.progress.back().fraction, 3.5 / 4);
    EXPECT_EQ(host.progress.back().line, 7); // the output sub-filter's line
    s->SetProgress(0, 2, 0.25);              // smaller than what S reported: ignored
    EXPECT_EQ(host.progress.size(), 2u);
    EXPECT_EQ(s->GetBestFraction(), 0.5);
    EXPECT_EQ(s->GetProgressLine(), 4);
    b->SetProgress(0, 9, 1.0); // B's weight does not count
    EXPECT_DOUBLE_EQ(host.progress.back().fraction, 3.5 / 4);

    SetMode(kConverting); // F and D weigh 0: no report at all
    graph->ConfigureGraph();
    const size_t reports = host.progress.size();
    static_cast<SubFilterHost*>(graph->D->GetHost())->SetProgress(0, 1, 0.5);
    EXPECT_EQ(host.progress.size(), reports);
}

class NoThreadsHost : public gfxtest::TestHost
{
public:
    using TestHost::TestHost;
    int GetThreadCount() override { return 0; }
};

TEST(SubFilterHostTest, PassesTheParentsAnswersOnAndCountsAtLeastOneThread)
{
    NoThreadsHost top(kGraphDescriptor);
    top.SetRunId(42);
    top.SetSaveRun(true);
    std::unique_ptr<GfxFilter> graph(CreateTestGraph(&top, 1));
    GfxFilterHost* sub = static_cast<TestGraph*>(graph.get())->A->GetHost();
    EXPECT_EQ(sub->GetThreadCount(), 1);
    EXPECT_EQ(sub->GetRunId(), 42);
    EXPECT_TRUE(sub->IsSaveRun());
    EXPECT_EQ(sub->QueryAuxiliary(), nullptr);
    GfxHostConstants constants;
    sub->GetHostConstants(constants);
    EXPECT_EQ(constants.value, 31438);
    // Nothing connected yet: no accessor for any input.
    EXPECT_EQ(sub->GetInputAccessor(0), nullptr);
    EXPECT_EQ(sub->GetInput(0, 5), nullptr);
    // Abort is asked of the top host once and then remembered.
    top.abortAfter = 0;
    EXPECT_TRUE(sub->IsAborted());
    EXPECT_TRUE(sub->IsAborted());
    EXPECT_EQ(top.abortQuestions, 1);
}

} // namespace
