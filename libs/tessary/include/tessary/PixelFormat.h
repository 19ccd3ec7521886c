// Pixel layout descriptor: one of the library's own numbered layouts or a bare
// Little CMS 2 pixel-type word, with its queries, names and matching rules, and
// the single-pixel value converters between layouts.
#pragma once

#include <cstdint>
#include <string>

// Own layout numbers. Names give the byte order in memory where it matters
// (PF_RGB24 is bytes R, G, B); 0, 1 and 6 are not assigned.
enum PixelFormatCode : int32_t
{
    PF_None = 0,
    PF_Pal1 = 2,
    PF_Pal2 = 3,
    PF_Pal4 = 4,
    PF_Pal8 = 5,
    PF_Gray1 = 7,
    PF_Gray2 = 8,
    PF_Gray4 = 9,
    PF_Gray8 = 10,
    PF_Gray16 = 11,
    PF_GrayA8 = 12,
    PF_GrayA16 = 13,
    PF_RGB444 = 14,
    PF_ARGB4444 = 15,
    PF_RGB555 = 16,
    PF_ARGB1555 = 17,
    PF_RGB565 = 18,
    PF_RGB24 = 19,  // bytes R, G, B
    PF_BGR24 = 20,  // bytes B, G, R (value 0xRRGGBB)
    PF_RGB32 = 21,  // value 0x..RRGGBB, fourth byte ignored
    PF_ARGB32 = 22, // value 0xAARRGGBB
    PF_CMYK32 = 23,
    PF_RGB48 = 24, // 16-bit R, G, B
    PF_BGR48 = 25, // 16-bit B, G, R
    PF_RGB64 = 26, // 16-bit B, G, R, fourth word ignored
    PF_ARGB64 = 27,
    PF_CMYK64 = 28,
    PF_LcmsOnly = 29, // the lcms2 word alone describes the layout
};

// Colour model numbers reported by PixelFormat::GetColorModel.
enum ColorModel : int32_t
{
    CM_Unknown = 0,
    CM_Paletted = 1,
    CM_Gray = 2,
    CM_GrayAlpha = 3,
    CM_RGB = 4,        // stored B, G, R
    CM_RGBOrdered = 5, // stored R, G, B
    CM_RGBAlpha = 6,
    CM_CMYK = 7,
    CM_Lab = 8,
};

// Little CMS 2 pixel-type words and their fields, kept here so that users of
// the layouts need not include lcms2.h. Values equal lcms2's TYPE_* macros.
namespace lcmsword
{
constexpr uint32_t Bytes(uint32_t w)
{
    return w & 7u;
}
constexpr uint32_t Channels(uint32_t w)
{
    return (w >> 3) & 15u;
}
constexpr uint32_t Extra(uint32_t w)
{
    return (w >> 7) & 7u;
}
constexpr bool DoSwap(uint32_t w)
{
    return (w >> 10) & 1u;
}
constexpr bool Endian16(uint32_t w)
{
    return (w >> 11) & 1u;
}
constexpr bool Planar(uint32_t w)
{
    return (w >> 12) & 1u;
}
constexpr bool Flavor(uint32_t w)
{
    return (w >> 13) & 1u;
}
constexpr bool SwapFirst(uint32_t w)
{
    return (w >> 14) & 1u;
}
constexpr uint32_t Space(uint32_t w)
{
    return (w >> 16) & 31u;
}
constexpr bool Float(uint32_t w)
{
    return (w >> 22) & 1u;
}
constexpr uint32_t WithBytes(uint32_t w, uint32_t bytes)
{
    return (w & ~7u) | (bytes & 7u);
}

constexpr uint32_t kFloatFlag = 1u << 22;
constexpr uint32_t kFlavorFlag = 1u << 13;
constexpr uint32_t kEndian16Flag = 1u << 11;

constexpr uint32_t SpaceGray = 3, SpaceRGB = 4, SpaceCMY = 5, SpaceCMYK = 6, SpaceLab = 10;

constexpr uint32_t GRAY_8 = 0x30009;
constexpr uint32_t GRAY_16 = 0x3000A;
constexpr uint32_t GRAYA_8 = 0x30089;
constexpr uint32_t GRAYA_16 = 0x3008A;
constexpr uint32_t RGB_8 = 0x40019;
constexpr uint32_t BGR_8 = 0x40419;
constexpr uint32_t RGBA_8 = 0x40099;
constexpr uint32_t ARGB_8 = 0x44099;
constexpr uint32_t BGRA_8 = 0x44499;
constexpr uint32_t RGB_16 = 0x4001A;
constexpr uint32_t BGR_16 = 0x4041A;
constexpr uint32_t RGBA_16 = 0x4009A;
constexpr uint32_t BGRA_16 = 0x4449A;
constexpr uint32_t CMYK_8 = 0x60021;
constexpr uint32_t KYMC_8 = 0x60421;
constexpr uint32_t CMYK_16 = 0x60022;
constexpr uint32_t KYMC_16 = 0x60422;
constexpr uint32_t Lab_8 = 0xA0019;
constexpr uint32_t Lab_16 = 0xA001A;
constexpr uint32_t RGB_FLT = 0x44001C;
constexpr uint32_t RGBA_FLT = 0x44009C;
constexpr uint32_t RGBA_HALF_FLT = 0x44009A;
constexpr uint32_t GRAY_FLT = 0x43000C;
} // namespace lcmsword

