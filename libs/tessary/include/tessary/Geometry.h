// Small value records for positions, sizes and rectangles. A default
// rectangle is "unset" (width and height -1), which is not the same as empty.
#pragma once

#include <cstdint>

struct FloatPoint;
struct DoublePoint;
struct FloatRect;
struct DoubleRect;

struct IntPoint
{
    int32_t x = 0, y = 0;

    constexpr IntPoint() = default;
    constexpr IntPoint(int32_t px, int32_t py) : x(px), y(py) {}
    explicit IntPoint(const FloatPoint& p); // truncates toward zero

    constexpr IntPoint operator/(int divisor) const { return {x / divisor, y / divisor}; }
    constexpr bool operator==(const IntPoint&) const = default;
};

struct DoublePoint
{
    double x = 0, y = 0;

    constexpr DoublePoint() = default;
    constexpr DoublePoint(double px, double py) : x(px), y(py) {}
    constexpr bool operator==(const DoublePoint&) const = default;
};

struct FloatPoint
{
    float x = 0, y = 0;

    constexpr FloatPoint() = default;
    constexpr FloatPoint(float px, float py) : x(px), y(py) {}
    constexpr FloatPoint(double px, double py) : x(static_cast<float>(px)), y(static_cast<float>(py)) {}
    constexpr explicit FloatPoint(const DoublePoint& p) : FloatPoint(p.x, p.y) {}

    constexpr FloatPoint operator-(const FloatPoint& o) const { return {x - o.x, y - o.y}; }
    // The factor is narrowed first so results match float arithmetic throughout.
    constexpr FloatPoint operator*(double factor) const
    {
        const float f = static_cast<float>(factor);
        return {x * f, y * f};
    }
    constexpr bool operator==(const FloatPoint&) const = default;
};

struct DoubleRect
{
    double x = 0, y = 0, width = -1, height = -1;

    constexpr DoubleRect() = default;
    constexpr DoubleRect(double px, double py, double w, double h) : x(px), y(py), width(w), height(h) {}
    explicit DoubleRect(const FloatRect& r);
    constexpr bool operator==(const DoubleRect&) const = default;
};

struct IntRect
{
    int32_t x = 0, y = 0, width = -1, height = -1;

    constexpr IntRect() = default;
    constexpr IntRect(int32_t px, int32_t py, int32_t w, int32_t h) : x(px), y(py), width(w), height(h) {}
    // Smallest integer rectangle that encloses r.
    explicit IntRect(const DoubleRect& r);

    constexpr bool operator==(const IntRect&) const = default;

    // Intersection; rectangles that only touch do not overlap and give (0,0,0,0).
    IntRect& operator&=(const IntRect& o);
    IntRect operator&(const IntRect& o) const
    {
        IntRect r = *this;
        return r &= o;
    }
    // Bounding box; a zero width or height counts as empty, negative sizes do not.
    IntRect& operator|=(const IntRect& o);

    void Inflate(int32_t left, int32_t top, int32_t right, int32_t bottom);

    constexpr int64_t Right() const { return int64_t(x) + width; }
    constexpr int64_t Bottom() const { return int64_t(y) + height; }
};

struct FloatRect
{
    float x = 0, y = 0, width = -1, height = -1;

    constexpr FloatRect() = default;
    constexpr FloatRect(float px, float py, float w, float h) : x(px), y(py), width(w), height(h) {}
    explicit FloatRect(const DoubleRect& r);

    constexpr bool operator==(const FloatRect&) const = default;
    FloatRect& operator&=(const FloatRect& o);
};
