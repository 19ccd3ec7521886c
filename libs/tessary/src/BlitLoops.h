// Row loops shared by Blit and StretchBlit: the ARGB32 blend of one pixel and
// the R/B reordering into bytes R, G, B.
#pragma once

#include "tessary/IxaImage.h"

#include <algorithm>
#include <cstdint>

inline bool IsArgb32Layout(const PixelFormat& f)
{
    return f == PF_ARGB32 || f == PF_RGB32;
}

// Blends a source ARGB32 pixel into a target one by mode 0 or 1, with or
// without source alpha and transparency t (s = 256 - t is the source's opacity).
class Blend32
{
public:
    Blend32(int mode, bool sourceAlpha, int transparency)
        : m_add(mode == BM_AddClamp), m_alpha(sourceAlpha), m_t(static_cast<uint32_t>(transparency)),
          m_s(256 - static_cast<uint32_t>(transparency))
    {
    }

    void operator()(uint32_t& d, uint32_t c) const
    {
        if (m_alpha)
        {
            const uint32_t alpha = c >> 24;
            if (m_add)
            {
                if (alpha == 0 && !m_t)
                    return;
                const uint32_t w = m_t ? ((alpha + 1) * m_s) >> 8 : alpha + 1;
                d = AddScaled(d, c, w);
                return;
            }
            const uint32_t a = m_t ? (alpha * m_s) >> 8 : alpha;
            if (a == 0)
                return;
            d = (d & 0xFF000000u) | Mix(d, c, 255 - a, a + 1, 3);
            return;
        }
        if (m_add)
        {
            d = AddScaled(d, c, m_s);
            return;
        }
        d = Mix(d, c, m_t, m_s, 4);
    }

private:
    static uint32_t Mix(uint32_t d, uint32_t c, uint32_t wd, uint32_t wc, int channels)
    {
        uint32_t r = 0;
        for (int i = 0; i < channels; ++i)
        {
            const uint32_t dv = (d >> (8 * i)) & 0xFF, cv = (c >> (8 * i)) & 0xFF;
            r |= (((dv * wd + cv * wc) >> 8) & 0xFF) << (8 * i);
        }
        return r;
    }
    // Colour channels d + (c * w >> 8) clamped at 255; alpha 0.
    static uint32_t AddScaled(uint32_t d, uint32_t c, uint32_t w)
    {
        uint32_t r = 0;
        for (int i = 0; i < 3; ++i)
        {
            const uint32_t dv = (d >> (8 * i)) & 0xFF, cv = (c >> (8 * i)) & 0xFF;
            r |= std::min<uint32_t>(255, dv + ((cv * w) >> 8)) << (8 * i);
        }
        return r;
    }

    bool m_add, m_alpha;
    uint32_t m_t, m_s;
};

// Writes `count` pixels of bytes R, G, B from ARGB32 source pixels taken at
// 16.16 positions start + i * step (step 1 << 16 copies neighbours).
inline void SwapToRgb24(const uint8_t* src, uint8_t* dst, int count, int64_t step, int64_t start)
{
    for (int i = 0; i < count; ++i)
    {
        const uint8_t* p = src + ((start + i * step) >> 16) * 4;
        dst[3 * i] = p[2];
        dst[3 * i + 1] = p[1];
        dst[3 * i + 2] = p[0];
    }
}
