// IxaImage scaling: StretchBlit (nearest pixel or 4 x 4 kernels), ScaleBlit
// (area averaging when reducing) and the samplers under them.
#include "tessary/IxaImage.h"

#include "tessary/Memory.h"

#include "BlitLoops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

int SamplingKernelWeight(int32_t distance, int flags)
{
    const int kernel = (flags & BF_KernelMask) >> 5;
    // Widened before taking the absolute value, because the lowest int32_t has no positive
    // counterpart in 32 bits.
    const int64_t ad = std::abs(static_cast<int64_t>(distance));
    // The range is lopsided so that exactly one tap gets the weight. At a fraction of 0x8000 the
    // left pixel lies at -0x8000 and drops out, while the right one lies at 0x8000 and is taken.
    if (kernel == 0)
        return (distance >= -0x7FFF && distance <= 0x8000) ? 16384 : 0;
    // Linear falloff over one pixel: distance 0 gives 65536 >> 2 = 16384, and half a pixel gives
    // 8192.
    if (kernel == 1)
        return ad < 65536 ? static_cast<int>((65536 - ad) >> 2) : 0;
    const double x = static_cast<double>(ad) / 65536.0;
    double w = 0;
    // This cubic is 1 at distance 0 and 0 at distances 1 and 2, so whole positions reproduce the
    // source pixel. It goes negative between 1 and 2: at 1.5 it is -0.0625, a weight of -1024.
    // Sums built from it must therefore be signed and clamped.
    if (kernel == 2)
    {
        if (x < 1)
            w = 0.5 * x * x * x - x * x - 0.5 * x + 1;
        else if (x < 2)
            w = -x * x * x / 6 + x * x - 11 * x / 6 + 1;
    }
    else
    {
        // This cubic is never negative but smooths even at whole positions: the weights there are
        // 10922 for the centre and 2730 for each neighbour. They add up to 16382, and
        // NormaliseTaps gives the missing 2 to the centre.
        if (x < 1)
            w = 0.5 * x * x * x - x * x + 2.0 / 3.0;
        else if (x < 2)
            w = (2 - x) * (2 - x) * (2 - x) / 6;
    }
    return static_cast<int>(w * 16384); // truncated toward zero
}

namespace
{

int Clamp255(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, 0, 255));
}

// Column or row index of a 16.16 position: wrapped with BF_Wrap, else clamped.
int SourceIndex(int64_t pos, int size, int flags)
{
    // The shift rounds down, so a position just left of the image becomes index -1 and not 0.
    int64_t i = pos >> 16;
    if (i >= 0 && i < size)
        return static_cast<int>(i);
    if (flags & BF_Wrap)
    {
        // The remainder keeps the sign of i, so negative results need one more size: with size 10,
        // index -3 stays -3 and becomes 7.
        i %= size;
        return static_cast<int>(i < 0 ? i + size : i);
    }
    return i < 0 ? 0 : size - 1;
}

// Truncated kernel weights sum to slightly less than 1.0, which would darken
// a flat white area by one level; the remainder goes to the largest tap so
// the four taps sum to exactly 16384 and constant areas stay constant.
void NormaliseTaps(int w[4])
{
    const int sum = w[0] + w[1] + w[2] + w[3];
    if (sum == 0)
        return;
    int largest = 0;
    for (int k = 1; k < 4; ++k)
        if (w[k] > w[largest])
            largest = k;
    w[largest] += 16384 - sum;
}

// Calls weigh for the pixels from one before to two after the whole part of the position, on both
// axes. Column and row weights are multiplied, so the weights passed on add up to 16384 * 16384 =
// 2^28.
template <typename Weigh> void ForTaps(int64_t x, int64_t y, int flags, Weigh weigh)
{
    // Mask and shift agree for negative positions too: -0.25 splits into pixel -1 and fraction
    // 0.75.
    const int64_t fx = x & 0xFFFF, fy = y & 0xFFFF;
    const int ix = static_cast<int>(x >> 16), iy = static_cast<int>(y >> 16);
    int wx[4], wy[4];
    for (int k = 0; k < 4; ++k)
    {
        wx[k] = SamplingKernelWeight(static_cast<int32_t>(((k - 1) << 16) - fx), flags);
        wy[k] = SamplingKernelWeight(static_cast<int32_t>(((k - 1) << 16) - fy), flags);
    }
    NormaliseTaps(wx);
    NormaliseTaps(wy);
    // Taps of weight zero are skipped, which saves pixel reads: the nearest kernel reads one pixel
    // instead of 16. Negative weights must still pass.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (wx[c] && wy[r])
                weigh(ix + c - 1, iy + r - 1, static_cast<int64_t>(wy[r]) * wx[c]);
}

} // namespace

