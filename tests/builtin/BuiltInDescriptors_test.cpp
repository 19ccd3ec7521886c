// Every built-in descriptor, parsed through the registry, against the texts
// the kinds are specified with (byte for byte: several become cache tags).
#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilterInfo.h"
#include "gfxlib/GfxFilterRegistry.h"
#include "interpolation/NeuralEnlarge.h"

#include "BuiltInKinds.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Eight parameters, the source rectangle in doubles and the destination in integers. The text ends
// with a semicolon so that further parameters can be appended directly. It must stay above the
// table, whose rows are built from it when the program starts: within one source file such objects
// are initialized in order.
const std::string kScalerRect =
    "double sourceX; min=0; max=-1; double sourceY; min=0; max=-1; double sourceWidth; min=0; max=-1; double "
    "sourceHeight; min=0; max=-1; int destX; min=0; max=-1; int destY; min=0; max=-1; int destWidth; min=0; "
    "max=-1; int destHeight; min=0; max=-1;";

// One row holds what the registry should report for one kind. The parameter count is written by
// hand and not derived from the text, so the parser is checked against an independent number.
struct KindCase
{
    // The position in the registry, by which the kind is looked up; the id is a separate number
    // and does not follow the order.
    int index;
    uint32_t id;
    const char* name;
    int inputs;
    uint8_t flags;
    std::string params;
    int paramCount;
};

// The counts include the shared rectangles: row 1 has 8 + 5 = 13 parameters, row 4 has 8 + 13 = 21
// and row 9 has 8 + 10 = 18. Row 0 spells its rectangles out, because its destination is in
// doubles. Uneven spacing, as in "pct    Enhance detail", belongs to the expected text, so tidying
// it up makes the comparison fail.
const KindCase kKinds[] = {
    {0, 0xD008, "Nearest neighbour scaling", 1, kGfxFlagOverPartition,
     "bool BeFunky; def=false;bool ShowThreads; def=false;double sourceX; min=0; max=-1;double sourceY; "
     "min=0; "
     "max=-1;double sourceWidth; min=0; max=-1;double sourceHeight; min=0; max=-1;double destX; min=0; "
     "max=-1;double destY; min=0; max=-1;double destWidth; min=0; max=-1;double destHeight; min=0; "
     "max=-1;int "
     "slow; min=0; max=10; def=0;bool RandomDelays; def=false;",
     12},
    {1, 0xA011, "KRIbbon XL scaling with enhanced detail.", 1, 0,
     kScalerRect + "double sharpness; min=0; max=1.5;double edgeBoost; min=0; max=1;double detailBoost; "
                   "min=0; max=1;bool "
                   "skinFilter; def=true;int Enhance Detail; def=0; min=0;max=100;",
     13},
    {2, 0xA007, "Adaptive Scaling", 1, 0,
     "opt Type; items=CPU Only|CPU+GPU; def=0;int OptimalParallelism; def=1024; min=0; max=1073741824;int "
     "MinimalParallelism; def=16; min=0; max=1073741824;int ChunkSize; def=512; min=0; max=1073741824;" +
         kScalerRect,
     12},
    {3, 0xA001, "DownSampler", 1, 0, kScalerRect, 8},
    {4, 0xA002, "K-Ribbon Max", 1, 0,
     kScalerRect +
         "double Reduce Artifacts; max=100; def=25;double Sharpness; max=100; def=100;double Intensity; "
         "max=5; "
         "def=0;double Radius; max=10; def=0;pct    Enhance detail; def=0;double Film Grain; def=0; "
         "max=100;double Crispness; max=100; def=0;pct Vibrance; def=0;pct Brighten Shadows; def=0;pct Fix "
         "Overexposure; def=0;bool Preview Caching; def=false;text CacheTag; def=t;opt Type; items=CPU "
         "Only|CPU + "
         "GPU; def=0;",
     21},
    {5, 0xA003, "Film Grain", 1, 0,
     "int Xoffset; min=0; max=-1; def=0;int Yoffset; min=0; max=-1; def=0;double Film Grain; def=25; "
     "max=100;",
     3},
    {6, 0xA004, "Dummy", 1, 0,
     "int Xoffset; min=-2147483647; max=2147483647; def=0;int Yoffset; min=-2147483647; max=2147483647; "
     "def=0;",
     2},
    {7, 0xA00A, "Reduce Jpeg Artifacts", 1, 0, "double Amount; max=100; def=30;", 1},
    {8, 0xD023, "Tile Cache", 1, 0,
     "int SizePow2; min=2;max=14;def=6;int MaxTiles; min=0;max=1000000;def=0;text CacheName; "
     "def=TileCache;text "
     "CacheTag; def=t;bool Prefill; def=false;",
     5},
    {9, 0xA012, "K-Ribbon Max AI", 1, 0,
     kScalerRect +
         "int model;min=0;max=10;def=0;pct Brighten Shadows; def=0;pct Fix Overexposure; def=0;double Film "
         "Grain; "
         "def=0; max=100;double Crispness; max=100; def=0;double Intensity; max=5; def=0;double Radius; "
         "max=10; "
         "def=0;pct    Enhance detail; def=0;double Sharpness; max=100; def=100;pct Vibrance; def=0;",
     18},
};

