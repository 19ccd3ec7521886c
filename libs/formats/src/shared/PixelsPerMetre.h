// Densities in pixels per metre (PNG pHYs, BMP headers) against dots per inch.
#pragma once

#include <cmath>
#include <cstdint>

// round(ppm x 2.54 / 100): whole dots per inch, as the readers take them.
inline double PixelsPerMetreToDpi(double pixelsPerMetre)
{
    return std::floor(pixelsPerMetre * 2.54 / 100.0 + 0.5);
}

// round(dpi x 100 / 2.54), kept within 0 .. 2^31 - 1 (both formats' limit).
inline uint32_t DpiToPixelsPerMetre(double dpi)
{
    const double v = std::floor(dpi * 100.0 / 2.54 + 0.5);
    if (!(v > 0))
        return 0;
    return v >= 2147483647.0 ? 2147483647u : static_cast<uint32_t>(v);
}
