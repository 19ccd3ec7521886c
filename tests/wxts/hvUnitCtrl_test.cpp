/*
 * Exercises the unit drop-down hvUnitCtrl inside a frame supplied by the test fixture. The
 * parameterised test builds the control once per table row and compares its entries, the unit
 * behind each position and the unit it starts with. The other tests drive SetUnit and read the
 * outcome back through GetUnit, because a true result alone does not tell which unit ended up
 * selected. They also check that setting a unit from code raises no choice event.
 */
#include "support/GuiTestEnv.h"

#include "wxts/Units.h"
#include "wxts/hvUnitCtrl.h"

#include <vector>

namespace
{

struct ListCase
{
    int kind;
    bool percent;
    std::vector<int> units; // the unit of each entry, in order
    int initial;
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << "kind " << c.kind << (c.percent ? " with percent" : "");
}

class UnitCtrlLists : public amtest::GuiTest, public ::testing::WithParamInterface<ListCase>
{
};

class UnitCtrlTest : public amtest::GuiTest
{
};

} // namespace

TEST_P(UnitCtrlLists, ListsTheUnitsOfItsKind)
{
    const ListCase& c = GetParam();
    hvUnitCtrl ctrl(frame, c.kind, c.percent);
    EXPECT_EQ(ctrl.GetName(), "choice");
    EXPECT_EQ(ctrl.GetUnitKind(), c.kind);
    ASSERT_EQ(ctrl.GetCount(), c.units.size());
    for (size_t i = 0; i < c.units.size(); ++i)
    {
        EXPECT_EQ(ctrl.GetString(static_cast<unsigned>(i)), MakeUnitName(c.units[i], false)) << i;
        // Selecting by position must give the unit at that position, which is not its number: kind
        // 3 with percent has unit 2 at position 0 and unit 1 at position 1.
        ctrl.SetSelection(static_cast<int>(i));
        EXPECT_EQ(ctrl.GetUnit(), c.units[i]) << i;
    }
    // The loop left the first control on its last entry, so the initial unit needs an untouched
    // one.
    hvUnitCtrl fresh(frame, c.kind, c.percent);
    EXPECT_EQ(fresh.GetUnit(), c.initial);
}

// Turning percent off removes one entry and keeps the initial unit: kind 0 shrinks from {0, 1} to
// {1} and still starts at 1.
INSTANTIATE_TEST_SUITE_P(Kinds, UnitCtrlLists,
                         ::testing::Values(ListCase{0, true, {0, 1}, 1}, ListCase{0, false, {1}, 1},
                                           ListCase{1, true, {2, 3, 4, 5, 6, 7}, 3},
                                           ListCase{1, false, {3, 4, 5, 6, 7}, 3},
                                           ListCase{2, true, {8, 9, 10}, 8}, ListCase{2, false, {8, 9}, 8},
                                           ListCase{3, true, {2, 1, 3, 4, 5, 6, 7}, 3},
                                           ListCase{3, false, {1, 3, 4, 5, 6, 7}, 3}));

TEST_F(UnitCtrlTest, SetUnitSelectsClearsOrFallsBack)
{
    hvUnitCtrl print(frame, kPrintUnitKind, false);
    EXPECT_TRUE(print.SetUnit(kUnitMillimetre));
    EXPECT_EQ(print.GetUnit(), kUnitMillimetre);
    EXPECT_TRUE(print.SetUnit(kUnitNone));
    EXPECT_EQ(print.GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(print.GetUnit(), kUnitNone);
    EXPECT_TRUE(print.SetUnit(kUnitDpi)) << "outside the kind: the kind's default";
    EXPECT_EQ(print.GetUnit(), kUnitInch);
    // A unit other than the default is chosen first, so that a refused call falling back to
    // kUnitInch would be noticed.
    print.SetUnit(kUnitPoint);
    EXPECT_FALSE(print.SetUnit(kUnitPrintPercent)) << "a percent the control does not list";
    EXPECT_EQ(print.GetUnit(), kUnitPoint);

    hvUnitCtrl any(frame, kSizeUnitKind, true);
    EXPECT_TRUE(any.SetUnit(kUnitPixelPercent));
    EXPECT_EQ(any.GetUnit(), kUnitPrintPercent) << "the kind-3 control's one percent entry";
    // Here true comes back although the percent entry stays selected, unlike the print control's
    // fallback to its default.
    EXPECT_TRUE(any.SetUnit(kUnitDpcm));
    EXPECT_EQ(any.GetUnit(), kUnitPrintPercent);
}

TEST_F(UnitCtrlTest, SetUnitSendsNoChangeEvent)
{
    hvUnitCtrl ctrl(frame, kDensityUnitKind, true);
    int events = 0;
    ctrl.Bind(wxEVT_CHOICE, [&](wxCommandEvent&) { ++events; });
    ctrl.SetUnit(kUnitDpcm);
    ctrl.SetUnit(kUnitDpcm);
    ctrl.SetUnit(kUnitNone);
    // Delivers queued events before counting, so a change event posted for later would be caught
    // too.
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(events, 0);
    EXPECT_EQ(ctrl.GetUnit(), kUnitNone);
}
