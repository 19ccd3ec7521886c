// IxaImage drawing: single pixels with combine modes, source alpha and
// transparency; rectangles, lines and fills.
#include "tessary/IxaImage.h"

#include "tessary/Memory.h"

#include <algorithm>

namespace
{

uint32_t Byte(uint32_t v, int i)
{
    return (v >> (8 * i)) & 0xFFu;
}

// Per colour channel op(c, o); alpha 0.
template <typename Op> uint32_t PerColour(uint32_t c, uint32_t o, Op op)
{
    // The operation works on signed ints, so a difference may go below zero before it is clamped
    // or masked.
    uint32_t r = 0;
    for (int i = 0; i < 3; ++i)
        r |= (static_cast<uint32_t>(op(static_cast<int>(Byte(c, i)), static_cast<int>(Byte(o, i)))) & 0xFFu)
             << (8 * i);
    return r;
}

// Unlike PerColour this includes the top byte, so alpha is combined or blended like the colours.
template <typename Op> uint32_t PerByte(uint32_t c, uint32_t o, Op op)
{
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i)
        r |= (static_cast<uint32_t>(op(Byte(c, i), Byte(o, i))) & 0xFFu) << (8 * i);
    return r;
}

// Here c is the new colour and o the one already in the image; the subtracting modes take c away
// from o. Modes built on PerColour return alpha 0, the bitwise, minimum and maximum modes treat
// alpha like the rest, and an unknown mode gives 0.
uint32_t Combine(int mode, uint32_t c, uint32_t o)
{
    switch (mode)
    {
    case BM_Copy:
        return c;
    case BM_AddClamp:
        return PerColour(c, o, [](int a, int b) { return std::min(255, a + b); });
    case BM_SubClamp:
        return PerColour(c, o, [](int a, int b) { return std::max(0, b - a); });
    case BM_Average:
        return PerColour(c, o, [](int a, int b) { return (a + b) / 2; });
    case BM_AddWrap:
        return PerColour(c, o, [](int a, int b) { return (a + b) & 0xFF; });
    case BM_SubWrap:
        return PerColour(c, o, [](int a, int b) { return (b - a) & 0xFF; });
    case BM_Or:
        return c | o;
    case BM_And:
        return c & o;
    case BM_Xor:
        return c ^ o;
    case BM_Multiply:
        // Dividing by 256 darkens slightly: 255 times 255 gives 254.
        return PerColour(c, o, [](int a, int b) { return a * b / 256; });
    case BM_Min:
        return PerByte(c, o, [](uint32_t a, uint32_t b) { return std::min(a, b); });
    case BM_Max:
        return PerByte(c, o, [](uint32_t a, uint32_t b) { return std::max(a, b); });
    default:
        return 0;
    }
}

bool Inside(const IxaImage& img, int x, int y)
{
    return static_cast<unsigned>(x) < static_cast<unsigned>(img.GetWidth()) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(img.GetHeight());
}

int Transparency(int flags)
{
    return (flags & BF_TransparencyMask) >> BF_TransparencyShift;
}

} // namespace

// Draws one ARGB32 colour in two stages: the mode combines it with the existing pixel, then alpha
// and transparency blend that result over the same existing pixel. Outside positions are dropped
// unless BF_Wrap is set.
void IxaImage::DrawPixel(int x, int y, uint32_t c, int flags)
{
    if (IsEmpty() || (!Inside(*this, x, y) && !(flags & BF_Wrap)))
        return;
    AdjustCoords(x, y, flags);
    const int mode = flags & BF_ModeMask;
    const int t = Transparency(flags);
    // With nothing to combine or blend, the old pixel need not be read.
    if (mode == 0 && !(flags & BF_SourceAlpha) && t == 0)
    {
        SetPixelARGB32(x, y, c);
        return;
    }
    // Weights of the new and the old colour, which add up to 256 so that the blend can divide by a
    // shift. The start values mean fully opaque.
    uint32_t s = 256, d = 0;
    if (flags & BF_SourceAlpha)
    {
        const uint32_t alpha = c >> 24;
        if (alpha == 0)
            return;
        // Adding 1 lets alpha 255 reach the full weight 256 with d at 0; alpha 128 gives 129 and
        // 127.
        s = alpha + 1;
        d = 255 - alpha;
    }
    if (t >= 256)
        return;
    if (t)
    {
        // Transparency scales the weight left by alpha: 129 with t 64 becomes 129 * 192 / 256, so
        // 96, and d is recomputed as 160 to keep the sum at 256.
        s = (s * static_cast<uint32_t>(256 - t)) >> 8;
        d = 256 - s;
    }
    const uint32_t o = GetPixelARGB32(x, y);
    uint32_t r = Combine(mode, c, o);
    // A zero d means the new colour covers the old one completely, so the blend is skipped.
    if (d)
        r = PerByte(r, o, [s, d](uint32_t rv, uint32_t ov) { return (d * ov + s * rv) >> 8; });
    SetPixelARGB32(x, y, r);
}

