// Single-pixel value converters between layouts, HSV and blending.
#include "tessary/PixelFormat.h"

#include <algorithm>

namespace
{

// Pseudo numbers for lcms2-only words that have no own number of the same layout.
enum : int32_t
{
    // Starting at 100 keeps these clear of the own numbers, whose table ends at 28, so one switch
    // can hold both.
    kRGBA8 = 100, // bytes R, G, B, A
    kARGB8,       // bytes A, R, G, B
    kKYMC8,
    kRGBA16, // words R, G, B, A
    kKYMC16,
};

// The converters dispatch on one number: an own number, or for lcms2-only
// words the own number of the identical byte layout, so that descriptors that
// compare equal also convert alike.
int32_t ConverterKey(const PixelFormat& f)
{
    // Own numbers pass unchanged even if they also have an lcms2 word. For the rest the memory
    // order decides: BGRA_8 lies as B, G, R, A, which read little-endian is 0xAARRGGBB, the
    // PF_ARGB32 value.
    if (!f.IsLcmsOnly())
        return f.GetFormatNumber();
    switch (f.GetLcmsType())
    {
    case lcmsword::GRAY_8:
        return PF_Gray8;
    case lcmsword::GRAY_16:
        return PF_Gray16;
    case lcmsword::GRAYA_8:
        return PF_GrayA8;
    case lcmsword::GRAYA_16:
        return PF_GrayA16;
    case lcmsword::RGB_8:
        return PF_RGB24;
    case lcmsword::BGR_8:
        return PF_BGR24;
    case lcmsword::BGRA_8:
        return PF_ARGB32;
    case lcmsword::CMYK_8:
        return PF_CMYK32;
    case lcmsword::RGB_16:
        return PF_RGB48;
    case lcmsword::BGR_16:
        return PF_BGR48;
    case lcmsword::BGRA_16:
        return PF_ARGB64;
    case lcmsword::CMYK_16:
        return PF_CMYK64;
    case lcmsword::RGBA_8:
        return kRGBA8;
    case lcmsword::ARGB_8:
        return kARGB8;
    case lcmsword::KYMC_8:
        return kKYMC8;
    case lcmsword::RGBA_16:
        return kRGBA16;
    case lcmsword::KYMC_16:
        return kKYMC16;
    default:
        return -1;
    }
}

constexpr uint32_t kOpaque32 = 0xFF000000u;
constexpr uint64_t kOpaque64 = 0xFFFF000000000000ull;

uint32_t Byte(uint32_t v, int i)
{
    return (v >> (8 * i)) & 0xFFu;
}
uint64_t Word(uint64_t v, int i)
{
    return (v >> (16 * i)) & 0xFFFFu;
}

uint32_t Pack32(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}
uint64_t Pack64(uint64_t a, uint64_t r, uint64_t g, uint64_t b)
{
    return (a << 48) | (r << 32) | (g << 16) | b;
}

uint32_t ReverseBytes32(uint32_t v)
{
    return __builtin_bswap32(v);
}
uint64_t ReverseWords64(uint64_t v)
{
    return (Word(v, 0) << 48) | (Word(v, 1) << 32) | (Word(v, 2) << 16) | Word(v, 3);
}

// Each colour is 255 minus its ink minus black. The inks are held as int so that heavy ink goes
// below zero and is clamped instead of wrapping: ink 100 with black 200 gives -45, so 0.
uint32_t CmykToArgb32(uint32_t v)
{
    const int c = Byte(v, 0), m = Byte(v, 1), y = Byte(v, 2), k = Byte(v, 3);
    return Pack32(0xFF, std::max(0, 255 - c - k), std::max(0, 255 - m - k), std::max(0, 255 - y - k));
}

uint64_t Cmyk16ToArgb64(uint64_t v)
{
    const int64_t c = Word(v, 0), m = Word(v, 1), y = Word(v, 2), k = Word(v, 3);
    const auto ch = [k](int64_t x) { return static_cast<uint64_t>(std::max<int64_t>(0, 65535 - x - k)); };
    return Pack64(0xFFFF, ch(c), ch(m), ch(y));
}

uint32_t Widen5(uint32_t c)
{
    // 33 * c is the five bits written twice; dropping two leaves eight. 31 gives 1023 >> 2 = 255
    // and 16 gives 528 >> 2 = 132, so full scale stays full scale.
    return (c * 33) >> 2;
}
uint64_t Widen5To16(uint64_t c)
{
    // 33825 repeats the five bits four times over 20 bits, and >> 4 keeps the top 16: 31 gives
    // 1048575 >> 4 = 65535.
    return (c * 33825) >> 4;
}

// Luma weights out of 64 over 8-bit channels.
uint32_t Luma64(uint32_t argb)
{
    return 21 * Byte(argb, 2) + 27 * Byte(argb, 1) + 16 * Byte(argb, 0);
}
// 16-bit grey from 8-bit channels; the weights sum to 257 so white gives 65535.
uint32_t Luma16(uint32_t argb)
{
    return 84 * Byte(argb, 2) + 108 * Byte(argb, 1) + 65 * Byte(argb, 0);
}
uint64_t Luma64Wide(uint64_t argb)
{
    return 21 * Word(argb, 2) + 27 * Word(argb, 1) + 16 * Word(argb, 0);
}

} // namespace