// Sums the four 8-bit channels independently and packs them again in the same order. Only the wrap
// flag reaches the pixel read; the kernel bits are used up by ForTaps.
uint32_t IxaImage::SampleARGB32(int64_t x, int64_t y, int flags) const
{
    int64_t sum[4] = {0, 0, 0, 0};
    ForTaps(x, y, flags,
            [&](int px, int py, int64_t w)
            {
                const uint32_t c = GetPixelARGB32(px, py, flags & BF_Wrap);
                for (int i = 0; i < 4; ++i)
                    sum[i] += ((c >> (8 * i)) & 0xFF) * w;
            });
    // Weights are 2.28 fixed point in total; round to the nearest level.
    uint32_t out = 0;
    // Adding 2^27, half of 2^28, before the shift rounds to nearest. The clamp catches kernels
    // with negative weights, which can overshoot either end of the range beside a hard edge.
    for (int i = 0; i < 4; ++i)
        out |= static_cast<uint32_t>(Clamp255((sum[i] + (int64_t(1) << 27)) >> 28)) << (8 * i);
    return out;
}

// The result is in this image's own pixel format, not in ARGB order, so callers must convert it.
// Formats without 16-bit samples are sampled with 8 bits per channel and then packed into that
// format.
uint64_t IxaImage::Sample(int64_t x, int64_t y, int flags) const
{
    if (m_format.GetBitsPerSample() != 16)
        return ARGB32ToPixel(SampleARGB32(x, y, flags), m_format);
    int64_t sum[4] = {0, 0, 0, 0};
    ForTaps(x, y, flags,
            [&](int px, int py, int64_t w)
            {
                const uint64_t v = GetPixel64(px, py, flags & BF_Wrap);
                for (int i = 0; i < 4; ++i)
                    sum[i] += static_cast<int64_t>((v >> (16 * i)) & 0xFFFF) * w;
            });
    uint64_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= static_cast<uint64_t>(std::clamp<int64_t>((sum[i] + (int64_t(1) << 27)) >> 28, 0, 65535))
               << (16 * i);
    return out;
}

namespace
{

// Splits [pos, pos + length) in 1/1024 units into per-pixel spans.
template <typename Span> int64_t ForSpans(int64_t pos, int64_t length, Span span)
{
    int64_t total = 0;
    while (length > 0)
    {
        // A span ends at the next pixel border or at the end of the length. For pos 1500 and
        // length 1000, pixel 1 gets 1024 - 476 = 548 and pixel 2 gets the remaining 452.
        const int64_t w = std::min<int64_t>(length, 1024 - (pos & 1023));
        span(static_cast<int>(pos >> 10), w);
        total += w;
        pos += w;
        length -= w;
    }
    return total;
}

} // namespace

// Adds to sums without clearing them, so the caller must start from zero. The return value is the
// weight covered, which the caller needs as its divisor.
int64_t IxaImage::AreaSumRowARGB32(int64_t x, int64_t width, int row, uint64_t sums[4]) const
{
    return ForSpans(x, width,
                    [&](int col, int64_t w)
                    {
                        const uint32_t c = GetPixelARGB32(col, row);
                        for (int i = 0; i < 4; ++i)
                            sums[i] += ((c >> (8 * i)) & 0xFF) * static_cast<uint64_t>(w);
                    });
}

int64_t IxaImage::AreaSumRow64(int64_t x, int64_t width, int row, uint64_t sums[4]) const
{
    return ForSpans(x, width,
                    [&](int col, int64_t w)
                    {
                        const uint64_t c = GetPixelARGB64(col, row);
                        for (int i = 0; i < 4; ++i)
                            sums[i] += ((c >> (16 * i)) & 0xFFFF) * static_cast<uint64_t>(w);
                    });
}

