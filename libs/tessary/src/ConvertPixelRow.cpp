// ConvertPixelRow: the direct paths (plain copy, depth changes, flavour flips,
// naive CMYK, float clamping and tone mapping) in front of the cached Little CMS
// transform, and the alpha rules after it; ConvertPalettedRow in front of it.
#include "tessary/ConvertPixelRow.h"

#include "tessary/IxaImage.h"
#include "tessary/Memory.h"

#include "ColorManagement.h"
#include "LcmsLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

using lcmsword::Space;

uint8_t* Bytes(void* p)
{
    return static_cast<uint8_t*>(p);
}
const uint8_t* Bytes(const void* p)
{
    return static_cast<const uint8_t*>(p);
}

uint32_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void Store16(uint8_t* p, uint32_t v)
{
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}

// --- layouts without an lcms2 word ---------------------------------------------

// Colour model with the sample order that a plain path must preserve; -1 when a
// layout has no such plain order.
int PlainModel(const PixelFormat& f)
{
    if (!f.IsLcmsOnly())
        return f.GetColorModel(true);
    switch (f.GetLcmsType())
    {
    case lcmsword::GRAY_8:
    case lcmsword::GRAY_16:
        return CM_Gray;
    case lcmsword::GRAYA_8:
    case lcmsword::GRAYA_16:
        return CM_GrayAlpha;
    case lcmsword::BGR_8:
    case lcmsword::BGR_16:
        return CM_RGB;
    case lcmsword::RGB_8:
    case lcmsword::RGB_16:
        return CM_RGBOrdered;
    case lcmsword::BGRA_8:
    case lcmsword::BGRA_16:
        return CM_RGBAlpha;
    case lcmsword::CMYK_8:
    case lcmsword::CMYK_16:
        return CM_CMYK;
    default:
        return -1;
    }
}

// The lcms2 word whose bytes match an own layout that has none. Used when the
// other side exists only as an lcms2 word in another colour model: the
// single-pixel converters cannot read such words, Little CMS can.
uint32_t LcmsTwin(const PixelFormat& f)
{
    switch (f.GetFormatNumber())
    {
    case PF_Gray16:
        return lcmsword::GRAY_16;
    case PF_GrayA8:
        return lcmsword::GRAYA_8;
    case PF_GrayA16:
        return lcmsword::GRAYA_16;
    case PF_ARGB64:
        return lcmsword::BGRA_16;
    default:
        return 0;
    }
}

// Swaps the plain side of a plain/lcms2-only pair for its lcms2 twin where the
// plain paths could only reach the other side pixel by pixel.
void UseLcmsTwin(PixelFormat& plain, const PixelFormat& other)
{
    if (!plain.IsPlain() || !other.IsLcmsOnly() || PlainModel(other) == PlainModel(plain))
        return;
    if (const uint32_t twin = LcmsTwin(plain))
        plain = PixelFormat::FromLcmsType(twin);
}

// Per-sample depth change (or copy) between layouts of one model and order.
void ConvertSamples(const PixelFormat& sf, const uint8_t* src, uint8_t* dst, const PixelFormat& df,
                    int64_t count)
{
    const int n = sf.GetSamplesPerPixel();
    const int sb = sf.GetBytesPerPixel(), db = df.GetBytesPerPixel();
    const int sbits = sf.GetBitsPerSample(), dbits = df.GetBitsPerSample();
    for (int64_t i = 0; i < count; ++i, src += sb, dst += db)
        for (int k = 0; k < n; ++k)
        {
            if (sbits == 8 && dbits == 8)
                dst[k] = src[k];
            else if (sbits == 8)
                Store16(dst + 2 * k, src[k] * 257u);
            else if (dbits == 8)
                dst[k] = src[2 * k + 1];
            else
                std::memcpy(dst + 2 * k, src + 2 * k, 2);
        }
}