// Expects the pixel in the low bits of v, its first memory byte lowest. There is no palette here,
// so palette indices are read as grey levels. Formats too wide for 32 bits, such as PF_RGB48, fall
// to the default and give 0.
uint32_t PixelToARGB32(uint32_t v, const PixelFormat& format)
{
    switch (ConverterKey(format))
    {
    case PF_Pal1:
    case PF_Gray1:
        return (v & 1) ? 0xFFFFFFFFu : kOpaque32;
    case PF_Pal2:
    case PF_Gray2:
        return kOpaque32 | (v & 3) * 0x555555u;
    case PF_Pal4:
    case PF_Gray4:
        return kOpaque32 | (v & 15) * 0x111111u;
    case PF_Pal8:
    case PF_Gray8:
        return kOpaque32 | (v & 0xFF) * 0x010101u;
    case PF_Gray16:
        return kOpaque32 | Byte(v, 1) * 0x010101u;
    case PF_GrayA8:
        return (Byte(v, 1) << 24) | Byte(v, 0) * 0x010101u;
    case PF_GrayA16:
        return (Byte(v, 3) << 24) | Byte(v, 1) * 0x010101u;
    case PF_RGB444:
    case PF_ARGB4444:
    {
        // Both layouts share the case; bits 12 to 15 mean alpha in just one of them, the other is
        // opaque. Factor 17 maps 15 to 255.
        const uint32_t a = format == PF_ARGB4444 ? ((v >> 12) & 15) * 17 : 0xFF;
        return Pack32(a, ((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17);
    }
    case PF_RGB555:
    case PF_ARGB1555:
    {
        const uint32_t a = format == PF_ARGB1555 ? ((v >> 15) & 1) * 0xFF : 0xFF;
        return Pack32(a, Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31));
    }
    case PF_RGB565:
    {
        // Six bits widen by repeating their top two: 63 gives 252 | 3 = 255.
        const uint32_t g = (v >> 5) & 63;
        return Pack32(0xFF, Widen5((v >> 11) & 31), (g << 2) | (g >> 4), Widen5(v & 31));
    }
    case PF_RGB24:
        return Pack32(0xFF, Byte(v, 0), Byte(v, 1), Byte(v, 2));
    case PF_BGR24:
    case PF_RGB32:
        return kOpaque32 | (v & 0xFFFFFFu);
    case PF_ARGB32:
        return v;
    case kRGBA8:
        return Pack32(Byte(v, 3), Byte(v, 0), Byte(v, 1), Byte(v, 2));
    case kARGB8:
        return ReverseBytes32(v);
    case PF_CMYK32:
        return CmykToArgb32(v);
    case kKYMC8:
        return CmykToArgb32(ReverseBytes32(v));
    default:
        return 0;
    }
}

// Black is what the brightest channel lacks, and each ink is the gap from that channel. 200, 100,
// 50 gives inks 0, 100, 150 and black 55; CmykToArgb32 returns the same colour exactly, for
// example 255 - 150 - 55 = 50. Alpha is lost.
uint32_t ARGB32ToCMYK32(uint32_t argb)
{
    const uint32_t r = Byte(argb, 2), g = Byte(argb, 1), b = Byte(argb, 0);
    const uint32_t m = std::max({r, g, b});
    return (m - r) | ((m - g) << 8) | ((m - b) << 16) | ((255 - m) << 24);
}

// The reverse of PixelToARGB32 with the same bit layouts. Narrow channels are cut, not rounded,
// and palette formats get a grey level, as no palette is searched.
uint32_t ARGB32ToPixel(uint32_t argb, const PixelFormat& format)
{
    const uint32_t a = Byte(argb, 3), r = Byte(argb, 2), g = Byte(argb, 1), b = Byte(argb, 0);
    switch (ConverterKey(format))
    {
    case PF_Pal1:
    case PF_Gray1:
        // The sum is at most 16320, so the shift leaves one bit: grey 128 gives 8192 >> 13 = 1 and
        // grey 127 gives 0.
        return Luma64(argb) >> 13;
    case PF_Pal2:
    case PF_Gray2:
        return Luma64(argb) >> 12;
    case PF_Pal4:
    case PF_Gray4:
        return Luma64(argb) >> 10;
    case PF_Pal8:
    case PF_Gray8:
        return Luma64(argb) >> 6;
    case PF_Gray16:
        return Luma16(argb);
    // Grey with alpha: same grey rule, alpha carried over.
    case PF_GrayA8:
        return (Luma64(argb) >> 6) | (a << 8);
    case PF_GrayA16:
        return Luma16(argb) | ((a * 257) << 16);
    case PF_RGB444:
        return ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    case PF_ARGB4444:
        return ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    case PF_RGB555:
        return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case PF_ARGB1555:
        return ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case PF_RGB565:
        return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case PF_RGB24:
        return r | (g << 8) | (b << 16);
    case PF_BGR24:
        return argb & 0xFFFFFFu;
    case PF_RGB32:
    case PF_ARGB32:
        return argb;
    case kRGBA8:
        return r | (g << 8) | (b << 16) | (a << 24);
    case kARGB8:
        return ReverseBytes32(argb);
    case PF_CMYK32:
        return ARGB32ToCMYK32(argb);
    case kKYMC8:
        return ReverseBytes32(ARGB32ToCMYK32(argb));
    default:
        return 0;
    }
}

namespace
{

// First half of ConvertPixel64: the pixel is widened to four 16-bit channels. The factors 21845,
// 4369 and 257 are 65535 divided by 3, 15 and 255, so the largest sample of each depth reaches
// 65535.
uint64_t ToARGB64(uint64_t v, const PixelFormat& from)
{
    const auto grey = [](uint64_t level, uint64_t alpha) { return Pack64(alpha, level, level, level); };
    switch (ConverterKey(from))
    {
    case PF_Pal1:
    case PF_Gray1:
        return grey((v & 1) ? 65535 : 0, 0xFFFF);
    case PF_Pal2:
    case PF_Gray2:
        return grey((v & 3) * 21845, 0xFFFF);
    case PF_Pal4:
    case PF_Gray4:
        return grey((v & 15) * 4369, 0xFFFF);
    case PF_Pal8:
    case PF_Gray8:
        return grey((v & 0xFF) * 257, 0xFFFF);
    case PF_Gray16:
        return grey(Word(v, 0), 0xFFFF);
    case PF_GrayA8:
        return grey((v & 0xFF) * 257, ((v >> 8) & 0xFF) * 257);
    case PF_GrayA16:
        return grey(Word(v, 0), Word(v, 1));
    case PF_RGB444:
    case PF_ARGB4444:
    {
        const uint64_t a = from == PF_ARGB4444 ? ((v >> 12) & 15) * 4369 : 0xFFFF;
        return Pack64(a, ((v >> 8) & 15) * 4369, ((v >> 4) & 15) * 4369, (v & 15) * 4369);
    }
    case PF_RGB555:
    case PF_ARGB1555:
    {
        const uint64_t a = from == PF_ARGB1555 ? ((v >> 15) & 1) * 0xFFFF : 0xFFFF;
        return Pack64(a, Widen5To16((v >> 10) & 31), Widen5To16((v >> 5) & 31), Widen5To16(v & 31));
    }
    case PF_RGB565:
        // 63 * 266305 = 0xFFFFFF, so the 6-bit green needs >> 8 to land on 16 bits.
        return Pack64(0xFFFF, Widen5To16((v >> 11) & 31), (((v >> 5) & 63) * 266305) >> 8,
                      Widen5To16(v & 31));
    case PF_RGB24:
        return Pack64(0xFFFF, (v & 0xFF) * 257, ((v >> 8) & 0xFF) * 257, ((v >> 16) & 0xFF) * 257);
    case PF_BGR24:
    case PF_RGB32:
        return Pack64(0xFFFF, ((v >> 16) & 0xFF) * 257, ((v >> 8) & 0xFF) * 257, (v & 0xFF) * 257);
    case PF_ARGB32:
    case kRGBA8:
    case kARGB8:
    case PF_CMYK32:
    case kKYMC8:
    {
        // The source has 8 bits per channel, so going through the 32-bit converter loses nothing
        // and keeps the byte orders and the ink formula in one place.
        const uint32_t argb = PixelToARGB32(static_cast<uint32_t>(v), from);
        return Pack64(Byte(argb, 3) * 257, Byte(argb, 2) * 257, Byte(argb, 1) * 257, Byte(argb, 0) * 257);
    }
    case PF_RGB48:
        return Pack64(0xFFFF, Word(v, 0), Word(v, 1), Word(v, 2));
    case kRGBA16:
        return Pack64(Word(v, 3), Word(v, 0), Word(v, 1), Word(v, 2));
    case PF_BGR48:
    case PF_RGB64:
        return Pack64(0xFFFF, Word(v, 2), Word(v, 1), Word(v, 0));
    case PF_ARGB64:
        return v;
    case PF_CMYK64:
        return Cmyk16ToArgb64(v);
    // The samples are reversed, not the bytes inside each 16-bit sample.
    case kKYMC16:
        return Cmyk16ToArgb64(ReverseWords64(v));
    default:
        return kOpaque64;
    }
}

uint32_t HighBytes(uint64_t argb64)
{
    return Pack32(static_cast<uint32_t>(Word(argb64, 3) >> 8), static_cast<uint32_t>(Word(argb64, 2) >> 8),
                  static_cast<uint32_t>(Word(argb64, 1) >> 8), static_cast<uint32_t>(Word(argb64, 0) >> 8));
}

uint64_t Argb64ToCmyk64(uint64_t v)
{
    const uint64_t r = Word(v, 2), g = Word(v, 1), b = Word(v, 0);
    const uint64_t m = std::max({r, g, b});
    return (m - r) | ((m - g) << 16) | ((m - b) << 32) | ((65535 - m) << 48);
}

uint64_t FromARGB64(uint64_t v, const PixelFormat& to)
{
    const uint64_t a = Word(v, 3), r = Word(v, 2), g = Word(v, 1), b = Word(v, 0);
    // One sum serves the grey and palette cases, which differ in their shift: full white, 64 *
    // 65535 = 4194240, gives 1 after >> 21, 3 after >> 20, 255 after >> 14 and 65535 after >> 6.
    const uint64_t e = Luma64Wide(v);
    switch (ConverterKey(to))
    {
    case PF_Pal1:
    case PF_Gray1:
        return e >> 21;
    case PF_Pal2:
    case PF_Gray2:
        return e >> 20;
    // The weights add 6 bits to 16: four bits need >> 18 (>> 19 would map white to 7).
    case PF_Pal4:
    case PF_Gray4:
        return e >> 18;
    case PF_Pal8:
    case PF_Gray8:
        return e >> 14;
    case PF_Gray16:
        return e >> 6;
    case PF_GrayA8:
        return (e >> 14) | ((a >> 8) << 8);
    case PF_GrayA16:
        return (e >> 6) | (a << 16);
    case PF_RGB444:
        return ((r >> 12) << 8) | ((g >> 12) << 4) | (b >> 12);
    case PF_ARGB4444:
        return ((a >> 12) << 12) | ((r >> 12) << 8) | ((g >> 12) << 4) | (b >> 12);
    case PF_RGB555:
        return ((r >> 11) << 10) | ((g >> 11) << 5) | (b >> 11);
    case PF_ARGB1555:
        return ((a >> 15) << 15) | ((r >> 11) << 10) | ((g >> 11) << 5) | (b >> 11);
    case PF_RGB565:
        return ((r >> 11) << 11) | ((g >> 10) << 5) | (b >> 11);
    case PF_RGB24:
        return (r >> 8) | ((g >> 8) << 8) | ((b >> 8) << 16);
    case PF_BGR24:
        return HighBytes(v) & 0xFFFFFFu;
    case PF_RGB32:
    case PF_ARGB32:
        return HighBytes(v);
    case kRGBA8:
    case kARGB8:
    case PF_CMYK32:
    case kKYMC8:
        return ARGB32ToPixel(HighBytes(v), to);
    case PF_RGB48:
        return r | (g << 16) | (b << 32);
    case kRGBA16:
        return r | (g << 16) | (b << 32) | (a << 48);
    case PF_BGR48:
    case PF_RGB64:
        return b | (g << 16) | (r << 32);
    case PF_ARGB64:
        return v;
    case PF_CMYK64:
        return Argb64ToCmyk64(v);
    case kKYMC16:
        return ReverseWords64(Argb64ToCmyk64(v));
    default:
        return 0;
    }
}

} // namespace

uint64_t ConvertPixel64(uint64_t value, const PixelFormat& from, const PixelFormat& to)
{
    // Equal formats must not take the detour, as it is not neutral: 8-bit CMYK 10, 10, 10, 0
    // becomes grey 245 and would come back as 0, 0, 0, 10. The unused byte of PF_RGB32 would
    // change too.
    if (from == to)
        return value;
    return FromARGB64(ToARGB64(value, from), to);
}

namespace
{

// Which channel (0 R, 1 G, 2 B) is the largest, smallest and middle one in each
// sixth of the hue circle.
struct SectorChannels
{
    // Indices into an R, G, B array. The largest channel equals the value, the smallest follows
    // from the saturation and the middle one carries the position inside the sector.
    int max, min, mid;
};
constexpr SectorChannels kSectorChannels[6] = {{0, 2, 1}, {1, 2, 0}, {1, 0, 2},
                                               {2, 0, 1}, {2, 1, 0}, {0, 1, 2}};

} // namespace

// Takes alpha, hue, saturation and value from the top word down, with a full turn at 65536. Hue
// 32768 at full saturation and value gives h6 = 196608, sector 3 and f = 0; blue is then 65535,
// red 0 and green 65535, which is cyan.
uint64_t HSV64ToRGB64(uint64_t hsv)
{
    const uint64_t alpha = hsv & 0xFFFF000000000000ull;
    const uint64_t h = Word(hsv, 2), s = Word(hsv, 1), v = Word(hsv, 0);
    const uint64_t h6 = 6 * h;
    // At most (6 * 65535) >> 16 = 5, so it stays inside the table.
    const uint64_t sector = h6 >> 16;
    const uint64_t f = h6 & 0xFFFF;
    // The middle channel rises through even sectors and falls through odd ones; t is its distance
    // from the maximum.
    const uint64_t t = (sector & 1) ? f : 65536 - f;
    const uint64_t vmax = v;
    const uint64_t vmin = (v * (65536 - s)) >> 16;
    const uint64_t vmid = (v * (65536 - ((t * s) >> 16))) >> 16;
    uint64_t rgb[3];
    const SectorChannels& sc = kSectorChannels[sector];
    rgb[sc.max] = vmax;
    rgb[sc.min] = vmin;
    rgb[sc.mid] = vmid;
    return alpha | (rgb[0] << 32) | (rgb[1] << 16) | rgb[2];
}

uint64_t RGB64ToHSV64(uint64_t rgb)
{
    const uint64_t alpha = rgb & 0xFFFF000000000000ull;
    const uint64_t ch[3] = {Word(rgb, 2), Word(rgb, 1), Word(rgb, 0)};
    const uint64_t r = ch[0], g = ch[1], b = ch[2];
    // Greys have no hue, and leaving here also keeps both divisions below from a zero divisor.
    if (r == g && g == b)
        return alpha | r;
    // Three comparisons form the index: 4 for blue below green, 2 for blue below red, 1 for green
    // below red. The -1 slots, 2 and 5, would need contradictory answers and cannot occur. Pure
    // green gives 4, which is sector 2.
    const int i = 4 * (b < g) + 2 * (b < r) + (g < r);
    static constexpr int kSector[8] = {3, 4, -1, 5, 2, -1, 1, 0};
    const int sector = kSector[i];
    const SectorChannels& sc = kSectorChannels[sector];
    const uint64_t vmax = ch[sc.max], vmin = ch[sc.min], vmid = ch[sc.mid];
    // Position of the middle channel between the extremes, 0 to 65536. Odd sectors run backwards,
    // matching t in HSV64ToRGB64. For pure green f is 0, so the hue is 2 * 65536 / 6 = 21845, a
    // third of a turn.
    const uint64_t f = ((vmid - vmin) << 16) / (vmax - vmin);
    const uint64_t gfrac = (sector & 1) ? 65536 - f : f;
    // Sector 5 with mid == min lands on a full turn; hue is cyclic, so it is 0.
    const uint64_t hue = ((static_cast<uint64_t>(sector) * 65536 + gfrac) / 6) & 0xFFFF;
    const uint64_t sat = 65535 - vmin * 65535 / vmax;
    return alpha | (hue << 32) | (sat << 16) | vmax;
}

// weight runs from 0 for all a to 256 for all b and is clamped. 256 instead of 255 makes both ends
// exact and the division a shift: 100 and 200 at 64 give (19200 + 12800) >> 8 = 125. Alpha is
// blended like the colours, without premultiplying.
uint32_t BlendARGB32(uint32_t a, uint32_t b, int weight)
{
    const uint32_t w = static_cast<uint32_t>(std::clamp(weight, 0, 256));
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= ((Byte(a, i) * (256 - w) + Byte(b, i) * w) >> 8) << (8 * i);
    return out;
}

// As BlendARGB32, but with 65536 as the full weight, so a weight meant for the 32-bit version must
// be multiplied by 256.
uint64_t BlendARGB64(uint64_t a, uint64_t b, int weight)
{
    const uint64_t w = static_cast<uint64_t>(std::clamp(weight, 0, 65536));
    uint64_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= ((Word(a, i) * (65536 - w) + Word(b, i) * w) >> 16) << (16 * i);
    return out;
}