namespace
{

// Weighs each row's sums by the height covered in that row, then divides by the combined weight.
// Wide selects 16-bit channels in ARGB order, otherwise 8-bit ones. An empty area or image gives
// 0.
template <bool Wide>
uint64_t AreaAverage(const IxaImage& img, int64_t x, int64_t y, int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0 || img.IsEmpty())
        return 0;
    uint64_t sums[4] = {0, 0, 0, 0};
    uint64_t total = 0;
    ForSpans(y, height,
             [&](int row, int64_t rowWeight)
             {
                 uint64_t rowSums[4] = {0, 0, 0, 0};
                 const int64_t w = Wide ? img.AreaSumRow64(x, width, row, rowSums)
                                        : img.AreaSumRowARGB32(x, width, row, rowSums);
                 // A whole pixel weighs 1024 * 1024 = 2^20, so 16-bit channels fit in 64 bits for
                 // blocks of up to 2^28 pixels.
                 for (int i = 0; i < 4; ++i)
                     sums[i] += rowSums[i] * static_cast<uint64_t>(rowWeight);
                 total += static_cast<uint64_t>(w) * static_cast<uint64_t>(rowWeight);
             });
    total = std::max<uint64_t>(total, 1);
    const int bits = Wide ? 16 : 8;
    const uint64_t maxv = Wide ? 65535 : 255;
    uint64_t out = 0;
    // The division truncates, unlike the kernel samplers, which round.
    for (int i = 0; i < 4; ++i)
        out |= std::min(sums[i] / total, maxv) << (bits * i);
    return out;
}

} // namespace

uint32_t IxaImage::AreaAverageARGB32(int64_t x, int64_t y, int64_t width, int64_t height) const
{
    return static_cast<uint32_t>(AreaAverage<false>(*this, x, y, width, height));
}

uint64_t IxaImage::AreaAverage64(int64_t x, int64_t y, int64_t width, int64_t height) const
{
    return AreaAverage<true>(*this, x, y, width, height);
}

// Steps through the source at a fixed 16.16 increment per target pixel, using a row loop where the
// formats and flags permit and DrawPixel otherwise. Transparency of 256 or more draws nothing.
void IxaImage::StretchBlit(const FloatRect& source, IxaImage& target, int x, int y, int width, int height,
                           int flags) const
{
    const int t = (flags & BF_TransparencyMask) >> BF_TransparencyShift;
    if (t >= 256 || width <= 0 || height <= 0 || IsEmpty() || target.IsEmpty())
        return;
    // Source distance per target pixel, truncated: 100 columns onto 30 give 6553600 / 30 = 218453,
    // about 3.3333. Positions are later computed as start plus index times step, so column i does
    // not depend on earlier columns.
    const int64_t u = std::llround(double(source.width) * 65536.0) / width;
    const int64_t v = std::llround(double(source.height) * 65536.0) / height;
    int64_t px = std::llround(double(source.x) * 65536.0);
    int64_t py = std::llround(double(source.y) * 65536.0);
    // Clip the target rectangle; cut-off columns and rows advance the source start.
    const int64_t tx0 = std::max<int64_t>(x, 0), ty0 = std::max<int64_t>(y, 0);
    // Added in 64 bits, since x + width may exceed the int range.
    const int64_t tx1 = std::min<int64_t>(int64_t(x) + width, target.m_width);
    const int64_t ty1 = std::min<int64_t>(int64_t(y) + height, target.m_height);
    if (tx1 <= tx0 || ty1 <= ty0)
        return;
    // Keeps the visible part the same as in an unclipped blit: with x = -5 the first five columns
    // are cut off and px moves on by 5 * u.
    px += (tx0 - x) * u;
    py += (ty0 - y) * v;
    const int cols = static_cast<int>(tx1 - tx0), rows = static_cast<int>(ty1 - ty0);

    const PixelFormat& sf = m_format;
    const PixelFormat& tf = target.m_format;
    const int mode = flags & BF_ModeMask;
    const bool srcAlpha = (flags & BF_SourceAlpha) && sf.HasAlpha();
    const bool plain = mode == 0 && t == 0 && !srcAlpha;
    const bool nearest = (flags & BF_KernelMask) == 0;
    const bool matching = sf.MatchesIgnoringAlpha(tf);
    const int bytes = sf.GetBytesPerPixel();

    // The loops below address whole bytes, so matching formats under 8 bits per pixel take the
    // general path.
    if (nearest &&
        ((matching && sf.GetBitsPerPixel() >= 8) || (plain && IsArgb32Layout(sf) && tf == PF_RGB24)))
    {
        // Column indices are the same for every row, so wrapping and clamping are done once here.
        // They already include the clipping offset, hence the loops index from 0.
        std::vector<int> colIndex(static_cast<size_t>(cols));
        for (int i = 0; i < cols; ++i)
            colIndex[i] = SourceIndex(px + i * u, m_width, flags);
        const bool blend = matching && IsArgb32Layout(sf) && (mode == BM_Copy || mode == BM_AddClamp);
        const bool copy = matching && plain;
        const bool swap = plain && IsArgb32Layout(sf) && tf == PF_RGB24;
        // Matching formats with another mode, or with blending outside the 32-bit layouts, fit
        // none of the three loops and fall through to the general path.
        if (copy || blend || swap)
        {
            const Blend32 blend32(mode, srcAlpha, t);
            for (int j = 0; j < rows; ++j)
            {
                const uint8_t* srow = GetRow(SourceIndex(py + j * v, m_height, flags));
                uint8_t* trow = target.GetRow(static_cast<int>(ty0) + j);
                if (copy)
                {
                    uint8_t* out = trow + tx0 * bytes;
                    for (int i = 0; i < cols; ++i)
                        std::memcpy(out + int64_t(i) * bytes, srow + int64_t(colIndex[i]) * bytes,
                                    static_cast<size_t>(bytes));
                }
                else if (swap)
                {
                    for (int i = 0; i < cols; ++i)
                        SwapToRgb24(srow + int64_t(colIndex[i]) * 4, trow + (tx0 + i) * 3, 1, 0, 0);
                }
                else
                {
                    auto* out = reinterpret_cast<uint32_t*>(trow) + tx0;
                    const auto* in = reinterpret_cast<const uint32_t*>(srow);
                    for (int i = 0; i < cols; ++i)
                        blend32(out[i], in[colIndex[i]]);
                }
            }
            return;
        }
    }

    // General path, per pixel.
    const bool deep = sf.GetBitsPerPixel() > 32;
    for (int j = 0; j < rows; ++j)
    {
        const int64_t sy = py + j * v;
        const int ty = static_cast<int>(ty0) + j;
        for (int i = 0; i < cols; ++i)
        {
            const int64_t sx = px + i * u;
            const int tx = static_cast<int>(tx0) + i;
            if (nearest)
            {
                const int ix = SourceIndex(sx, m_width, flags), iy = SourceIndex(sy, m_height, flags);
                if (deep)
                    target.DrawPixelARGB64(tx, ty, GetPixelARGB64(ix, iy), flags);
                else
                    target.DrawPixel(tx, ty, GetPixelARGB32(ix, iy), flags);
            }
            else if (deep)
                target.DrawPixelARGB64(tx, ty, ConvertPixel64(Sample(sx, sy, flags), sf, PF_ARGB64), flags);
            else
                target.DrawPixel(tx, ty, SampleARGB32(sx, sy, flags), flags);
        }
    }
}

