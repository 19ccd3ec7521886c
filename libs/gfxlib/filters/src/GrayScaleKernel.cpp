// Grey-scale line kernels for 8-bit, 16-bit and float samples.
#include "filters/GrayScaleKernel.h"

#include <algorithm>
#include <type_traits>

namespace {

// Sum type wide enough for any pixel: 16 samples of 16 bits fit an int64
// with room to spare; floats sum in double.
template <typename T> using SumOf = std::conditional_t<std::is_floating_point_v<T>, double, int64_t>;

template <typename T> T GrayOf(int type, int s, const T* p)
{
    switch (type)
    {
    case kGrayMin: return *std::min_element(p, p + s);
    case kGrayMax: return *std::max_element(p, p + s);
    case kGrayB:
    case kGrayG:
    case kGrayR:
    case kGrayA: return p[std::min(type - kGrayB, s - 1)];
    default:
    {
        SumOf<T> sum = 0;
        for (int j = 0; j < s; ++j)
            sum += p[j];
        return static_cast<T>(sum / s);
    }
    }
}

template <typename T> void GrayLine(int type, int s, const T* src, T* destination, int count)
{
    if (s < 1)
        return;
    for (int i = 0; i < count; ++i)
    {
        const T g = GrayOf(type, s, src + static_cast<int64_t>(i) * s);
        std::fill_n(destination + static_cast<int64_t>(i) * s, s, g);
    }
}

} // namespace

void GrayScaleLine8(int type, int s, const uint8_t* src, uint8_t* destination, int count)
{
    GrayLine(type, s, src, destination, count);
}

void GrayScaleLine16(int type, int s, const uint16_t* src, uint16_t* destination, int count)
{
    GrayLine(type, s, src, destination, count);
}

void GrayScaleLineFloat(int type, int s, const float* src, float* destination, int count)
{
    GrayLine(type, s, src, destination, count);
}