// The 16-bit counterpart of DrawPixel, with weights that add up to 65536. It keeps full sample
// precision only for deep images without a combine mode.
void IxaImage::DrawPixelARGB64(int x, int y, uint64_t c, int flags)
{
    if (IsEmpty() || (!Inside(*this, x, y) && !(flags & BF_Wrap)))
        return;
    AdjustCoords(x, y, flags);
    const int mode = flags & BF_ModeMask;
    const int t = Transparency(flags);
    if (mode == 0 && !(flags & BF_SourceAlpha) && t == 0)
    {
        SetPixelARGB64(x, y, c);
        return;
    }
    const auto as32 = [&] {
        return static_cast<uint32_t>(
            ConvertPixel64(c, PF_ARGB64, m_format.HasAlpha() ? PF_ARGB32 : PF_RGB32));
    };
    // The combine modes exist only for 8-bit channels, and shallow images could not hold more, so
    // both cases are narrowed and passed to DrawPixel.
    if (m_format.GetBitsPerSample() <= 8 || mode != 0)
    {
        DrawPixel(x, y, as32(), flags);
        return;
    }
    uint64_t s = 65536, d = 0;
    if (flags & BF_SourceAlpha)
    {
        const uint64_t alpha = c >> 48;
        if (alpha == 0)
            return;
        // Same scheme as in 8 bits: alpha 32768 gives weights 32769 and 32767, and alpha 65535
        // gives full cover.
        s = alpha + 1;
        d = 65535 - alpha;
    }
    if (t >= 256)
        return;
    if (t)
    {
        s = (s * static_cast<uint64_t>(256 - t)) >> 8;
        d = 65536 - s;
    }
    uint64_t r = c;
    if (d)
    {
        const uint64_t o = GetPixelARGB64(x, y);
        r = 0;
        for (int i = 0; i < 4; ++i)
        {
            // As the weights add up to 65536, each blended sample stays within 16 bits after the
            // shift and cannot spill into its neighbour.
            const uint64_t ov = (o >> (16 * i)) & 0xFFFF, cv = (c >> (16 * i)) & 0xFFFF;
            r |= (((d * ov + s * cv) >> 16) & 0xFFFF) << (16 * i);
        }
    }
    SetPixelARGB64(x, y, r);
}