// Grey with alpha (12, 13) into 22 or 27.
void GreyAlphaToArgb(const PixelFormat& sf, const uint8_t* src, uint8_t* dst, const PixelFormat& df,
                     int64_t count)
{
    const bool wideSrc = sf.GetBitsPerSample() == 16, wideDst = df == PF_ARGB64;
    for (int64_t i = 0; i < count; ++i)
    {
        if (wideDst)
        {
            const uint32_t g = wideSrc ? Load16(src + 4 * i) : src[2 * i] * 257u;
            const uint32_t a = wideSrc ? Load16(src + 4 * i + 2) : src[2 * i + 1] * 257u;
            for (int k = 0; k < 3; ++k)
                Store16(dst + 8 * i + 2 * k, g);
            Store16(dst + 8 * i + 6, a);
        }
        else
        {
            const uint8_t g = wideSrc ? src[4 * i + 1] : src[2 * i];
            const uint8_t a = wideSrc ? src[4 * i + 3] : src[2 * i + 1];
            dst[4 * i] = dst[4 * i + 1] = dst[4 * i + 2] = g;
            dst[4 * i + 3] = a;
        }
    }
}

// Per pixel through the single-pixel converters. A source without alpha gives
// an opaque destination, or keeps the destination's alpha with keepDestAlpha.
void ConvertPerPixel(const PixelFormat& sf, const void* src, void* dst, const PixelFormat& df,
                     bool keepDestAlpha, int64_t count)
{
    for (int64_t done = 0; done < count;)
    {
        const int n = static_cast<int>(std::min<int64_t>(count - done, 1 << 20));
        const int64_t sOff = done * sf.GetBitsPerPixel() / 8, dOff = done * df.GetBitsPerPixel() / 8;
        IxaImage in(const_cast<uint8_t*>(Bytes(src)) + sOff, n, 1, sf), out(Bytes(dst) + dOff, n, 1, df);
        if (!sf.HasAlpha() && df.HasAlpha())
        {
            for (int x = 0; x < n; ++x)
            {
                uint64_t c = in.GetPixelARGB64(x, 0);
                const uint64_t alpha = keepDestAlpha ? out.GetPixelARGB64(x, 0) >> 48 : 0xFFFF;
                c = (c & 0xFFFFFFFFFFFFull) | (alpha << 48);
                out.SetPixelARGB64(x, 0, c);
            }
        }
        else
            in.Blit(in.GetRect(), out, 0, 0, 0);
        done += n;
    }
}

bool ConvertPlain(const PixelFormat& sf, const void* src, void* dst, const PixelFormat& df,
                  bool keepDestAlpha, int64_t count, bool allowPixelFallback)
{
    const int sbits = sf.GetBitsPerSample(), dbits = df.GetBitsPerSample();
    const int sm = PlainModel(sf), dm = PlainModel(df);
    if ((sbits == 8 || sbits == 16) && (dbits == 8 || dbits == 16) && sm >= 0 && sm == dm &&
        sf.GetSamplesPerPixel() <= df.GetSamplesPerPixel())
    {
        ConvertSamples(sf, Bytes(src), Bytes(dst), df, count);
        return true;
    }
    if ((sf == PF_GrayA8 || sf == PF_GrayA16) && (df == PF_ARGB32 || df == PF_ARGB64))
    {
        GreyAlphaToArgb(sf, Bytes(src), Bytes(dst), df, count);
        return true;
    }
    if (!allowPixelFallback)
        return false;
    ConvertPerPixel(sf, src, dst, df, keepDestAlpha, count);
    return true;
}

// --- lcms2-described layouts ----------------------------------------------------

// Words that differ only in byte count and min-is-white flavour.
bool ConvertDepthAndFlavour(const LcmsLayout& s, const LcmsLayout& d, const uint8_t* src, uint8_t* dst,
                            int64_t count)
{
    // The byte order flag means nothing when either side has 1-byte samples.
    const bool byteSide = s.BytesPerSample() == 1 || d.BytesPerSample() == 1;
    const uint32_t ignored = 7u | lcmsword::kFlavorFlag | (byteSide ? lcmsword::kEndian16Flag : 0u);
    if (((s.Word() ^ d.Word()) & ~ignored) != 0 || !s.IsInteger() || !d.IsInteger())
        return false;
    const uint32_t flip = (s.Reversed() != d.Reversed()) ? 0xFFFFu : 0;
    const int64_t samples = count * (s.Channels() + s.Extra());
    const uint32_t sb = s.BytesPerSample(), db = d.BytesPerSample();
    const bool msbFirst = lcmsword::Endian16(s.Word());
    for (int64_t i = 0; i < samples; ++i)
    {
        if (sb == 2 && db == 2)
            Store16(dst + 2 * i, Load16(src + 2 * i) ^ flip);
        else if (db == 2)
            Store16(dst + 2 * i, (src[i] ^ (flip & 0xFF)) * 257u);
        else
            dst[i] =
                static_cast<uint8_t>((sb == 2 ? src[2 * i + (msbFirst ? 0 : 1)] : src[i]) ^ (flip & 0xFF));
    }
    return true;
}

