// GfxFilterRegistry: reference counting, lookups by index, and the kinds that
// are registered ahead of their engines.
#include "gfxlib/GfxFilterRegistry.h"

#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"
#include "gfxlib/GfxFilterInfo.h"

#include "tessary/IxaThread.h"

#include "TestHost.h"

#include "BuiltInKinds.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using gfxtest::TestHost;

// Ordered by registry index: the entry at position i is the id expected of kind i, so a new
// built-in kind needs its id at the matching place.
const uint32_t kBuiltInIds[] = {0xD008, 0xA011, 0xA007, 0xA001, 0xA002,
                                0xA003, 0xA004, 0xA00A, 0xD023, 0xA012};

TEST(GfxFilterRegistry, TwoInitsAndOneExitKeepTheKinds)
{
    // Two objects, but one table behind them: what one registers the other sees, and a shared
    // count of Init calls decides how long the kinds stay. Before the first Init the table is
    // empty.
    GfxFilterRegistry job1, job2;
    EXPECT_EQ(job1.GetCount(), 0);
    job1.Init();
    job2.Init();
    ASSERT_EQ(job1.GetCount(), kGfxBuiltInCount);
    // Kept across the first Exit. The pointer stays good because job2 still holds the table, and
    // finding the same address again shows that the entries were not rebuilt.
    const GfxFilterInfo* info = job1.GetFilterInfo(kGfxKRibbonMax);
    job1.Exit();
    EXPECT_EQ(job2.GetCount(), kGfxBuiltInCount);
    EXPECT_EQ(job2.GetFilterInfo(kGfxKRibbonMax), info); // not registered a second time
    for (int i = 0; i < kGfxBuiltInCount; ++i)
        EXPECT_EQ(job2.GetFilterInfo(i)->id, kBuiltInIds[i]) << i;
    job2.Exit();
    EXPECT_EQ(job2.GetCount(), 0);
    EXPECT_EQ(job2.GetFilterInfo(0), nullptr);
    // The count has to stop at zero. Had it dropped to -1, the Init on the next line would only
    // bring it back to 0 and the kinds would be missing.
    job2.Exit(); // one Exit too many changes nothing
    job1.Init();
    EXPECT_EQ(job1.GetCount(), kGfxBuiltInCount);
    job1.Exit();
    EXPECT_EQ(job1.GetCount(), 0);
}

TEST(GfxFilterRegistry, IndicesOutsideTheRegistry)
{
    GfxFilterRegistry registry;
    registry.Init();
    TestHost host;
    // The number of kinds is the first index past the end, and -1 lies just before the start; both
    // are answered with null.
    EXPECT_EQ(registry.CreateFilter(&host, kGfxBuiltInCount, -1), nullptr);
    EXPECT_EQ(registry.CreateFilter(&host, -1, -1), nullptr);
    EXPECT_EQ(registry.GetFilterInfo(kGfxBuiltInCount), nullptr);
    EXPECT_EQ(registry.GetDescriptor(-1), nullptr);

    // This host starts with three inputs and one parameter, so it is visible that an index outside
    // the registry replaces them with a plain setup of one input and no parameters, and does not
    // leave the old ones.
    TestHost other(GFX_DESC_RECORD("input_num", "3") GFX_DESC_RECORD("params", "int a;"));
    registry.SetupHost(&other, kGfxBuiltInCount);
    ASSERT_NE(other.GetInfo(), nullptr);
    ASSERT_EQ(other.GetInfo()->GetInputCount(), 1);
    EXPECT_EQ(std::string(other.GetInfo()->inputNames[0].c_str()), "Input 1");
    EXPECT_EQ(other.GetParams().GetCount(), 0);
    registry.DeleteFilter(nullptr);
    registry.Exit();
}

TEST(GfxFilterRegistry, SetupHostGivesTheKindsDescriptorAndDefaults)
{
    GfxFilterRegistry registry;
    registry.Init();
    TestHost host;
    registry.SetupHost(&host, kGfxFilmGrain);
    EXPECT_EQ(host.GetInfo()->id, 0xA003u);
    // Looked up in lower case although the descriptor says "Film Grain", so the search ignores
    // case. The 25 below is the def value of that parameter.
    const int grain = host.GetParams().FindParam("film grain");
    ASSERT_GE(grain, 0);
    EXPECT_DOUBLE_EQ(host.GetParams().GetDouble(grain), 25.0);
    // Compares addresses: repeated calls return the same text and not a new copy.
    EXPECT_EQ(registry.GetDescriptor(kGfxFilmGrain), registry.GetDescriptor(kGfxFilmGrain));
    registry.Exit();
}

