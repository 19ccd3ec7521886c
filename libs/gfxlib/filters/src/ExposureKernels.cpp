// Brightness extraction and brightness overlay lines.
#include "filters/ExposureKernels.h"

#include "BlendChannel.h"

#include <algorithm>

namespace {

// Writes the rounded mean of the first c samples of a pixel into all s samples, including those
// past the colour channels. Clamping c to at least 1 keeps the divisor from being zero. The
// rounding doubles both sides to stay in integers: a sum of 5 over 2 samples gives (10 + 2) / 4 =
// 3.
template <typename T> void Brightness(int s, int c, const T* src, T* destination, int count)
{
    if (s < 1)
        return;
    c = std::clamp(c, 1, s);
    for (int i = 0; i < count; ++i)
    {
        const T* p = src + int64_t(i) * s;
        int64_t sum = 0;
        for (int j = 0; j < c; ++j)
            sum += p[j];
        // floor(sum / c + 0.5) in integers
        const T value = static_cast<T>((2 * sum + c) / (2 * c));
        std::fill_n(destination + int64_t(i) * s, s, value);
    }
}

// Blends the first c background samples with the first sample of the overlay pixel, and copies the
// rest from the background. One overlay sample is enough when the row comes from Brightness, which
// makes all samples of a pixel equal. Here c may be 0, and the pixel then passes through
// unchanged.
template <typename D, typename T>
void Overlay(int s, int c, const T* background, const T* overlay, T* destination, int count)
{
    if (s < 1)
        return;
    c = std::clamp(c, 0, s);
    for (int i = 0; i < count; ++i)
    {
        const int64_t p = int64_t(i) * s;
        const int64_t b = overlay[p];
        for (int j = 0; j < c; ++j)
            destination[p + j] = static_cast<T>(blend::Channel<kBlendOverlay, D>(background[p + j], b));
        for (int j = c; j < s; ++j)
            destination[p + j] = background[p + j];
    }
}

} // namespace

void ExtractBrightnessLine8(int s, int c, const uint8_t* src, uint8_t* destination, int count)
{
    Brightness(s, c, src, destination, count);
}

void ExtractBrightnessLine16(int s, int c, const uint16_t* src, uint16_t* destination, int count)
{
    Brightness(s, c, src, destination, count);
}

void BrightnessOverlayLine8(int s, int c, const uint8_t* background, const uint8_t* overlay,
                            uint8_t* destination, int count)
{
    Overlay<blend::Depth8>(s, c, background, overlay, destination, count);
}

void BrightnessOverlayLine16(int s, int c, const uint16_t* background, const uint16_t* overlay,
                             uint16_t* destination, int count)
{
    Overlay<blend::Depth16>(s, c, background, overlay, destination, count);
}
