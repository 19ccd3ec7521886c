/*
 * Exercises the registry of resize methods: order and indexes, the choice of a default method,
 * creating and cloning instances, lookup by key, and what Resize hands on to Run. Registered
 * objects are prototypes. CreateResizeMethod gives a new instance the values of the default
 * preset, whereas CloneWithSettings copies the current values of the prototype. The registry
 * outlives a single call, so a test that builds several registries in a row clears it between
 * them.
 */
#include "TestMethod.h"

#include <vector>

namespace {

struct Entry
{
    const char* id;
    bool available;
};

// Registers one prototype per entry (without configuration).
void RegisterAll(const std::vector<Entry>& entries)
{
    for (const Entry& e : entries)
    {
        uint32_t id = 0;
        ASSERT_TRUE(MethodIdFromText(e.id, id));
        RegisterResizeMethod(new TestMethod(id, e.available), nullptr);
    }
}

} // namespace

using MethodRegistryTest = MethodModelTest;

TEST_F(MethodRegistryTest, DefaultMethodFollowsThePreferenceList)
{
    struct Case
    {
        std::vector<Entry> registry;
        int64_t expected;
    };
    // The expected number is a position in the registry, not in the preference list. Index 0 is
    // also the answer when nothing preferred is available, as in the first and last rows.
    const Case cases[] = {
        {{{"lanc", true}, {"bicu", true}, {"nn  ", true}}, 0}, // only kernel methods
        {{{"lanc", true}, {"krbn", true}, {"krxl", true}}, 2}, // krxl before krbn, wherever it stands
        {{{"krxl", true}, {"lanc", true}, {"krbn", true}}, 0},
        {{{"extr", false}, {"krmx", true}, {"lanc", true}}, 1}, // an unavailable AI method is passed over
        {{{"extr", true}, {"krmx", true}}, 0},
        {{{"krbn", true}, {"lanc", true}, {"krbn", true}}, 2}, // the later of two equal ids
        {{{"krx2", true}, {"extr", true}}, 0},                 // krx2 heads the list
        {{{"krxl", false}, {"krbn", false}}, 0},
    };
    for (const Case& c : cases)
    {
        RegisterAll(c.registry);
        EXPECT_EQ(GetDefaultResizeMethodIndex(), c.expected) << c.registry.size() << " methods, first "
                                                             << c.registry[0].id;
        // Without this the next row's methods would be added behind these and its expected index
        // would be wrong.
        ClearResizeMethods();
    }
}

TEST_F(MethodRegistryTest, RegistrationOrderIndexesAndTables)
{
    TestMethod* a = RegisterTestMethod(MakeMethodId("aaaa"), "a");
    TestMethod* b = RegisterTestMethod(MakeMethodId("bbbb"), "b");
    // The same object again must not take a third index, as the count of 2 confirms.
    RegisterResizeMethod(a, nullptr); // a second registration changes nothing
    ASSERT_EQ(GetResizeMethodCount(), 2);
    EXPECT_EQ(GetResizeMethod(0), a);
    EXPECT_EQ(GetResizeMethod(1), b);
    EXPECT_EQ(GetResizeMethod(2), nullptr);
    EXPECT_EQ(GetResizeMethod(-1), nullptr);
    EXPECT_EQ(a->registryIndex, 0);
    EXPECT_EQ(b->registryIndex, 1);
    EXPECT_EQ(GetSettingDescriptors(1).size(), 5u);
    EXPECT_TRUE(GetSettingDescriptors(2).empty());
    // the prototype carries its default preset's values
    ASSERT_EQ(b->GetCount(), 5u);
    // Nothing was set by hand: registration itself filled in the values.
    EXPECT_TRUE(b->IsSwitchOn(0));
    EXPECT_FLOAT_EQ(b->GetValue(2), 2.5f);
}

TEST_F(MethodRegistryTest, CreateResizeMethodCarriesTheDefaultPresetNotThePrototypesValues)
{
    RegisterResizeMethod(new TestMethod(MakeMethodId("lanc")), nullptr);
    TestMethod* xl = RegisterTestMethod(MakeMethodId("krxl"), "xl");
    // The prototype is moved away from its preset so that the new instance shows which of the two
    // it was filled from.
    xl->SetValue(1, 4.0f);
    xl->SetEnabled(0, 0);
    // An index of -1 asks for the default method, here "krxl" at index 1, which is preferred to
    // "lanc" at 0.
    Filter* method = CreateResizeMethod(-1);
    ASSERT_NE(method, nullptr);
    EXPECT_NE(method, xl);
    EXPECT_EQ(method->GetId(), MakeMethodId("krxl"));
    EXPECT_EQ(method->registryIndex, 1);
    EXPECT_FLOAT_EQ(method->GetValue(1), 1.0f);
    EXPECT_TRUE(method->IsSwitchOn(0));
    // The pointer is taken by reference and set to null, so the caller is not left with a dangling
    // one.
    DeleteResizeMethod(method);
    EXPECT_EQ(method, nullptr);
    DeleteResizeMethod(method); // null is allowed
    EXPECT_EQ(CreateResizeMethod(5), nullptr);
}