void ExpectParamsReadable(const std::string& text, int count, const char* what)
{
    const FilterParams params(text.c_str());
    // The count comes first because the loop below uses it as its limit. A failed ASSERT leaves
    // just this helper, so the caller goes on with the next kind.
    ASSERT_EQ(params.GetCount(), count) << what;
    for (int i = 0; i < count; ++i)
    {
        // An unknown type would mean that the parser did not understand the type word of this
        // entry, even though it counted the entry.
        EXPECT_NE(params.GetType(i), kParamUnknown) << what << " parameter " << i;
        EXPECT_FALSE(params.GetName(i).IsEmpty()) << what << " parameter " << i;
    }
}

// Every test gets its own Init and a matching Exit. TearDown runs even when an ASSERT ends the
// test early, so the shared table of kinds is released in that case too.
class BuiltInDescriptors : public ::testing::Test
{
protected:
    void SetUp() override { registry.Init(); }
    void TearDown() override { registry.Exit(); }
    GfxFilterRegistry registry;
};

TEST_F(BuiltInDescriptors, RegistryOrderAndTexts)
{
    // The loop walks the expected rows and not the registry, so a kind registered beyond the known
    // number would be noticed only here.
    ASSERT_EQ(registry.GetCount(), kGfxBuiltInCount);
    for (const KindCase& k : kKinds)
    {
        const GfxFilterInfo* info = registry.GetFilterInfo(k.index);
        ASSERT_NE(info, nullptr) << k.index;
        EXPECT_EQ(info->id, k.id) << k.index;
        // Turned into std::string so that the characters are compared and not the addresses.
        EXPECT_EQ(std::string(info->name.c_str()), k.name) << k.index;
        EXPECT_EQ(info->GetInputCount(), k.inputs) << k.index;
        EXPECT_EQ(std::string(info->inputNames[0].c_str()), "Input 1") << k.index;
        EXPECT_EQ(info->flags, k.flags) << k.index;
        EXPECT_EQ(std::string(info->params.c_str()), k.params) << k.index;
        // Reads the expected text, which is the registry's own text as long as the comparison
        // above holds.
        ExpectParamsReadable(k.params, k.paramCount, k.name);
    }
}

TEST_F(BuiltInDescriptors, ParameterNamesThatOtherPartsLookUp)
{
    // The type matters as much as the name: "Enhance Detail" is an integer in kind 1 while
    // "Enhance detail" is a percentage in kind 4, and destX is a double in kind 0 where kind 2 has
    // destHeight as an integer.
    const struct
    {
        int index;
        const char* name;
        FilterParamType type;
    } lookups[] = {
        {1, "Enhance Detail", kParamInt},   {2, "Type", kParamOpt},
        {2, "destHeight", kParamInt},       {4, "Enhance detail", kParamPct},
        {4, "CacheTag", kParamText},        {4, "Type", kParamOpt},
        {5, "Film Grain", kParamDouble},    {8, "CacheName", kParamText},
        {8, "Prefill", kParamBool},         {9, "model", kParamInt},
        {9, "Fix Overexposure", kParamPct}, {0, "destX", kParamDouble},
    };
    for (const auto& l : lookups)
    {
        const FilterParams params(registry.GetFilterInfo(l.index)->params.c_str());
        const int at = params.FindParam(l.name);
        // A name that is not found gives a negative position, which must not reach GetType.
        ASSERT_GE(at, 0) << l.name;
        EXPECT_EQ(params.GetType(at), l.type) << l.name;
    }
}

TEST(BuiltInDescriptorsExtra, NeuralEnlargeServiceHasTheScalerRectanglesOnly)
{
    // Parsed straight from its descriptor without a registry, hence no fixture. It shares the name
    // "Adaptive Scaling" with kind 2 but has another id, so the name alone does not tell the two
    // apart.
    const GfxFilterInfo info(kNeuralEnlargeServiceDescriptor);
    EXPECT_EQ(info.id, 0xA010u);
    EXPECT_EQ(std::string(info.name.c_str()), "Adaptive Scaling");
    EXPECT_EQ(std::string(info.params.c_str()), kScalerRect);
}

} // namespace
