// The dither step against its definition, pixel by pixel: long rows across
// the blocks it works in and the wrap of the noise table, 8- and 16-bit
// samples, padded pixels, and a target that is the source.
#include "filters/DitherNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

template <typename T>
std::vector<T> Expected(const std::vector<T>& in, int64_t count, int samples, int stride, int scale, int seed,
                        int maxValue)
{
    const int32_t* table = GetDitherTable();
    std::vector<T> out = in;
    for (int64_t i = 0; i < count; ++i)
    {
        const int32_t noise = (scale * table[(seed + i + 1) & (kDitherTableSize - 1)]) >> 16;
        for (int k = 0; k < samples; ++k)
            out[size_t(i * stride + k)] =
                T(std::clamp<int32_t>(in[size_t(i * stride + k)] + noise, 0, maxValue));
    }
    return out;
}

} // namespace

TEST(DitherNoise, EveryPixelGetsTheNoiseOfItsPosition)
{
    const struct
    {
        int64_t count;
        int samples, stride, scale, seed;
    } rows[] = {
        {1000, 3, 3, 16384, 32700},
        {257, 4, 4, 65536, 0},
        {5, 1, 1, 65536, -3},
        {300, 3, 4, 40000, 11},
    };
    for (const auto& r : rows)
    {
        std::vector<uint16_t> in16(size_t(r.count * r.stride));
        std::vector<uint8_t> in8(in16.size());
        for (size_t i = 0; i < in16.size(); ++i)
        {
            in16[i] = uint16_t(i * 2654435761u >> 16);
            in8[i] = uint8_t(in16[i] >> 8);
        }
        auto out16 = in16;
        auto out8 = in8;
        AddDitherNoise(r.count, 16, r.samples, r.stride * 2, in16.data(), out16.data(), r.scale, r.seed);
        AddDitherNoise(r.count, 8, r.samples, r.stride, in8.data(), out8.data(), r.scale, r.seed);
        EXPECT_EQ(out16, Expected(in16, r.count, r.samples, r.stride, r.scale, r.seed, 65535)) << r.count;
        EXPECT_EQ(out8, Expected(in8, r.count, r.samples, r.stride, r.scale, r.seed, 255)) << r.count;
        // in place
        AddDitherNoise(r.count, 16, r.samples, r.stride * 2, in16.data(), in16.data(), r.scale, r.seed);
        EXPECT_EQ(in16, out16) << r.count;
    }
}