bool IsCmykSpace(uint32_t w)
{
    return Space(w) == lcmsword::SpaceCMYK || Space(w) == lcmsword::SpaceCMY;
}

// Extra channel of the destination: the source's, else opaque, else left alone.
void WriteExtra(const LcmsLayout& s, const LcmsLayout& d, const uint8_t* sp, uint8_t* dp, bool keepDestAlpha)
{
    if (d.Extra() == 0)
        return;
    if (s.Extra() > 0)
        d.Write16(dp, d.ExtraOffset(0), s.Read16(sp, s.ExtraOffset(0)));
    else if (!keepDestAlpha)
        d.Write16(dp, d.ExtraOffset(0), 0xFFFF);
}

// Without a profile: CMY(K) into RGB by R = max(0, 1 - C - K), and RGB into CMY(K)
// by m = max(R, G, B), C = m - R, K = 1 - m; at the depth of each side.
bool ConvertNaiveCmyk(const LcmsLayout& s, const LcmsLayout& d, const uint8_t* src, uint8_t* dst,
                      bool keepDestAlpha, int64_t count)
{
    if (!s.IsInteger() || !d.IsInteger())
        return false;
    const bool toRgb = IsCmykSpace(s.Word()) && Space(d.Word()) == lcmsword::SpaceRGB && d.Channels() == 3;
    const bool fromRgb = Space(s.Word()) == lcmsword::SpaceRGB && s.Channels() == 3 && IsCmykSpace(d.Word());
    if (!toRgb && !fromRgb)
        return false;
    const uint32_t sb = s.PixelBytes(), db = d.PixelBytes();
    for (int64_t i = 0; i < count; ++i, src += sb, dst += db)
    {
        if (toRgb)
        {
            const int64_t k = s.Channels() >= 4 ? s.ReadColour16(src, 3) : 0;
            for (uint32_t c = 0; c < 3; ++c)
                d.WriteColour16(
                    dst, c, static_cast<uint32_t>(std::max<int64_t>(0, 65535 - s.ReadColour16(src, c) - k)));
        }
        else
        {
            uint32_t rgb[3];
            for (uint32_t c = 0; c < 3; ++c)
                rgb[c] = s.ReadColour16(src, c);
            const uint32_t m = std::max({rgb[0], rgb[1], rgb[2]});
            for (uint32_t c = 0; c < 3; ++c)
                d.WriteColour16(dst, c, m - rgb[c]);
            if (d.Channels() >= 4)
                d.WriteColour16(dst, 3, 65535 - m);
        }
        WriteExtra(s, d, src, dst, keepDestAlpha);
    }
    return true;
}

// After the transform: extra channels copied when both sides have the same
// number, else one destination extra channel made opaque (unless kept). A
// source whose extra sample is filler counts as one without.
void ApplyAlphaRules(const LcmsLayout& s, const LcmsLayout& d, const uint8_t* src, uint8_t* dst,
                     bool keepDestAlpha, int64_t count, bool sourceFiller = false)
{
    const uint32_t sourceExtra = sourceFiller ? 0 : s.Extra();
    const bool copy = sourceExtra > 0 && sourceExtra == d.Extra() && s.IsInteger() && d.IsInteger();
    const bool opaque = sourceExtra == 0 && !keepDestAlpha && d.Extra() == 1 && d.IsInteger();
    if (!copy && !opaque)
        return;
    const uint32_t sb = s.PixelBytes(), db = d.PixelBytes();
    for (int64_t i = 0; i < count; ++i, src += sb, dst += db)
    {
        if (opaque)
            d.Write16(dst, d.ExtraOffset(0), 0xFFFF);
        else
            for (uint32_t e = 0; e < s.Extra(); ++e)
                d.Write16(dst, d.ExtraOffset(e), s.Read16(src, s.ExtraOffset(e)));
    }
}

// --- float sources --------------------------------------------------------------

