// Vibrance of one HSV pixel and of 16-bit lines.
#include "filters/VibranceKernel.h"

#include "tessary/PixelFormat.h"

#include <algorithm>
#include <cmath>

namespace {

// Bilinear look-up in 14-bit fixed point of one table value.
template <typename Get> int64_t Lookup(int g, int c, int c1, int64_t l, int64_t o, Get get)
{
    // Blends the two hue columns within one row. The weights add up to 16384: with o = 4096,
    // values 100 and 200 give 125.
    const auto rowValue = [&](int row) {
        return (get(VibranceCell(row, c)) * (16384 - o) + get(VibranceCell(row, c1)) * o) >> 14;
    };
    const int64_t r0 = rowValue(g);
    // A full value of 65535 makes e exactly 23, so l is 0 and no row after row 23 is read.
    if (l == 0)
        return r0;
    const int64_t r1 = rowValue(g + 1);
    return (r0 * (16384 - l) + r1 * l) >> 14;
}

} // namespace

// Raises the saturation of one pixel packed as value in bits 0-15, saturation in bits 16-31 and
// hue in bits 32-47. Only the saturation word changes. An unchanged pixel comes back bit for bit,
// which VibranceLine16 relies on to detect it.
uint64_t VibranceHSV64(uint64_t hsv, double intensity)
{
    const int64_t v = static_cast<int64_t>(hsv & 0xFFFF);
    const int64_t s = static_cast<int64_t>((hsv >> 16) & 0xFFFF);
    const int64_t h = static_cast<int64_t>((hsv >> 32) & 0xFFFF);
    if (v == 0 || s == 0 || s == 65535 || intensity <= 0)
        return hsv;

    const double e = static_cast<double>(v) * 23 / 65535;
    const double f = static_cast<double>(h) * 24 / 65536;
    const int g = std::min(static_cast<int>(e), kVibranceRows - 1);
    const int c = std::min(static_cast<int>(f), kVibranceColumns - 1);
    const int64_t l = static_cast<int64_t>((e - g) * 16384);
    const int64_t o = static_cast<int64_t>((f - c) * 16384);
    // Hue is a circle, so the last column blends into column 0.
    const int c1 = (c + 1) % kVibranceColumns;
    const int64_t t = Lookup(g, c, c1, l, o, [](const VibranceEntry& x) { return int64_t(x.pivot); });
    const int64_t u = Lookup(g, c, c1, l, o, [](const VibranceEntry& x) { return int64_t(x.strength); });
    // Keeps the logarithm below defined and non-zero: a pivot of 65536 would make it log(1) = 0, a
    // division by zero.
    if (t <= 0 || t >= 65536 || u == 0)
        return hsv;

    // The exponent maps a saturation equal to the pivot to B = 0.5, where
    // B - B^2, and so the gain, peaks.
    const double b = std::pow(static_cast<double>(s) / 65535, -std::log(2.0) / std::log(t / 65536.0));
    // At the pivot b - b^2 is 0.25, so the factor 4 makes the gain equal to strength times
    // intensity: 12952 at intensity 0.5 adds 6476.
    const int64_t delta = static_cast<int64_t>(std::floor(u * 4 * std::min(intensity, 1.0) * (b - b * b)));
    if (delta == 0)
        return hsv;
    // Capped so that the sum cannot carry into the hue word.
    const uint64_t raised = static_cast<uint64_t>(std::min<int64_t>(s + delta, 65535));
    return (hsv & ~(uint64_t(0xFFFF) << 16)) | (raised << 16);
}

void VibranceLine16(const uint16_t* src, uint16_t* destination, int count, int s, bool redFirst, bool cmyk,
                    double intensity)
{
    if (s < 3)
        return;
    // Positions of the samples that land in the red, green and blue words.
    const int ri = redFirst ? 0 : 2, bi = redFirst ? 2 : 0;
    // Inverts CMYK samples on the way in, and the same XOR restores them on the way out. Being 64
    // bits wide, it also widens each sample before the shift by 32.
    const uint64_t flip = cmyk ? 0xFFFF : 0;
    for (int i = 0; i < count; ++i)
    {
        const uint16_t* p = src + static_cast<int64_t>(i) * s;
        uint16_t* q = destination + static_cast<int64_t>(i) * s;
        const uint64_t rgb = ((p[ri] ^ flip) << 32) | ((p[1] ^ flip) << 16) | (p[bi] ^ flip);
        const uint64_t hsv = RGB64ToHSV64(rgb);
        const uint64_t out = VibranceHSV64(hsv, intensity);
        // Done before the branch, so both outcomes keep the fourth and later samples.
        for (int j = 3; j < s; ++j)
            q[j] = p[j];
        // Copying the source samples spares an unchanged pixel the rounding of a trip through HSV
        // and back.
        if (out == hsv)
        {
            if (q != p)
                std::copy(p, p + 3, q);
            continue;
        }
        const uint64_t back = HSV64ToRGB64(out);
        q[ri] = static_cast<uint16_t>(((back >> 32) & 0xFFFF) ^ flip);
        q[1] = static_cast<uint16_t>(((back >> 16) & 0xFFFF) ^ flip);
        q[bi] = static_cast<uint16_t>((back & 0xFFFF) ^ flip);
    }
}