// Outlines are drawn pixel by pixel. Filled rectangles are clipped to the image, so BF_Wrap has no
// effect on them, and then go through a blended strip, single pixels or whole-row fills. The
// transparency bits are not applied in either case.
void IxaImage::DrawRect(int x, int y, int width, int height, uint32_t argb, int flags)
{
    if (IsEmpty() || width <= 0 || height <= 0)
        return;
    const int pixelFlags = flags & ~(BF_Filled | BF_TransparencyMask);
    if (!(flags & BF_Filled))
    {
        // Each outline pixel exactly once, which matters for the combining modes.
        const int64_t right = int64_t(x) + width - 1, bottom = int64_t(y) + height - 1;
        // Without wrapping, positions outside the image draw nothing: the loops
        // skip them, so a huge outline costs no more than the image.
        const bool wrap = (flags & BF_Wrap) != 0;
        const int64_t xFirst = wrap ? INT64_MIN : 0, xLast = wrap ? INT64_MAX : int64_t(m_width) - 1;
        const int64_t yFirst = wrap ? INT64_MIN : 0, yLast = wrap ? INT64_MAX : int64_t(m_height) - 1;
        const auto across = [&](int64_t from, int64_t row) {
            for (int64_t i = std::max(from, xFirst); i <= std::min(right, xLast); ++i)
                DrawPixel(static_cast<int>(i), static_cast<int>(row), argb, pixelFlags);
        };
        const auto down = [&](int64_t column) {
            for (int64_t j = std::max(int64_t(y) + 1, yFirst); j <= std::min(bottom - 1, yLast); ++j)
                DrawPixel(static_cast<int>(column), static_cast<int>(j), argb, pixelFlags);
        };
        // For a 3 by 3 outline this draws 3 pixels on top, 1 on the left, the lower left corner, 2
        // more along the bottom and 1 on the right: 8 in all. The size tests keep one-pixel-wide
        // or one-pixel-high outlines from being drawn twice.
        across(x, y);
        if (height > 1)
        {
            down(x);
            DrawPixel(x, static_cast<int>(bottom), argb, pixelFlags);
        }
        if (height > 1 && width > 1)
            across(int64_t(x) + 1, bottom);
        if (height > 2 && width > 1)
            down(right);
        return;
    }
    const IntRect r = IntRect(x, y, width, height) & GetRect();
    if (r.width <= 0 || r.height <= 0)
        return;
    if (flags & (BF_ModeMask | BF_SourceAlpha))
    {
        // Blend through a strip of the colour; one row at a time for large areas.
        const int64_t area = int64_t(r.width) * r.height;
        // A 100 by 100 area uses a strip of full size and one Blit; 300 by 300 is 90000 pixels and
        // uses a single row, blitted 300 times, to limit the extra memory.
        const int stripRows = area >= 65537 ? 1 : r.height;
        IxaImage strip(r.width, stripRows, PF_ARGB32);
        // If the strip cannot be allocated, nothing is drawn.
        if (strip.IsEmpty())
            return;
        for (int j = 0; j < stripRows; ++j)
            MemFill32(strip.GetRow(j), argb, static_cast<size_t>(r.width));
        for (int j = 0; j < r.height; j += stripRows)
            strip.Blit(IntRect(0, 0, r.width, std::min(stripRows, r.height - j)), *this, r.x, r.y + j,
                       flags & (BF_ModeMask | BF_SourceAlpha));
        return;
    }
    const int bpp = m_format.GetBitsPerPixel();
    // Pixels below 8 bits share bytes with their neighbours, so each goes through the masking in
    // SetPixel.
    if (bpp < 8)
    {
        const uint32_t v = ARGB32ToPixel(argb, m_format);
        for (int j = r.y; j < r.y + r.height; ++j)
            for (int i = r.x; i < r.x + r.width; ++i)
                SetPixel(i, j, v);
        return;
    }
    // The colour is converted once, and the row fills below then repeat the raw value.
    const uint64_t v = bpp > 32 ? ConvertPixel64(argb, PF_ARGB32, m_format) : ARGB32ToPixel(argb, m_format);
    const size_t n = static_cast<size_t>(r.width);
    for (int j = r.y; j < r.y + r.height; ++j)
    {
        uint8_t* p = GetRow(j) + static_cast<int64_t>(r.x) * (bpp / 8);
        switch (bpp)
        {
        case 8:
            MemSet(p, static_cast<int>(v & 0xFF), n);
            break;
        case 16:
            MemFill16(p, static_cast<uint16_t>(v), n);
            break;
        case 24:
            MemFill24(p, static_cast<uint32_t>(v), n);
            break;
        case 32:
            MemFill32(p, static_cast<uint32_t>(v), n);
            break;
        case 48:
            MemFill48(p, v, n);
            break;
        case 64:
            MemFill64(p, v, n);
            break;
        default:
            break;
        }
    }
}

// Both ends are included and may come in either order: 3 to 7 and 7 to 3 both draw 5 pixels.
void IxaImage::DrawHLine(int x1, int x2, int y, uint32_t argb, int flags)
{
    const int64_t lo = std::min(x1, x2), hi = std::max(x1, x2);
    // Computed in 64 bits because the full int range spans more pixels than an int can count; the
    // width is capped to fit.
    const int64_t w = std::min<int64_t>(hi - lo + 1, INT32_MAX);
    DrawRect(static_cast<int>(lo), y, static_cast<int>(w), 1, argb, flags | BF_Filled);
}

void IxaImage::DrawVLine(int x, int y1, int y2, uint32_t argb, int flags)
{
    // Sorted and capped like the horizontal line, then drawn as a filled rectangle one pixel wide.
    const int64_t lo = std::min(y1, y2), hi = std::max(y1, y2);
    const int64_t h = std::min<int64_t>(hi - lo + 1, INT32_MAX);
    DrawRect(x, static_cast<int>(lo), 1, static_cast<int>(h), argb, flags | BF_Filled);
}

void IxaImage::Fill(uint32_t argb, int flags)
{
    // A combine mode or source alpha in flags blends the colour over the whole image; otherwise
    // each pixel is overwritten. An empty image is left alone by DrawRect.
    DrawRect(0, 0, m_width, m_height, argb, flags | BF_Filled);
}