float HalfToFloat(uint16_t h)
{
    const uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 31, mant = h & 1023;
    float v;
    if (exp == 0)
        v = std::ldexp(static_cast<float>(mant), -24);
    else if (exp == 31)
        v = mant ? NAN : INFINITY;
    else
        v = std::ldexp(static_cast<float>(mant | 1024), static_cast<int>(exp) - 25);
    return sign ? -v : v;
}

float ReadFloatSample(const uint8_t* p, uint32_t bytes)
{
    if (bytes == 2)
        return HalfToFloat(static_cast<uint16_t>(Load16(p)));
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// NaN and negative values give 0, values above 1 give 1.
float Clamp01(float v)
{
    return v > 0.f ? (v < 1.f ? v : 1.f) : 0.f;
}

bool IsUnitRangeFloat(uint32_t w)
{
    const uint32_t sp = Space(w);
    return lcmsword::Float(w) && (lcmsword::Bytes(w) == 4 || lcmsword::Bytes(w) == 2) &&
           (sp == lcmsword::SpaceGray || sp == lcmsword::SpaceRGB || IsCmykSpace(w));
}

// Float samples of a 0..1 colour space as the same word with 16-bit integer
// samples; min-is-white words keep their flavour.
uint32_t FloatToWords(uint32_t w, const uint8_t* src, std::vector<uint8_t>& out, int64_t count)
{
    const uint32_t bytes = lcmsword::Bytes(w);
    const int64_t samples = count * (lcmsword::Channels(w) + lcmsword::Extra(w));
    out.resize(static_cast<size_t>(samples * 2));
    for (int64_t i = 0; i < samples; ++i)
        Store16(out.data() + 2 * i,
                static_cast<uint32_t>(Clamp01(ReadFloatSample(src + i * bytes, bytes)) * 65535.f + 0.5f));
    return lcmsword::WithBytes(w & ~lcmsword::kFloatFlag, 2);
}

// NaN and infinities replaced, for float spaces outside 0..1 (Lab, XYZ, ...).
void SanitiseFloats(uint32_t w, const uint8_t* src, std::vector<uint8_t>& out, int64_t count)
{
    const int64_t samples = count * (lcmsword::Channels(w) + lcmsword::Extra(w));
    out.resize(static_cast<size_t>(samples * 4));
    for (int64_t i = 0; i < samples; ++i)
    {
        float v;
        std::memcpy(&v, src + 4 * i, 4);
        v = std::isnan(v) ? 0.f : std::clamp(v, -1e6f, 1e6f);
        std::memcpy(out.data() + 4 * i, &v, 4);
    }
}

uint8_t ToneMap(float v, float factor)
{
    float x = std::isnan(v) ? 0.f : std::max(0.f, v * factor);
    if (x > 1.f)
        x = std::log((x - 1.f) * 0.184874f + 1.f) / 0.184874f + 1.f;
    const float byte = std::pow(x, 0.4545f) * 84.66f;
    return static_cast<uint8_t>(std::isnan(byte) ? 255.f : std::clamp(byte, 0.f, 255.f));
}

// 32-bit float RGB(A) into 8-bit RGB(A) through the HDR exposure curve.
bool ToneMapFloatRow(const LcmsLayout& s, const LcmsLayout& d, const uint8_t* src, uint8_t* dst,
                     bool keepDestAlpha, int64_t count)
{
    const float exposure = GetHdrExposure();
    if (!(exposure > -50.f) || !lcmsword::Float(s.Word()) || s.BytesPerSample() != 4 ||
        Space(s.Word()) != lcmsword::SpaceRGB || s.Channels() != 3 || Space(d.Word()) != lcmsword::SpaceRGB ||
        !d.IsInteger() || d.BytesPerSample() != 1 || d.Channels() != 3 || d.Extra() > 1)
        return false;
    const float factor = std::exp2(std::clamp(exposure + 2.47393f, -20.f, 20.f));
    const uint32_t sb = s.PixelBytes(), db = d.PixelBytes();
    for (int64_t i = 0; i < count; ++i, src += sb, dst += db)
    {
        for (uint32_t c = 0; c < 3; ++c)
            dst[d.ColourOffset(c)] = ToneMap(ReadFloatSample(src + s.ColourOffset(c), 4), factor);
        if (d.Extra() == 0)
            continue;
        if (s.Extra() > 0)
        {
            const float a = ReadFloatSample(src + s.ExtraOffset(0), 4);
            dst[d.ExtraOffset(0)] =
                static_cast<uint8_t>(std::clamp(std::isnan(a) ? 0.f : a * 255.4f, 0.f, 255.f));
        }
        else if (!keepDestAlpha)
            dst[d.ExtraOffset(0)] = 255;
    }
    return true;
}

bool ConvertLcms(uint32_t sw, const uint8_t* src, uint8_t* dst, uint32_t dw, bool keepDestAlpha,
                 int64_t count, bool applyProfile)
{
    const LcmsLayout s(sw), d(dw);
    if (!applyProfile)
    {
        if (ConvertDepthAndFlavour(s, d, src, dst, count))
            return true;
        if (ConvertNaiveCmyk(s, d, src, dst, keepDestAlpha, count))
            return true;
    }
    if (!CmsTransformRow(sw, dw, applyProfile, src, dst, count))
    {
        // A profile that Little CMS refuses for these layouts: convert without it.
        return applyProfile && ConvertLcms(sw, src, dst, dw, keepDestAlpha, count, false);
    }
    ApplyAlphaRules(s, d, src, dst, keepDestAlpha, count);
    return true;
}

// Float source rows as the transform takes them: 0..1 spaces as 16-bit
// integers, other spaces with NaN and infinities replaced, half floats as
// they are; `in` then points at this thread's scratch. Returns the word.
uint32_t PrepareFloatSource(uint32_t sw, const uint8_t*& in, int64_t count)
{
    // Scratch of this thread; the words it holds are consumed before returning.
    thread_local std::vector<uint8_t> scratch;
    if (IsUnitRangeFloat(sw))
        sw = FloatToWords(sw, in, scratch, count);
    else if (lcmsword::Bytes(sw) == 4)
        SanitiseFloats(sw, in, scratch, count);
    else
        scratch.assign(in, in + count * LcmsLayout(sw).PixelBytes());
    in = scratch.data();
    return sw;
}

// An own layout without an lcms2 word as it meets a profile: the word of the
// byte-equal layout (whose extra sample may be filler rather than alpha), or
// the word of a layout that its pixels convert into (and back from) first.
struct ProfiledSide
{
    uint32_t word = 0;
    bool filler = false;
    PixelFormat stage; // invalid: the pixels are read and written as the word
};

bool ProfiledSideOf(const PixelFormat& f, ProfiledSide& side)
{
    side = ProfiledSide{};
    if (!f.IsPlain())
    {
        side.word = f.GetLcmsType();
        return true;
    }
    if (const uint32_t twin = LcmsTwin(f))
    {
        side.word = twin;
        return true;
    }
    switch (f.GetFormatNumber())
    {
    case PF_CMYK32:
        side.word = lcmsword::CMYK_8;
        return true;
    case PF_CMYK64:
        side.word = lcmsword::CMYK_16;
        return true;
    case PF_RGB32:
        side.word = lcmsword::BGRA_8;
        side.filler = true;
        return true;
    case PF_RGB64:
        side.word = lcmsword::BGRA_16;
        side.filler = true;
        return true;
    case PF_Gray1:
    case PF_Gray2:
    case PF_Gray4:
        side.stage = PixelFormat(PF_Gray8);
        break;
    case PF_RGB444:
    case PF_RGB555:
    case PF_RGB565:
        side.stage = PixelFormat(PF_BGR24);
        break;
    case PF_ARGB4444:
    case PF_ARGB1555:
        side.stage = PixelFormat(PF_ARGB32);
        break;
    default: // palette indices are no colours
        return false;
    }
    side.word = side.stage.GetLcmsType();
    return true;
}

// Through the source profile when one side is an own layout without an lcms2
// word. False, with the destination untouched, when a side has no colours or
// Little CMS refuses the transform.
bool ConvertProfiledPlain(const PixelFormat& sf, const void* src, void* dst, const PixelFormat& df,
                          bool keepDestAlpha, int64_t count)
{
    ProfiledSide s, d;
    if (!ProfiledSideOf(sf, s) || !ProfiledSideOf(df, d))
        return false;
    thread_local std::vector<uint8_t> stagedIn, stagedOut;
    const uint8_t* in = Bytes(src);
    if (s.stage.IsValid())
    {
        stagedIn.resize(static_cast<size_t>(count * s.stage.GetBytesPerPixel()));
        ConvertPerPixel(sf, src, stagedIn.data(), s.stage, false, count);
        in = stagedIn.data();
    }
    uint32_t sw = s.word;
    if (lcmsword::Float(sw))
        sw = PrepareFloatSource(sw, in, count);
    uint8_t* out = Bytes(dst);
    if (d.stage.IsValid())
    {
        stagedOut.resize(static_cast<size_t>(count * d.stage.GetBytesPerPixel()));
        if (keepDestAlpha) // the destination's alpha rides along
            ConvertPerPixel(df, dst, stagedOut.data(), d.stage, false, count);
        out = stagedOut.data();
    }
    if (!CmsTransformRow(sw, d.word, true, in, out, count))
        return false;
    // a filler destination sample is left alone
    ApplyAlphaRules(LcmsLayout(sw), LcmsLayout(d.word), in, out, keepDestAlpha || d.filler, count, s.filler);
    if (d.stage.IsValid())
        ConvertPerPixel(d.stage, out, dst, df, false, count);
    return true;
}

} // namespace