namespace
{

// log2 of an exact reduction factor of 1, 2, 4 or 8; -1 otherwise.
int PowerOfTwoReduction(double ratio)
{
    // The tolerance absorbs rounding in the ratio. A ratio of 1 yields 0, so an axis that keeps
    // its size can still use the block path.
    for (int o = 0; o <= 3; ++o)
        if (std::fabs(ratio - double(1 << o)) < 1e-7)
            return o;
    return -1;
}

bool NearInteger(double v)
{
    return std::fabs(v - std::round(v)) < 1e-5;
}

} // namespace

// Tries the cheapest route first: plain Blit, StretchBlit, exact block averages, then general area
// averaging. The kernel bits matter only if StretchBlit is chosen.
void IxaImage::ScaleBlit(const FloatRect& source, IxaImage& target, int x, int y, int width, int height,
                         int flags) const
{
    if (width <= 0 || height <= 0 || IsEmpty() || target.IsEmpty())
        return;
    const double sxr = source.x, syr = source.y, swr = source.width, shr = source.height;
    const bool integral = NearInteger(sxr) && NearInteger(syr);
    if (integral && swr == width && shr == height)
    {
        Blit(IntRect(int(std::lround(sxr)), int(std::lround(syr)), width, height), target, x, y, flags);
        return;
    }
    // Both axes must grow. If only one does, area averaging handles the blit, and its blocks are
    // then narrower than a source pixel on the growing axis.
    if (width > swr && height > shr)
    {
        StretchBlit(source, target, x, y, width, height, flags);
        return;
    }
    // Without an alpha channel there is nothing to blend by, so the flag is dropped before the
    // drawing calls below see it.
    if (!m_format.HasAlpha())
        flags &= ~BF_SourceAlpha;
    const double sx = swr / width, sy = shr / height;
    const int t = (flags & BF_TransparencyMask) >> BF_TransparencyShift;

    // Exact 2^o x 2^m block averages, when both the blocks and the target
    // rectangle lie inside their images.
    const int o = PowerOfTwoReduction(sx), m = PowerOfTwoReduction(sy);
    if (m_format.GetBitsPerPixel() == 32 && m_format.GetBitsPerSample() == 8 && m_format == target.m_format &&
        (flags & BF_ModeMask) == 0 && t == 0 && integral && o >= 0 && m >= 0)
    {
        const int64_t x0 = std::lround(sxr), y0 = std::lround(syr);
        // The block path reads and writes rows directly, without per-pixel bounds checks, so
        // everything must lie inside both images. The shifts are done in 64 bits to keep the
        // comparison free of overflow.
        const bool inside = x0 >= 0 && y0 >= 0 && x0 + (int64_t(width) << o) <= m_width &&
                            y0 + (int64_t(height) << m) <= m_height && x >= 0 && y >= 0 &&
                            int64_t(x) + width <= target.m_width && int64_t(y) + height <= target.m_height;
        if (inside)
        {
            const Blend32 blend(BM_Copy, true, 0);
            const bool alpha = (flags & BF_SourceAlpha) != 0;
            // A block holds 2^(o + m) pixels, so the division becomes a shift: halving the width
            // and quartering the height averages 8 pixels with a shift of 3. The largest sum is 64
            // * 255 = 16320.
            const int shift = o + m;
            for (int j = 0; j < height; ++j)
            {
                auto* out = reinterpret_cast<uint32_t*>(target.GetRow(y + j)) + x;
                for (int i = 0; i < width; ++i)
                {
                    uint32_t sum[4] = {0, 0, 0, 0};
                    for (int r = 0; r < (1 << m); ++r)
                    {
                        const auto* in =
                            reinterpret_cast<const uint32_t*>(GetRow(int(y0 + (int64_t(j) << m) + r))) + x0 +
                            (int64_t(i) << o);
                        for (int c = 0; c < (1 << o); ++c)
                            for (int k = 0; k < 4; ++k)
                                sum[k] += (in[c] >> (8 * k)) & 0xFF;
                    }
                    uint32_t avg = 0;
                    for (int k = 0; k < 4; ++k)
                        avg |= (sum[k] >> shift) << (8 * k);
                    if (alpha)
                        blend(out[i], avg);
                    else
                        out[i] = avg;
                }
            }
            return;
        }
    }

    // Area averaging in 1/1024 pixel.
    const bool wide = m_format.GetBitsPerSample() > 8 || target.m_format.GetBitsPerSample() > 8;
    const int64_t ax = static_cast<int64_t>(sxr * 1024), ay = static_cast<int64_t>(syr * 1024);
    // Clipping narrows the index range instead of moving the source: with x = -3 the loop starts
    // at i = 3, and block edges still follow from i. If the target is missed entirely, i1 <= i0
    // and nothing is drawn.
    const int i0 = static_cast<int>(std::min<int64_t>(width, std::max<int64_t>(0, -int64_t(x)))),
              i1 = static_cast<int>(std::min<int64_t>(width, int64_t(target.m_width) - x));
    const int j0 = static_cast<int>(std::min<int64_t>(height, std::max<int64_t>(0, -int64_t(y)))),
              j1 = static_cast<int>(std::min<int64_t>(height, int64_t(target.m_height) - y));
    for (int j = j0; j < j1; ++j)
    {
        const int64_t top = static_cast<int64_t>(std::floor(j * 1024.0 * sy));
        const int64_t bottom = static_cast<int64_t>(std::floor((j + 1) * 1024.0 * sy));
        for (int i = i0; i < i1; ++i)
        {
            // Both edges are floored from the same formula, so one block's right edge is the next
            // one's left edge, without gaps or overlap. For 10 columns onto 3, the first two
            // blocks are 0..3413 and 3413..6826.
            const int64_t left = static_cast<int64_t>(std::floor(i * 1024.0 * sx));
            const int64_t right = static_cast<int64_t>(std::floor((i + 1) * 1024.0 * sx));
            if (wide)
                target.DrawPixelARGB64(x + i, y + j,
                                       AreaAverage64(ax + left, ay + top, right - left, bottom - top), flags);
            else
                target.DrawPixel(x + i, y + j,
                                 AreaAverageARGB32(ax + left, ay + top, right - left, bottom - top), flags);
        }
    }
}
