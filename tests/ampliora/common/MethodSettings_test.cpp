/*
 * Pins down the rules for a method's values: when two sets are equal, which values enter the hash,
 * what an index out of range does, which setters notify, and when a switch counts as on. The plain
 * tests build an amMethodSettings by hand from a single value made by One. Hashing needs the
 * descriptors of a registered method, so that test works on clones of a registered prototype.
 */
#include "TestMethod.h"

#include "common/MethodHash.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const FilterSettingInfo kNumber = {1, "Radius", kSettingNumber, 0, 10, 0, L"ra", L"radius"};
const FilterSettingInfo kSwitch = {1, "Unsharp masking", kSettingSwitch, -1, 1, 0, L"nousm", L"x"};
const FilterSettingInfo kLabel = {1, "Heading", kSettingLabel, -1, 1, 0, L"", L""};

SettingValues One(const FilterSettingInfo& info, int enabled, float value)
{
    SettingValues v;
    v.push_back(std::make_unique<amMethodSettingValue>(&info, enabled, value));
    return v;
}

// Counts the change notifications, which are otherwise invisible from outside.
class CountingValue : public amMethodSettingValue
{
public:
    using amMethodSettingValue::amMethodSettingValue;
    void OnChanged(int, float) override { ++changes; }
    int changes = 0;
};

} // namespace

TEST(MethodSettingsTest, EqualsTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const FilterSettingInfo* info;
        int enabledA;
        float valueA;
        int enabledB;
        float valueB;
        bool equal;
    };
    // The enabled states must match first. After that a number compares its value only while
    // enabled, so 1 and 9 are equal when both are disabled, and switches and labels ignore the
    // value altogether.
    const Case cases[] = {
        {&kNumber, 0, 1, 0, 9, true},      // both disabled: numbers do not matter
        {&kNumber, 1, 2.5f, 1, 2.5f, true},
        {&kNumber, 1, 2.5f, 1, 2.25f, false},
        {&kNumber, 1, 2.5f, 0, 2.5f, false},
        {&kNumber, 1, nan, 1, nan, false}, // NaN equals nothing
        {&kNumber, 2, 1, 2, 1, true},      // a mixed state compares like any other
        {&kSwitch, 1, 0, 1, 1, true},      // switches compare their enabled states only
        {&kSwitch, 1, 1, 2, 1, false},
        {&kLabel, 1, 0, 1, 5, true},
    };
    for (const Case& c : cases)
    {
        amMethodSettings a;
        a.values = One(*c.info, c.enabledA, c.valueA);
        EXPECT_EQ(a.Equals(One(*c.info, c.enabledB, c.valueB)), c.equal)
            << c.info->name << " " << c.enabledA << "/" << c.valueA << " vs " << c.enabledB << "/" << c.valueB;
    }
    amMethodSettings a;
    a.values = One(kNumber, 1, 1);
    EXPECT_FALSE(a.Equals({})) << "counts differ";
}

using MethodSettingsModelTest = MethodModelTest;

TEST_F(MethodSettingsModelTest, HashCoversExactlyTheValuesEnabledAsOne)
{
    TestMethod* method = RegisterTestMethod();
    // Working on two clones leaves the prototype untouched for the hand-made hash further down.
    std::unique_ptr<Filter> a(method->CloneWithSettings()), b(method->CloneWithSettings());
    EXPECT_EQ(a->GetHash(), b->GetHash());
    // a value whose enabled state is not exactly 1 takes no part
    a->values[1]->SetEnabled(0);
    b->values[1]->SetEnabled(0);
    // The numbers now differ, but as the value is disabled in both, the hashes must not.
    b->SetValue(1, 4.0f);
    EXPECT_EQ(a->GetHash(), b->GetHash());
    a->values[1]->SetEnabled(2);
    a->SetValue(1, 3.0f);
    EXPECT_EQ(a->GetHash(), b->GetHash()) << "the mixed state 2 is not hashed";
    // Index 2 is still enabled as 1, so this change has to reach the hash.
    b->SetValue(2, 9.0f);
    EXPECT_NE(a->GetHash(), b->GetHash());

    // the mixing order: HashMixData of each float value in descriptor order
    uint32_t h = 0;
    for (size_t i = 0; i < method->GetCount(); ++i)
        if (method->IsEnabled(i) == 1)
        {
            const float v = method->GetValue(i);
            // Each result is the seed of the next step, so the order of the values matters; 4 is
            // the size of the float.
            h = HashMixData(h, &v, 4);
        }
    EXPECT_EQ(method->GetHash(), h);

    amMethodSettings unregistered;
    // The value is enabled as 1 and would count if the set belonged to a registered method.
    unregistered.values = One(kNumber, 1, 1);
    EXPECT_EQ(unregistered.GetHash(), 0u) << "no descriptors, nothing hashed";
}

TEST(MethodSettingsTest, IndexesOutOfRangeAreIgnored)
{
    amMethodSettings s;
    s.values = One(kNumber, 1, 3);
    EXPECT_EQ(s.GetValue(1), 0.0f);
    EXPECT_EQ(s.IsEnabled(1), 0);
    EXPECT_FALSE(s.IsSwitchOn(1));
    s.SetValue(1, 5);
    s.SetEnabled(1, 0);
    s.SetValueFrom(1, *s.values[0]);
    EXPECT_EQ(s.GetCount(), 1u);
    EXPECT_EQ(s.GetValue(0), 3.0f);
}

TEST(MethodSettingsTest, ChangeNotificationOnlyThroughSet)
{
    amMethodSettings s;
    // The settings own the value from the next line on; the raw pointer is kept to read the
    // counter.
    auto* value = new CountingValue(&kSwitch, 1, 1);
    s.values.emplace_back(value);
    s.SetValue(0, 0.0f); // stores only
    EXPECT_EQ(value->changes, 0);
    s.SetEnabled(0, 0);
    EXPECT_EQ(value->changes, 1);
    EXPECT_EQ(value->GetValue(), 0.0f) << "SetEnabled keeps the value";
    const amMethodSettingValue other(&kSwitch, 1, 1);
    // This copies into the value already there. Replacing the object would leave the test's
    // pointer dangling.
    s.SetValueFrom(0, other);
    EXPECT_EQ(value->changes, 2);
    // The number was copied along with the state: it had been set to 0, which alone would keep the
    // switch off.
    EXPECT_TRUE(s.IsSwitchOn(0));
    // Setting the state on the value itself does not notify; going through the settings does.
    value->SetEnabled(5);
    EXPECT_EQ(value->changes, 2);
}

TEST(MethodSettingsTest, SwitchIsOnWhenEnabledAndTruncatesToOne)
{
    struct Case
    {
        int enabled;
        float value;
        bool on;
    };
    // The number is cut to an integer and must then be exactly 1: 1.9 gives 1 and is on, 0.99
    // gives 0 and 2 stays 2, both off. Any non-zero enabled state will do, as the row with 2
    // shows.
    const Case cases[] = {{1, 1, true}, {2, 1.9f, true}, {0, 1, false}, {1, 0.99f, false}, {1, 2, false}, {1, -1, false}};
    for (const Case& c : cases)
    {
        amMethodSettings s;
        s.values = One(kSwitch, c.enabled, c.value);
        EXPECT_EQ(s.IsSwitchOn(0), c.on) << c.enabled << " " << c.value;
    }
}
