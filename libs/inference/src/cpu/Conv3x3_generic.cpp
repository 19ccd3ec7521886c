// Any processor: the same blocking over plain arrays of 8 floats, for the
// compiler's own vectorisation.
#include "Conv3x3Kernel.h"

#include <algorithm>

namespace inference::cpu
{

namespace
{

// Mirrors the vector types of the other kernels with fixed loops over 8 floats, so the same block
// template runs without special instructions. Values pass through as small structs, and the group
// size is exported for the packing as with the other engines.
struct VGeneric
{
    struct T
    {
        float v[8];
    };
    static constexpr int kLanes = 8;
    static T Load(const float* p)
    {
        T r;
        std::copy(p, p + kLanes, r.v);
        return r;
    }
    static void Store(float* p, const T& v) { std::copy(v.v, v.v + kLanes, p); }
    static void StoreN(float* p, const T& v, int n) { std::copy(v.v, v.v + n, p); }
    static T Set1(float x)
    {
        T r;
        std::fill(r.v, r.v + kLanes, x);
        return r;
    }
    static T Zero() { return Set1(0.f); }
    // c is taken by value and serves as the accumulator. The product may be rounded before the
    // addition, so the last bits can differ from the fused vector kernels.
    static T Fma(const T& a, const T& b, T c)
    {
        for (int i = 0; i < kLanes; ++i)
            c.v[i] += a.v[i] * b.v[i];
        return c;
    }
    static T Max(T a, const T& b)
    {
        for (int i = 0; i < kLanes; ++i)
            a.v[i] = std::max(a.v[i], b.v[i]);
        return a;
    }
    static T Min(T a, const T& b)
    {
        for (int i = 0; i < kLanes; ++i)
            a.v[i] = std::min(a.v[i], b.v[i]);
        return a;
    }
    static T Leaky(T x, const T& slope)
    {
        // Zero and NaN fail the comparison and keep their value, as in the vector versions.
        for (int i = 0; i < kLanes; ++i)
            x.v[i] = x.v[i] < 0.f ? x.v[i] * slope.v[i] : x.v[i];
        return x;
    }
};

constexpr int kGroup = 4;

} // namespace

const int kConv3x3GroupGeneric = kGroup;

void Conv3x3RowGeneric(const Conv3x3Args& args, int y)
{
    // Blocks are 2 vectors wide here, 16 pixels by 4 outputs.
    Conv3x3RowOf<VGeneric, kGroup, 2>(args, y);
}

} // namespace inference::cpu
