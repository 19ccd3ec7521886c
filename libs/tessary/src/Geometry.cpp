/*
 * Converts points and rectangles between integer, float and double forms, and intersects, unites
 * and grows rectangles in place. A rectangle is a corner plus a size, so each combining step works
 * out far edges, compares those, and turns the result back into a size. Both intersection
 * operators go through one template, while the union handles empty operands itself.
 */
#include "tessary/Geometry.h"

#include <algorithm>
#include <cmath>

IntPoint::IntPoint(const FloatPoint& p) : x(static_cast<int32_t>(p.x)), y(static_cast<int32_t>(p.y)) {}

DoubleRect::DoubleRect(const FloatRect& r) : x(r.x), y(r.y), width(r.width), height(r.height) {}

FloatRect::FloatRect(const DoubleRect& r)
    : x(static_cast<float>(r.x)), y(static_cast<float>(r.y)), width(static_cast<float>(r.width)),
      height(static_cast<float>(r.height))
{
}

IntRect::IntRect(const DoubleRect& r)
{
    // Rounds outward so that the result covers the whole source: x 1.5 with width 2 spans 1.5 to
    // 3.5 and becomes x 1, width 3.
    const double left = std::floor(r.x), top = std::floor(r.y);
    x = static_cast<int32_t>(left);
    y = static_cast<int32_t>(top);
    width = static_cast<int32_t>(std::ceil(r.x + r.width) - left);
    height = static_cast<int32_t>(std::ceil(r.y + r.height) - top);
}

namespace {

// Shared by the int and float rectangles: edges are compared in a type wide
// enough that x + width cannot overflow.
template <typename Rect, typename Wide>
void Intersect(Rect& a, const Rect& b)
{
    const Wide aRight = Wide(a.x) + a.width, aBottom = Wide(a.y) + a.height;
    const Wide bRight = Wide(b.x) + b.width, bBottom = Wide(b.y) + b.height;
    // The comparisons are strict, so rectangles that merely share an edge do not intersect and the
    // result is all zeros, position included.
    if (Wide(a.x) < bRight && Wide(b.x) < aRight && Wide(a.y) < bBottom && Wide(b.y) < aBottom)
    {
        const auto nx = std::max(a.x, b.x), ny = std::max(a.y, b.y);
        a.width = static_cast<decltype(a.width)>(std::min(aRight, bRight) - nx);
        a.height = static_cast<decltype(a.height)>(std::min(aBottom, bBottom) - ny);
        a.x = nx;
        a.y = ny;
    }
    else
        a = Rect(0, 0, 0, 0);
}

} // namespace

IntRect& IntRect::operator&=(const IntRect& o)
{
    Intersect<IntRect, int64_t>(*this, o);
    return *this;
}

FloatRect& FloatRect::operator&=(const FloatRect& o)
{
    Intersect<FloatRect, float>(*this, o);
    return *this;
}

IntRect& IntRect::operator|=(const IntRect& o)
{
    const bool thisEmpty = width == 0 || height == 0;
    const bool otherEmpty = o.width == 0 || o.height == 0;
    // An empty operand adds nothing, not even its position; if both are empty, this one stays as
    // it is.
    if (otherEmpty)
        return *this;
    if (thisEmpty)
    {
        *this = o;
        return *this;
    }
    const int64_t right = std::max(Right(), o.Right()), bottom = std::max(Bottom(), o.Bottom());
    x = std::min(x, o.x);
    y = std::min(y, o.y);
    width = static_cast<int32_t>(right - x);
    height = static_cast<int32_t>(bottom - y);
    return *this;
}

// Positive amounts move each side outward: (10, 10, 5, 5) inflated by 1, 2, 3, 4 becomes (9, 8, 9,
// 11).
void IntRect::Inflate(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    x -= left;
    y -= top;
    width += left + right;
    height += top + bottom;
}
