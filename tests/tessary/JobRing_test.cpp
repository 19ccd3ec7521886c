/*
 * Checks JobRing as a bounded first-in, first-out queue of ServiceJob pointers. Fake supplies the
 * pointers, Offset turns a ring so that later pushes wrap past its end, and Drain empties it so
 * the order can be compared. The parameterised suite runs MoveFrom over chosen start slots and
 * fill levels.
 */
#include "tessary/JobRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Distinct fake job pointers; rings only store and compare them.
ServiceJob* Fake(uintptr_t i)
{
    // Adding 1 keeps Fake(0) at 16 instead of null, which Pop returns for an empty ring.
    return reinterpret_cast<ServiceJob*>((i + 1) * 16);
}

std::vector<ServiceJob*> Drain(JobRing& ring)
{
    std::vector<ServiceJob*> out;
    while (ServiceJob* j = ring.Pop())
        out.push_back(j);
    return out;
}

// Advances both indices by shift, so the next write lands in that slot.
void Offset(JobRing& ring, uint32_t shift)
{
    for (uint32_t i = 0; i < shift; ++i)
    {
        // A failed ASSERT returns only from this helper; the calling test carries on.
        ASSERT_TRUE(ring.Push(Fake(999)));
        ASSERT_EQ(ring.Pop(), Fake(999));
    }
}

} // namespace

TEST(JobRingTest, PushPopKeepsOrderAcrossWrap)
{
    JobRing ring(4);
    Offset(ring, 3);
    for (uintptr_t i = 0; i < 4; ++i)
        EXPECT_TRUE(ring.Push(Fake(i)));
    EXPECT_TRUE(ring.IsFull());
    EXPECT_FALSE(ring.Push(Fake(7)));
    EXPECT_EQ(ring.Peek(1), Fake(1));
    EXPECT_EQ(ring.Peek(4), nullptr);
    EXPECT_EQ(Drain(ring), (std::vector<ServiceJob*>{Fake(0), Fake(1), Fake(2), Fake(3)}));
    EXPECT_EQ(ring.Pop(), nullptr);
}

TEST(JobRingTest, ZeroCapacityRingHoldsNothing)
{
    JobRing ring(0);
    EXPECT_FALSE(ring.Push(Fake(0)));
    EXPECT_EQ(ring.Pop(), nullptr);
    JobRing other(3);
    other.Push(Fake(1));
    EXPECT_EQ(JobRing::MoveFrom(other, ring, true), 0u);
    EXPECT_EQ(other.Count(), 1u);
}

// expectedMoved is the smaller of sourceCount and the target's free room: a target of 6 that holds
// 3 takes 3 of 7 jobs.
struct MoveCase
{
    uint32_t sourceCapacity, sourceShift, sourceCount;
    uint32_t targetCapacity, targetShift, targetCount;
    uint32_t expectedMoved;
};

class JobRingMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(JobRingMove, MovesInOrderAndAdvancesBothRings)
{
    const MoveCase c = GetParam();
    JobRing source(c.sourceCapacity), target(c.targetCapacity);
    Offset(source, c.sourceShift);
    Offset(target, c.targetShift);
    std::vector<ServiceJob*> expected;
    // Numbering from 100 keeps the target's own jobs distinct from the source's; they must come
    // out ahead of the moved ones.
    for (uintptr_t i = 0; i < c.targetCount; ++i)
    {
        target.Push(Fake(100 + i));
        expected.push_back(Fake(100 + i));
    }
    for (uintptr_t i = 0; i < c.sourceCount; ++i)
        source.Push(Fake(i));
    for (uintptr_t i = 0; i < c.expectedMoved; ++i)
        expected.push_back(Fake(i));

    EXPECT_EQ(JobRing::MoveFrom(source, target, true), c.expectedMoved);
    EXPECT_EQ(source.Count(), c.sourceCount - c.expectedMoved);
    EXPECT_EQ(Drain(target), expected);
    // Jobs that did not fit must still be in the source, in order.
    for (uintptr_t i = c.expectedMoved; i < c.sourceCount; ++i)
        EXPECT_EQ(source.Pop(), Fake(i));
}

// Where both wrap, the source starts at slot 6 and the target at slot 3: 2 jobs reach the source's
// end, 3 more reach the target's end, and 1 is left.
INSTANTIATE_TEST_SUITE_P(Cases, JobRingMove,
                         ::testing::Values(MoveCase{8, 0, 5, 8, 0, 0, 5},   // one block
                                           MoveCase{8, 6, 5, 8, 0, 0, 5},   // source wraps
                                           MoveCase{8, 0, 5, 8, 5, 0, 5},   // target wraps
                                           MoveCase{8, 6, 6, 8, 3, 0, 6},   // both wrap: three blocks
                                           MoveCase{8, 5, 7, 6, 2, 3, 3},   // target fills first
                                           MoveCase{5, 4, 0, 5, 0, 0, 0})); // nothing to move

TEST(JobRingTest, MoveWithoutConsumeLeavesSource)
{
    JobRing source(4), target(4);
    source.Push(Fake(0));
    source.Push(Fake(1));
    EXPECT_EQ(JobRing::MoveFrom(source, target, false), 2u);
    EXPECT_EQ(source.Count(), 2u);
    EXPECT_EQ(Drain(target), Drain(source));
}