class PixelFormat
{
public:
    // Default: plain, own number 0 (no layout).
    constexpr PixelFormat() = default;
    // A code below 30 is an own number (with the lcms2 word that number carries,
    // if any); 30 and above is an lcms2 word.
    PixelFormat(int32_t code) { SetCode(code); }
    void SetCode(int32_t code);
    static PixelFormat FromLcmsType(uint32_t word);
    // Inverse of SetCode: the own number, or the lcms2 word of an lcms2-only layout.
    int32_t GetCode() const { return m_format == PF_LcmsOnly ? m_lcmsType : m_format; }

    bool IsPlain() const { return m_isPlain != 0; }
    bool IsLcmsOnly() const { return m_format == PF_LcmsOnly; }
    // The lcms2 word, 0 when the layout has none.
    uint32_t GetLcmsType() const { return static_cast<uint32_t>(m_lcmsType); }
    // Own number 0-28, or PF_LcmsOnly.
    int32_t GetFormatNumber() const { return m_format; }

    int GetBitsPerPixel() const;
    int GetBitsPerSample() const;
    int GetBytesPerPixel() const;
    int GetSamplesPerPixel() const;
    int GetColorChannels() const;
    bool HasAlpha() const;
    // Index of the alpha sample within a pixel of whole-byte samples; -1 when
    // the layout has no alpha, more than one extra sample or packed samples.
    int GetAlphaSample() const;
    bool IsPaletted() const;
    bool IsValid() const;
    bool IsFloat() const { return !IsPlain() && lcmsword::Float(GetLcmsType()); }
    // Own numbers answer from their table whatever the flag; for lcms2-only
    // layouts the flag reports grey and RGB with extra channels as 3 and 6.
    ColorModel GetColorModel(bool separateAlpha = true) const;

    // Plain left side: own numbers compared; otherwise both must carry equal words.
    bool operator==(const PixelFormat& other) const;
    bool operator!=(const PixelFormat& other) const { return !(*this == other); }
    // True when this is not lcms2-only and has that own number.
    bool operator==(int32_t number) const { return m_format != PF_LcmsOnly && m_format == number; }
    bool operator!=(int32_t number) const { return !(*this == number); }

    // Same layout apart from alpha bits, so rows copy unchanged.
    bool MatchesIgnoringAlpha(const PixelFormat& other) const;
    // Own number for a bit depth: 1->7, 2->8, 4->9, 8->10, 16->16/17, 24->20,
    // 32->21/22, 48->25, 64->26/27; anything else 0.
    static PixelFormat FromBitsPerPixel(int bits, bool alpha);
    // Layout with 8 (bits != 16) or 16 bits per integer sample in which this
    // layout's pixels are processed; 0 for paletted layouts.
    PixelFormat GetWorkingFormat(int bits) const;
    // 0-3: how well this layout holds pixels of colour model `model`.
    int ModelMatch(int model) const;
    // 0-3: how well this layout holds pixels of `other`.
    int MatchLevel(const PixelFormat& other) const;
    // Display name: the long form is the table name ("32 bit ARGB", "BGRA/8"),
    // the short form is model/bits ("RGB/8", "RGBA/16").
    std::string GetName(bool longForm = false) const;

private:
    int32_t m_isPlain = 1;
    int32_t m_lcmsType = 0;
    int32_t m_format = PF_None;
};

bool PixelFormatsMatchIgnoringAlpha(const PixelFormat& a, const PixelFormat& b);

// Single-pixel converters. A raw value is the pixel's bytes read
// little-endian; ARGB32 is 0xAARRGGBB and ARGB64 holds alpha in bits 48-63,
// R 32-47, G 16-31 and B 0-15. Layouts without a rule give 0.

// Raw value -> ARGB32 (opaque unless the layout has alpha).
uint32_t PixelToARGB32(uint32_t value, const PixelFormat& format);
// ARGB32 -> raw value.
uint32_t ARGB32ToPixel(uint32_t argb, const PixelFormat& format);
// Naive CMYK: m = max(R, G, B); C = m - R, M = m - G, Y = m - B, K = 255 - m, as bytes C, M, Y, K.
uint32_t ARGB32ToCMYK32(uint32_t argb);
// Raw value of up to 64 bits from one layout to another through ARGB64;
// returned unchanged when the layouts are equal.
uint64_t ConvertPixel64(uint64_t value, const PixelFormat& from, const PixelFormat& to);
// HSV in 16-bit fixed point: hue bits 32-47, saturation 16-31, value 0-15;
// alpha (bits 48-63) passes through.
uint64_t HSV64ToRGB64(uint64_t hsv);
uint64_t RGB64ToHSV64(uint64_t rgb);
// Per channel (a * (256 - w) + b * w) >> 8 with w in 0..256.
uint32_t BlendARGB32(uint32_t a, uint32_t b, int weight);
// Per 16-bit channel (a * (65536 - w) + b * w) >> 16 with w in 0..65536.
uint64_t BlendARGB64(uint64_t a, uint64_t b, int weight);