bool ConvertPixelRow(const PixelFormat& srcFormat, const void* src, void* dst, const PixelFormat& dstFormat,
                     bool keepDestAlpha, int64_t count, bool allowPixelFallback, bool useSourceProfile)
{
    if (count <= 0 || !src || !dst || !srcFormat.IsValid() || !dstFormat.IsValid())
        return false;
    // 1. Same layout and no profile: a plain copy, without the lock.
    if (srcFormat == dstFormat && !(useSourceProfile && SourceProfileActive()))
    {
        MemMove(dst, src, static_cast<size_t>((count * srcFormat.GetBitsPerPixel() + 7) / 8));
        return true;
    }
    IXA_LOCK_GUARD(GlobalLcmsLock());
    const bool applyProfile = useSourceProfile && SourceProfileActive();
    // A profile reaches own layouts without an lcms2 word too.
    if (applyProfile && (srcFormat.IsPlain() || dstFormat.IsPlain()) &&
        ConvertProfiledPlain(srcFormat, src, dst, dstFormat, keepDestAlpha, count))
        return true;
    PixelFormat sf = srcFormat, df = dstFormat;
    UseLcmsTwin(sf, dstFormat);
    UseLcmsTwin(df, srcFormat);
    if (sf.IsPlain() || df.IsPlain())
        return ConvertPlain(sf, src, dst, df, keepDestAlpha, count, allowPixelFallback);

    uint32_t sw = sf.GetLcmsType();
    const uint32_t dw = df.GetLcmsType();
    const uint8_t* in = Bytes(src);
    if (lcmsword::Float(sw))
    {
        if (ToneMapFloatRow(LcmsLayout(sw), LcmsLayout(dw), in, Bytes(dst), keepDestAlpha, count))
            return true;
        sw = PrepareFloatSource(sw, in, count);
    }
    return ConvertLcms(sw, in, Bytes(dst), dw, keepDestAlpha, count, applyProfile);
}

