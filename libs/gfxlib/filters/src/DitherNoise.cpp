// The dither table and the dither step.
#include "filters/DitherNoise.h"

#include "tessary/RandomGen.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Adds repeatable noise to rows of 8-bit or 16-bit samples, using one offset for all samples of a
// pixel. The noise comes from a table that is filled once from a fixed seed and then shared by all
// calls. AddDitherNoise picks the sample type, and AddNoise runs a chunked loop for tightly packed
// pixels or a slower loop per pixel for other layouts.
const int32_t* GetDitherTable()
{
    static const std::vector<int32_t> table = []
    {
        std::vector<int32_t> t(kDitherTableSize);
        RandomGen random(2060344349);
        for (int32_t& v : t)
            v = random.NextBetween(-4000, 4001);
        return t;
    }();
    return table.data();
}

namespace
{

// Pixels at a time: their noise first, spread to every sample, then one
// plain loop over the samples (which the compiler vectorises).
constexpr int64_t kChunk = 256;

template <class T>
void AddNoise(int64_t count, int samples, int bytesPerPixel, const uint8_t* src, uint8_t* dst, int scale,
              int seed, int32_t maxValue)
{
    const int32_t* table = GetDitherTable();
    // Pixels with bytes beyond their samples take the slow loop, which leaves those bytes of dst
    // untouched. So do pixels of more than 16 samples, which would overrun the noise buffer below.
    if (bytesPerPixel != samples * int(sizeof(T)) || samples > 16)
    {
        for (int64_t i = 0; i < count; ++i)
        {
            // The mask wraps the index only as long as kDitherTableSize is a power of two. The
            // shift divides by 65536: scale 4096 with entry 4000 gives an offset of 250.
            const int32_t noise = (scale * table[(seed + i + 1) & (kDitherTableSize - 1)]) >> 16;
            const T* in = reinterpret_cast<const T*>(src + i * bytesPerPixel);
            T* out = reinterpret_cast<T*>(dst + i * bytesPerPixel);
            for (int k = 0; k < samples; ++k)
                out[k] = static_cast<T>(std::clamp<int32_t>(int32_t(in[k]) + noise, 0, maxValue));
        }
        return;
    }
    int32_t noise[kChunk * 16];
    for (int64_t start = 0; start < count; start += kChunk)
    {
        const int64_t pixels = std::min(kChunk, count - start);
        for (int64_t i = 0; i < pixels; ++i)
        {
            // Adding start makes a pixel use the same table entry as in the loop above, so the
            // noise runs on across chunk borders.
            const int32_t n = (scale * table[(seed + start + i + 1) & (kDitherTableSize - 1)]) >> 16;
            for (int k = 0; k < samples; ++k)
                noise[i * samples + k] = n;
        }
        const T* in = reinterpret_cast<const T*>(src) + start * samples;
        T* out = reinterpret_cast<T*>(dst) + start * samples;
        const int64_t n = pixels * samples;
        for (int64_t p = 0; p < n; ++p)
            out[p] = static_cast<T>(std::clamp<int32_t>(int32_t(in[p]) + noise[p], 0, maxValue));
    }
}

} // namespace

// Depths other than 8 and 16 bits get no noise. Their row is copied as it is, or left alone when
// source and target are the same buffer.
void AddDitherNoise(int64_t count, int bitsPerSample, int samplesPerPixel, int bytesPerPixel,
                    const void* source, void* target, int scale, int seed)
{
    const auto* src = static_cast<const uint8_t*>(source);
    auto* dst = static_cast<uint8_t*>(target);
    if (bitsPerSample == 8)
        AddNoise<uint8_t>(count, samplesPerPixel, bytesPerPixel, src, dst, scale, seed, 255);
    else if (bitsPerSample == 16)
        AddNoise<uint16_t>(count, samplesPerPixel, bytesPerPixel, src, dst, scale, seed, 65535);
    else if (src != dst)
        std::memmove(dst, src, size_t(count) * bytesPerPixel);
}