// Every built-in kind can be created on its host, for its part.
TEST(GfxFilterRegistry, EveryBuiltInKindIsCreatedOnItsHost)
{
    GfxFilterRegistry registry;
    registry.Init();
    for (int index = 0; index < kGfxBuiltInCount; ++index)
    {
        TestHost host;
        registry.SetupHost(&host, index);
        // Declared after the host, so the filter is destroyed first and its pointer to the host
        // stays valid for its whole life.
        std::unique_ptr<GfxFilter> filter(registry.CreateFilter(&host, index, -1));
        ASSERT_NE(filter, nullptr) << index;
        EXPECT_EQ(filter->GetHost(), &host);
        EXPECT_EQ(filter->GetPart(), -1);
    }
    registry.Exit();
}

// A kind registered after the built-ins gets the next index and goes with them.
TEST(GfxFilterRegistry, RegisteredKindsAppendAndGoWithTheLastExit)
{
    // Static because the registry keeps the pointer itself, as the address comparison below shows;
    // the text has to last as long as the registration.
    static const char kDescriptor[] = GFX_DESC_RECORD("id", "0x77") GFX_DESC_RECORD("name", "Parsed");
    GfxFilterRegistry registry;
    registry.Init();
    // Comes after Init so that the built-in kinds already have their indices. The name given here,
    // "Shown", wins over the "Parsed" of the descriptor.
    GfxFilterRegistry::Register([](GfxFilterHost* host, int part) -> GfxFilter*
                                { return new GfxFilter(host, part); },
                                kDescriptor, "Shown");
    ASSERT_EQ(registry.GetCount(), kGfxBuiltInCount + 1);
    EXPECT_EQ(registry.GetFilterInfo(kGfxBuiltInCount)->id, 0x77u);
    EXPECT_EQ(std::string(registry.GetFilterInfo(kGfxBuiltInCount)->name.c_str()), "Shown");
    EXPECT_EQ(registry.GetDescriptor(kGfxBuiltInCount), kDescriptor);
    TestHost host;
    GfxFilter* filter = registry.CreateFilter(&host, kGfxBuiltInCount, 3);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetPart(), 3);
    registry.DeleteFilter(filter);
    // The last Exit drops the added kind together with the built-in ones, so the tests that follow
    // find the usual number.
    registry.Exit();
    EXPECT_EQ(registry.GetCount(), 0);
}

// Jobs may come and go on several threads at once.
class RegistryUser : public IxaThread
{
public:
    RegistryUser() : IxaThread("RegistryUser") {}
    void Run() override
    {
        for (int i = 0; i < 200; ++i)
        {
            // A new object in each round makes the shared count rise and fall constantly, at times
            // to zero, so registering and clearing overlap with the other threads.
            GfxFilterRegistry registry;
            registry.Init();
            // The count is tested first; if it is wrong, the lookup, which could return null, is
            // not evaluated.
            if (registry.GetCount() != kGfxBuiltInCount ||
                registry.GetFilterInfo(kGfxCacheFilter)->id != 0xD023)
                ++errors;
            registry.Exit();
        }
    }
    // A plain int is enough: its own thread writes it, and the test reads it after waiting for
    // that thread to end.
    int errors = 0;
};

TEST(GfxFilterRegistry, InitAndExitFromSeveralThreads)
{
    std::vector<std::unique_ptr<RegistryUser>> users;
    for (int i = 0; i < 4; ++i)
    {
        users.push_back(std::make_unique<RegistryUser>());
        ASSERT_EQ(users.back()->Start(3), 0);
    }
    for (auto& user : users)
    {
        EXPECT_TRUE(user->WaitForEnd(10000));
        EXPECT_EQ(user->errors, 0);
    }
    // With each Init matched by an Exit the table must be empty again, which even a new registry
    // object without an Init can see.
    EXPECT_EQ(GfxFilterRegistry().GetCount(), 0);
}

} // namespace