bool ConvertPalettedRow(const void* src, void* dst, const PixelFormat& srcFormat,
                        const PixelFormat& dstFormat, bool keepDestAlpha, bool useSourceProfile,
                        int64_t count, const uint32_t* palette, int paletteCount)
{
    if (!palette || !srcFormat.IsPaletted())
        return ConvertPixelRow(srcFormat, src, dst, dstFormat, keepDestAlpha, count, true, useSourceProfile);
    if (count <= 0 || !src || !dst)
        return false;
    const int bpp = srcFormat.GetBitsPerPixel();
    const bool anyAlpha =
        std::any_of(palette, palette + std::max(paletteCount, 0), [](uint32_t c) { return c >> 24; });
    const uint32_t forceOpaque = anyAlpha ? 0 : 0xFF000000u;
    thread_local std::vector<uint32_t> argb;
    argb.resize(static_cast<size_t>(count));
    const uint8_t* idx = Bytes(src);
    for (int64_t x = 0; x < count; ++x)
    {
        const int64_t bit = x * bpp;
        const uint32_t i = bpp == 8 ? idx[x] : (idx[bit >> 3] >> (bit & 7)) & ((1u << bpp) - 1);
        argb[static_cast<size_t>(x)] =
            static_cast<int>(i) < paletteCount ? (palette[i] | forceOpaque) : 0xFF000000u;
    }
    return ConvertPixelRow(PF_ARGB32, argb.data(), dst, dstFormat, true, count, true, useSourceProfile);
}
