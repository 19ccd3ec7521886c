// IxaImage::Blit: same-size copies between images with layout conversion,
// combine modes, transparency and source alpha.
#include "tessary/IxaImage.h"

#include "tessary/Memory.h"

#include "BlitLoops.h"

#include <algorithm>

namespace
{

// Source and target rectangles clipped to both images; false when nothing is left.
bool ClipBoth(const IxaImage& src, const IntRect& in, const IxaImage& dst, int x, int y, IntRect& s,
              IntPoint& d)
{
    // Held in 64 bits so that extreme coordinates cannot overflow while being shifted and
    // subtracted.
    int64_t sx = in.x, sy = in.y, w = in.width, h = in.height, dx = x, dy = y;
    const auto clipStart = [&](int64_t& a, int64_t& b, int64_t& len, int64_t limitA, int64_t limitB)
    {
        // shift both starts so that neither lies before its image
        const int64_t cut = std::max<int64_t>({0, -a, -b});
        a += cut;
        b += cut;
        len -= cut;
        len = std::min({len, limitA - a, limitB - b});
    };
    clipStart(sx, dx, w, src.GetWidth(), dst.GetWidth());
    clipStart(sy, dy, h, src.GetHeight(), dst.GetHeight());
    if (w <= 0 || h <= 0)
        return false;
    s = IntRect(static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(w), static_cast<int>(h));
    d = IntPoint(static_cast<int>(dx), static_cast<int>(dy));
    return true;
}

} // namespace

// Clips first, then takes the first path that fits, from raw row copies down to a per-pixel loop
// for the remaining cases. A transparency of 256 or more means nothing would show, so the call
// returns early.
void IxaImage::Blit(const IntRect& source, IxaImage& target, int x, int y, int flags) const
{
    const int t = (flags & BF_TransparencyMask) >> BF_TransparencyShift;
    if (t >= 256 || IsEmpty() || target.IsEmpty())
        return;
    IntRect s;
    IntPoint d;
    if (!ClipBoth(*this, source, target, x, y, s, d))
        return;
    const PixelFormat& sf = m_format;
    const PixelFormat& tf = target.m_format;
    const int mode = flags & BF_ModeMask;
    // Source alpha counts only if the source format has an alpha channel; without one the flag
    // does not keep the copy from being plain.
    const bool srcAlpha = (flags & BF_SourceAlpha) && sf.HasAlpha();
    const bool plain = mode == 0 && t == 0 && !srcAlpha;
    const bool matching = sf.MatchesIgnoringAlpha(tf);

    // 1. Raw rows.
    if (matching && plain)
    {
        const int bpp = sf.GetBitsPerPixel();
        // Raw copying needs both starts on a byte boundary. Formats below 8 bits that start inside
        // a byte fall through to a later path.
        if ((static_cast<int64_t>(s.x) * bpp) % 8 == 0 && (static_cast<int64_t>(d.x) * bpp) % 8 == 0)
        {
            const size_t bytes = static_cast<size_t>(RowBytes(s.width, sf));
            for (int j = 0; j < s.height; ++j)
                MemMove(target.GetRow(d.y + j) + static_cast<int64_t>(d.x) * bpp / 8,
                        GetRow(s.y + j) + static_cast<int64_t>(s.x) * bpp / 8, bytes);
            return;
        }
    }
    // 2. 32-bit blend loops over the ARGB32 layouts.
    if (matching && IsArgb32Layout(sf) && (mode == BM_Copy || mode == BM_AddClamp))
    {
        const Blend32 blend(mode, srcAlpha, t);
        for (int j = 0; j < s.height; ++j)
        {
            const auto* sp = reinterpret_cast<const uint32_t*>(GetRow(s.y + j)) + s.x;
            auto* dp = reinterpret_cast<uint32_t*>(target.GetRow(d.y + j)) + d.x;
            for (int i = 0; i < s.width; ++i)
                blend(dp[i], sp[i]);
        }
        return;
    }
    // 3. 16 bits per sample into 8.
    if (sf.GetBitsPerSample() == 16 && tf.GetBitsPerSample() == 8)
    {
        for (int j = 0; j < s.height; ++j)
            for (int i = 0; i < s.width; ++i)
            {
                // Reads all 16 bits of each sample. A plain copy converts straight to the target
                // format, while the other cases pass through ARGB64, which is the form
                // DrawPixelARGB64 expects for its alpha and blending.
                const uint64_t v = GetPixel64(s.x + i, s.y + j);
                if (plain)
                    target.SetPixel(d.x + i, d.y + j, static_cast<uint32_t>(ConvertPixel64(v, sf, tf)));
                else
                    target.DrawPixelARGB64(d.x + i, d.y + j, ConvertPixel64(v, sf, PF_ARGB64), flags);
            }
        return;
    }
    // 4. ARGB32 or RGB32 into bytes R, G, B.
    if (plain && (sf == PF_ARGB32 || sf == PF_RGB32) && tf == PF_RGB24)
    {
        for (int j = 0; j < s.height; ++j)
            SwapToRgb24(GetRow(s.y + j) + int64_t(s.x) * 4, target.GetRow(d.y + j) + int64_t(d.x) * 3,
                        s.width, 1 << 16, 0);
        return;
    }
    // 5. General, per pixel.
    const bool viaArgb32 = (sf.GetBitsPerPixel() <= 32 && tf.GetBitsPerPixel() <= 32) || flags != 0;
    for (int j = 0; j < s.height; ++j)
        for (int i = 0; i < s.width; ++i)
        {
            // The coordinates are already clipped, so neither the reads nor the writes ever need
            // clamping or wrapping here.
            if (viaArgb32)
                target.DrawPixel(d.x + i, d.y + j, GetPixelARGB32(s.x + i, s.y + j), flags);
            else
                target.SetPixel64(d.x + i, d.y + j, ConvertPixel64(GetPixel64(s.x + i, s.y + j), sf, tf));
        }
}