TEST_F(MethodRegistryTest, CloneWithSettingsCopiesValuesAndIndex)
{
    TestMethod* proto = RegisterTestMethod();
    proto->SetValue(2, 7.5f);
    std::unique_ptr<Filter> copy(proto->CloneWithSettings());
    EXPECT_EQ(copy->registryIndex, proto->registryIndex);
    EXPECT_TRUE(copy->Equals(proto->values));
    EXPECT_FLOAT_EQ(copy->GetValue(2), 7.5f);
    copy->SetValue(2, 1.0f);
    EXPECT_FLOAT_EQ(proto->GetValue(2), 7.5f) << "the copy owns its values";
    // Plain Clone keeps the registry index but carries no values, so its count is 0.
    std::unique_ptr<Filter> bare(proto->Clone());
    EXPECT_EQ(bare->GetCount(), 0u);
    EXPECT_EQ(bare->registryIndex, proto->registryIndex);
}

TEST_F(MethodRegistryTest, KeysCompareIgnoringCase)
{
    TestMethod* method = RegisterTestMethod();
    EXPECT_TRUE(method->GetSwitchByKey("NOUSM"));
    EXPECT_FLOAT_EQ(method->GetValueByKey("Ra"), 2.5f);
    EXPECT_FALSE(method->GetSwitchByKey("missing"));
    // An unknown key reads as off or 0, which a caller cannot tell from a stored 0.
    EXPECT_EQ(method->GetValueByKey("missing"), 0.0f);
    method->SetEnabled(0, 0);
    EXPECT_FALSE(method->GetSwitchByKey("nousm"));
    // The text names a switch when it is off: disabling index 0 is what brings "-nousm" in. The
    // numbers follow in index order.
    EXPECT_EQ(method->GetCommandLineText(), "-m testmethod -s \"-nousm -in 1 -ra 2.5 -aa 1\"");
}

TEST_F(MethodRegistryTest, BaseAnswersOfTheVirtualOperations)
{
    TestMethod* method = RegisterTestMethod(MakeMethodId("abcd"));
    // The qualified call reaches the base implementation even if TestMethod overrides it.
    EXPECT_TRUE(method->Filter::IsAvailable());
    EXPECT_EQ(method->GetSettingsGroupId(), MakeMethodId("abcd"));
    EXPECT_TRUE(method->GetRequirementMessage().empty());
    EXPECT_EQ(method->GetLinesDone(), method->GetProgress());
}

// The resize entry asks the job whether to use the preview cache and for its key.
TEST_F(MethodRegistryTest, ResizeTakesCacheUseAndKeyFromTheJob)
{
    // Stands in for a real method: Run does no resizing and just notes what Resize passed to it.
    class RecordingMethod : public TestMethod
    {
    public:
        bool Run(ImageAccessor*, const FloatRect&, ImageAccessor*, const IntRect&, amResizeJob* job, bool use,
                 uint32_t key) override
        {
            seenJob = job;
            seenUse = use;
            seenKey = key;
            return true;
        }
        amResizeJob* seenJob = nullptr;
        bool seenUse = false;
        // Starts at 1 so that a key of 0 seen later must have come from Run.
        uint32_t seenKey = 1;
    };
    class Job : public amResizeJob
    {
    public:
        bool IsAborted() override { return false; }
        bool UsesPreviewCache() override { return preview; }
        uint32_t GetPreviewCacheKey(const FloatRect& s, const IntRect& d) override
        {
            // Combines both widths, so the key proves that both rectangles arrived in the right
            // places: 12 * 1000 + 34 = 12034.
            return uint32_t(s.width) * 1000 + uint32_t(d.width);
        }
        bool preview = true;
    };
    RecordingMethod method;
    Job job;
    EXPECT_TRUE(method.Resize(nullptr, FloatRect(0, 0, 12, 9), nullptr, IntRect(0, 0, 34, 20), &job));
    EXPECT_EQ(method.seenJob, &job);
    EXPECT_TRUE(method.seenUse);
    EXPECT_EQ(method.seenKey, 12034u);
    // With the cache off the key must be 0, although this job would still answer 12034 if asked.
    job.preview = false;
    method.Resize(nullptr, FloatRect(0, 0, 12, 9), nullptr, IntRect(0, 0, 34, 20), &job);
    EXPECT_FALSE(method.seenUse);
    EXPECT_EQ(method.seenKey, 0u);
    // A resize without a job is allowed and simply does not use the cache.
    method.Resize(nullptr, FloatRect(0, 0, 12, 9), nullptr, IntRect(0, 0, 34, 20), nullptr);
    EXPECT_FALSE(method.seenUse);
}
