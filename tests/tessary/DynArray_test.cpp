/*
 * Pins down how DynArray sizes its storage, appends, resizes, copies, moves and refuses impossible
 * sizes, with each test starting from a fresh array and checking count, capacity and contents.
 */
#include "tessary/DynArray.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

TEST(DynArrayTest, ReserveTakesTheFirstPowerOfTwoFrom64)
{
    struct Case
    {
        uint64_t n, capacity;
    };
    // Below 64 the capacity jumps to 64, then doubles until it fits: 65 gives 128 and 1025 gives
    // 2048. Zero reserves nothing.
    for (const Case c : {Case{0, 0}, Case{1, 64}, Case{64, 64}, Case{65, 128}, Case{200, 256}, Case{1025, 2048}})
    {
        DynArray<double> a;
        a.Reserve(c.n);
        EXPECT_EQ(a.Capacity(), c.capacity) << c.n;
        EXPECT_EQ(a.Count(), 0u);
    }
}

TEST(DynArrayTest, AppendingKeepsOneSpareElement)
{
    DynArray<int32_t> a;
    // Add returns the index of the new element. The 63rd append still fits because 63 elements
    // plus the spare make 64.
    for (int32_t i = 0; i < 63; ++i)
        EXPECT_EQ(a.Add(i * 3), static_cast<uint64_t>(i));
    EXPECT_EQ(a.Capacity(), 64u);
    a.Push(189); // the 64th append reserves 65
    EXPECT_EQ(a.Capacity(), 128u);
    ASSERT_EQ(a.Count(), 64u);
    for (uint64_t i = 0; i < 64; ++i)
        EXPECT_EQ(a[i], static_cast<int32_t>(i * 3));
}

TEST(DynArrayTest, AppendingAnOwnElementSurvivesGrowth)
{
    DynArray<int64_t> a;
    // Stopping at 63 elements makes the next append the one that reallocates.
    for (int64_t i = 0; i < 63; ++i)
        a.Add(i + 1000);
    a.Add(a[0]); // a[0] lives in the array that this append replaces
    EXPECT_EQ(a[63], 1000);
}

TEST(DynArrayTest, SetCountZeroesNewElements)
{
    DynArray<double> a;
    a.Add(1.5);
    a.SetCount(100);
    EXPECT_EQ(a.Capacity(), 128u);
    ASSERT_EQ(a.Count(), 100u);
    EXPECT_EQ(a[0], 1.5);
    for (uint64_t i = 1; i < 100; ++i)
        EXPECT_EQ(a[i], 0.0);
    // Shrinking lowers the count but keeps the storage.
    a.SetCount(1);
    EXPECT_EQ(a.Count(), 1u);
    EXPECT_EQ(a.Capacity(), 128u);
}

TEST(DynArrayTest, FreeCopyAndMove)
{
    DynArray<void*> a;
    int x = 0;
    a.Add(&x);
    a.Add(nullptr);
    DynArray<void*> b(a);
    EXPECT_EQ(b.Count(), 2u);
    EXPECT_EQ(b[0], &x);
    EXPECT_EQ(b.Capacity(), 64u);
    DynArray<void*> c(std::move(a));
    EXPECT_EQ(a.Count(), 0u); // NOLINT(bugprone-use-after-move): moved-from arrays are empty
    EXPECT_EQ(c[0], &x);
    c = b;
    EXPECT_EQ(c.Count(), 2u);
    c.Free();
    EXPECT_EQ(c.Count(), 0u);
    EXPECT_EQ(c.Capacity(), 0u);
    EXPECT_EQ(c.Data(), nullptr);
    // b still holds its own elements after c, assigned from it, was freed. One of the two is null,
    // so the sum is 1.
    int sum = 0;
    for (void* p : b)
        sum += p ? 1 : 0;
    EXPECT_EQ(sum, 1);
}

TEST(DynArrayTest, ImpossibleSizesAreRefused)
{
    DynArray<double> a;
    EXPECT_THROW(a.Reserve(UINT64_MAX), std::length_error);
    // 2^62 doubles would need 2^65 bytes, more than 64 bits can count. The refusal must leave the
    // array unallocated.
    EXPECT_THROW(a.SetCount(uint64_t(1) << 62), std::length_error);
    EXPECT_EQ(a.Capacity(), 0u);
}
