/*
 * Checks the arithmetic of the rectangle and point types: intersection, union, inflation and
 * conversion between integer, float and double forms. The integer intersection cases run through a
 * parameterized suite, while the other rules are checked with direct examples. The results depend
 * on a distinction between zero sizes, which mean empty, and the negative sizes of a default
 * rectangle, which do not.
 */
#include "tessary/Geometry.h"

#include <gtest/gtest.h>

#include <ostream>

TEST(GeometryTest, DefaultRectanglesAreUnsetNotEmpty)
{
    EXPECT_EQ(IntRect(), IntRect(0, 0, -1, -1));
    EXPECT_EQ(FloatRect(), FloatRect(0, 0, -1, -1));
    EXPECT_EQ(DoubleRect(), DoubleRect(0, 0, -1, -1));
}

struct IntersectCase
{
    IntRect a, b, expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the operands when a case fails.
void PrintTo(const IntersectCase& c, std::ostream* os)
{
    *os << c.a.x << "," << c.a.y << "," << c.a.width << "x" << c.a.height << "&" << c.b.x << "," << c.b.y << ","
        << c.b.width << "x" << c.b.height;
}

class IntRectIntersect : public ::testing::TestWithParam<IntersectCase> {};

// Intersection must not depend on operand order, and the compound form must agree with the binary
// one.
TEST_P(IntRectIntersect, MatchesRule)
{
    const auto& c = GetParam();
    EXPECT_EQ(c.a & c.b, c.expected);
    EXPECT_EQ(c.b & c.a, c.expected);
    IntRect r = c.a;
    r &= c.b;
    EXPECT_EQ(r, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntRectIntersect,
    ::testing::Values(IntersectCase{{0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 0, 0}}, // touching
                      IntersectCase{{0, 0, 10, 10}, {0, 10, 5, 5}, {0, 0, 0, 0}},
                      IntersectCase{{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
                      IntersectCase{{-5, -5, 10, 10}, {0, 0, 2, 3}, {0, 0, 2, 3}},
                      IntersectCase{{0, 0, 10, 10}, {20, 20, 5, 5}, {0, 0, 0, 0}},
                      // edges near INT32_MAX must not wrap into a false overlap
                      IntersectCase{{2147483600, 0, 100, 10}, {0, 0, 10, 10}, {0, 0, 0, 0}}));

TEST(GeometryTest, FloatIntersectionFollowsTheSameRule)
{
    FloatRect a(0.f, 0.f, 1.5f, 1.5f);
    // The spans 0 to 1.5 and 0.5 to 2.5 share 0.5 to 1.5, hence size 1. These values are exact in
    // binary, so exact comparison works.
    a &= FloatRect(0.5f, 0.5f, 2.f, 2.f);
    EXPECT_EQ(a, FloatRect(0.5f, 0.5f, 1.f, 1.f));
    FloatRect b(0.f, 0.f, 1.f, 1.f);
    b &= FloatRect(1.f, 0.f, 1.f, 1.f);
    EXPECT_EQ(b, FloatRect(0, 0, 0, 0));
}

TEST(GeometryTest, UnionTreatsZeroSizesAsEmptyButNotNegative)
{
    // Size -1 is not treated as empty, so the origin takes part: the left edge is min(0, 5) = 0
    // and the right edge max(-1, 7) = 7.
    IntRect unset;
    unset |= IntRect(5, 5, 2, 2);
    EXPECT_EQ(unset, IntRect(0, 0, 7, 7));

    // One zero dimension is enough to make a rectangle empty, whatever the other is.
    IntRect empty(3, 3, 0, 4);
    empty |= IntRect(5, 5, 2, 2);
    EXPECT_EQ(empty, IntRect(5, 5, 2, 2));

    IntRect keep(1, 1, 2, 2);
    keep |= IntRect(9, 9, 5, 0);
    EXPECT_EQ(keep, IntRect(1, 1, 2, 2));

    // Horizontally the edges are min(1, -3) = -3 and max(3, -2) = 3, width 6. Vertically they are
    // 1 and max(3, 9) = 9, height 8.
    IntRect box(1, 1, 2, 2);
    box |= IntRect(-3, 4, 1, 5);
    EXPECT_EQ(box, IntRect(-3, 1, 6, 8));
}

TEST(GeometryTest, InflateMovesEachEdge)
{
    IntRect r(10, 10, 5, 5);
    // The arguments are left, top, right, bottom: the width becomes 5 + 1 + 3 = 9 and the height 5
    // + 2 + 4 = 11.
    r.Inflate(1, 2, 3, 4);
    EXPECT_EQ(r, IntRect(9, 8, 9, 11));
}

TEST(GeometryTest, ConversionsRoundAsSpecified)
{
    // Rectangles round outward to cover the source: 0.5 to 1.5 becomes 0 to 2, and -0.5 to 1.5
    // becomes -1 to 2. Points truncate toward zero instead, as does their division.
    EXPECT_EQ(IntRect(DoubleRect(0.5, 0.5, 1.0, 1.0)), IntRect(0, 0, 2, 2));
    EXPECT_EQ(IntRect(DoubleRect(-0.5, 1.0, 2.0, 1.0)), IntRect(-1, 1, 3, 1));
    EXPECT_EQ(IntPoint(FloatPoint(-1.7f, 2.7f)), IntPoint(-1, 2));
    EXPECT_EQ(IntPoint(7, -7) / 2, IntPoint(3, -3));
    EXPECT_TRUE(IntPoint(1, 2) != IntPoint(1, 3));
    EXPECT_EQ(FloatPoint(DoublePoint(0.1, 0.2)), FloatPoint(0.1f, 0.2f));
    EXPECT_EQ(FloatPoint(3.f, 4.f) - FloatPoint(1.f, 1.f), FloatPoint(2.f, 3.f));
    EXPECT_EQ(FloatPoint(3.f, 4.f) * 0.5, FloatPoint(1.5f, 2.f));
    EXPECT_EQ(DoubleRect(FloatRect(FloatRect(DoubleRect(1.25, 2.5, 3.75, 4.0)))), DoubleRect(1.25, 2.5, 3.75, 4.0));
}
