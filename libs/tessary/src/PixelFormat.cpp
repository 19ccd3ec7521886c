// PixelFormat: the table behind the own numbers, queries, names and matching.
#include "tessary/PixelFormat.h"

#include <lcms2.h>

#include <algorithm>

// Describes a pixel layout in one of two ways and answers questions about it. A layout is an own
// number, looked up in kOwnFormats, or an lcms2 word, whose fields are decoded; some own numbers
// carry a word as well, and then the size queries read the word and not the table. SetCode and
// FromLcmsType set the three fields that the queries depend on. These checks tie the lcmsword
// constants to lcms2's own, so a difference stops the build.
static_assert(lcmsword::GRAY_8 == TYPE_GRAY_8 && lcmsword::GRAY_16 == TYPE_GRAY_16);
static_assert(lcmsword::GRAYA_8 == TYPE_GRAYA_8 && lcmsword::GRAYA_16 == TYPE_GRAYA_16);
static_assert(lcmsword::RGB_8 == TYPE_RGB_8 && lcmsword::BGR_8 == TYPE_BGR_8);
static_assert(lcmsword::RGBA_8 == TYPE_RGBA_8 && lcmsword::ARGB_8 == TYPE_ARGB_8 &&
              lcmsword::BGRA_8 == TYPE_BGRA_8);
static_assert(lcmsword::RGB_16 == TYPE_RGB_16 && lcmsword::BGR_16 == TYPE_BGR_16);
static_assert(lcmsword::RGBA_16 == TYPE_RGBA_16 && lcmsword::BGRA_16 == TYPE_BGRA_16);
static_assert(lcmsword::CMYK_8 == TYPE_CMYK_8 && lcmsword::KYMC_8 == TYPE_KYMC_8);
static_assert(lcmsword::CMYK_16 == TYPE_CMYK_16 && lcmsword::KYMC_16 == TYPE_KYMC_16);
static_assert(lcmsword::Lab_8 == TYPE_Lab_8 && lcmsword::Lab_16 == TYPE_Lab_16);
static_assert(lcmsword::RGB_FLT == TYPE_RGB_FLT && lcmsword::RGBA_FLT == TYPE_RGBA_FLT);
static_assert(lcmsword::RGBA_HALF_FLT == TYPE_RGBA_HALF_FLT && lcmsword::GRAY_FLT == TYPE_GRAY_FLT);

namespace
{

struct OwnFormat
{
    // bpp includes unused bits and spp includes alpha, while channels does not: the 32 bit RGB row
    // has 32, 8, 3, 3 and the 32 bit ARGB row 32, 8, 4, 3. For 565 bps is 5 although green has six
    // bits.
    uint8_t bpp, bps, spp, channels;
    bool alpha;
    ColorModel model;
    // Zero marks a row without a word, which SetCode turns into a plain format.
    uint32_t lcmsWord;
    // In the RGB rows the long name reads from the top bits down but the lcms2 word in memory
    // order, so the BGR_8 row is called 24 bit RGB.
    const char* longName;
    const char* shortName; // null: no stored short name
};

// Indexed by own number 0-28; rows with bpp 0 are not assigned.
constexpr OwnFormat kOwnFormats[29] = {
    {0, 0, 0, 0, false, CM_Unknown, 0, nullptr, nullptr},
    {0, 0, 0, 0, false, CM_Unknown, 0, nullptr, nullptr},
    {1, 1, 1, 1, false, CM_Paletted, 0, "2 colors paletted", "2 colors"},
    {2, 2, 1, 1, false, CM_Paletted, 0, "4 colors paletted", "4 colors"},
    {4, 4, 1, 1, false, CM_Paletted, 0, "16 colors paletted", "16 colors"},
    {8, 8, 1, 1, false, CM_Paletted, 0, "256 colors paletted", "256 colors"},
    {0, 0, 0, 0, false, CM_Unknown, 0, nullptr, nullptr},
    {1, 1, 1, 1, false, CM_Gray, 0, "1 bit grayscale", "Gray/1"},
    {2, 2, 1, 1, false, CM_Gray, 0, "2 bit grayscale", "Gray/2"},
    {4, 4, 1, 1, false, CM_Gray, 0, "4 bit grayscale", "Gray/4"},
    {8, 8, 1, 1, false, CM_Gray, lcmsword::GRAY_8, "8 bit grayscale", "Gray/8"},
    {16, 16, 1, 1, false, CM_Gray, 0, "16 bit grayscale", "Gray/16"},
    {16, 8, 2, 1, true, CM_GrayAlpha, 0, "8 bit alpha-grayscale", "GrayA/8"},
    {32, 16, 2, 1, true, CM_GrayAlpha, 0, "16 bit alpha-grayscale", "GrayA/16"},
    {16, 4, 3, 3, false, CM_RGB, 0, "12 bit RGB (444)", nullptr},
    {16, 4, 4, 3, true, CM_RGBAlpha, 0, "16 bit ARGB (4444)", nullptr},
    {16, 5, 3, 3, false, CM_RGB, 0, "15 bit RGB (555)", nullptr},
    {16, 5, 4, 3, true, CM_RGBAlpha, 0, "16 bit ARGB (1555)", nullptr},
    {16, 5, 3, 3, false, CM_RGB, 0, "16 bit RGB (565)", nullptr},
    {24, 8, 3, 3, false, CM_RGBOrdered, lcmsword::RGB_8, "24 bit BGR", "RGB/8"},
    {24, 8, 3, 3, false, CM_RGB, lcmsword::BGR_8, "24 bit RGB", "RGB/8"},
    {32, 8, 3, 3, false, CM_RGB, 0, "32 bit RGB", "RGB/8"},
    {32, 8, 4, 3, true, CM_RGBAlpha, lcmsword::BGRA_8, "32 bit ARGB", "RGBA/8"},
    {32, 8, 4, 4, false, CM_CMYK, 0, "32 bit CMYK", "CMYK/8"},
    {48, 16, 3, 3, false, CM_RGBOrdered, lcmsword::RGB_16, "48 bit BGR", "RGB/16"},
    {48, 16, 3, 3, false, CM_RGB, lcmsword::BGR_16, "48 bit RGB", "RGB/16"},
    {64, 16, 3, 3, false, CM_RGB, 0, "64 bit RGB", "RGB/16"},
    {64, 16, 4, 3, true, CM_RGBAlpha, 0, "64 bit ARGB", "RGBA/16"},
    {64, 16, 4, 4, false, CM_CMYK, 0, "64 bit CMYK", "CMYK/16"},
};

const OwnFormat* OwnRow(int32_t number)
{
    // The range is checked before indexing. Unassigned numbers give null as well, and the queries
    // turn that into 0, false or CM_Unknown.
    if (number < 0 || number >= 29 || kOwnFormats[number].bpp == 0)
        return nullptr;
    return &kOwnFormats[number];
}

} // namespace

void PixelFormat::SetCode(int32_t code)
{
    // Codes 0 to 29 are own numbers; anything else, negative values included, is an lcms2 word. 29
    // has no row, so it is kept but is not valid. A row with a word makes the format not plain yet
    // leaves its own number in m_format.
    if (code >= 0 && code < 30)
    {
        m_format = code;
        const OwnFormat* row = OwnRow(code);
        m_lcmsType = row ? static_cast<int32_t>(row->lcmsWord) : 0;
        m_isPlain = m_lcmsType == 0 ? 1 : 0;
        return;
    }
    m_isPlain = 0;
    m_lcmsType = code;
    m_format = PF_LcmsOnly;
}

PixelFormat PixelFormat::FromLcmsType(uint32_t word)
{
    // There is no range test as in SetCode, so a small word is not mistaken for an own number.
    // Known words are not mapped back to one either; operator== bridges that.
    PixelFormat f;
    f.m_isPlain = 0;
    f.m_lcmsType = static_cast<int32_t>(word);
    f.m_format = PF_LcmsOnly;
    return f;
}

int PixelFormat::GetBitsPerPixel() const
{
    if (!IsPlain())
    {
        const uint32_t w = GetLcmsType();
        return static_cast<int>(lcmsword::Bytes(w) * 8 * (lcmsword::Channels(w) + lcmsword::Extra(w)));
    }
    const OwnFormat* row = OwnRow(m_format);
    return row ? row->bpp : 0;
}

int PixelFormat::GetBitsPerSample() const
{
    if (!IsPlain())
        return static_cast<int>(lcmsword::Bytes(GetLcmsType()) * 8);
    const OwnFormat* row = OwnRow(m_format);
    return row ? row->bps : 0;
}

int PixelFormat::GetBytesPerPixel() const
{
    if (!IsPlain())
    {
        const uint32_t w = GetLcmsType();
        return static_cast<int>(lcmsword::Bytes(w) * (lcmsword::Channels(w) + lcmsword::Extra(w)));
    }
    // Rounds up, so a 1-bit format reports 1 byte; row lengths of packed formats must be worked
    // out from the bits.
    return (GetBitsPerPixel() + 7) / 8;
}

int PixelFormat::GetSamplesPerPixel() const
{
    if (!IsPlain())
        return static_cast<int>(lcmsword::Channels(GetLcmsType()) + lcmsword::Extra(GetLcmsType()));
    const OwnFormat* row = OwnRow(m_format);
    return row ? row->spp : 0;
}

int PixelFormat::GetColorChannels() const
{
    if (!IsPlain())
        return static_cast<int>(lcmsword::Channels(GetLcmsType()));
    const OwnFormat* row = OwnRow(m_format);
    return row ? row->channels : 0;
}

bool PixelFormat::HasAlpha() const
{
    if (!IsPlain())
        return lcmsword::Extra(GetLcmsType()) != 0;
    const OwnFormat* row = OwnRow(m_format);
    return row && row->alpha;
}

int PixelFormat::GetAlphaSample() const
{
    // Index in memory order. -1 can also mean that alpha is no separate whole sample, as in
    // PF_ARGB4444, where HasAlpha is still true. PF_ARGB32 has a word and is handled below.
    if (IsPlain())
        return m_format == PF_GrayA8 || m_format == PF_GrayA16 ? 1 : m_format == PF_ARGB64 ? 3 : -1;
    const uint32_t w = GetLcmsType();
    if (lcmsword::Extra(w) != 1)
        return -1;
    // lcms2 puts the extra sample first when exactly one of swap and swap-first is set
    return lcmsword::DoSwap(w) != lcmsword::SwapFirst(w) ? 0 : static_cast<int>(lcmsword::Channels(w));
}

bool PixelFormat::IsPaletted() const
{
    return m_format >= PF_Pal1 && m_format <= PF_Pal8;
}

bool PixelFormat::IsValid() const
{
    if (IsLcmsOnly())
        return lcmsword::Bytes(GetLcmsType()) != 0;
    return OwnRow(m_format) != nullptr;
}

ColorModel PixelFormat::GetColorModel(bool separateAlpha) const
{
    if (!IsLcmsOnly())
    {
        // The table keeps CM_RGBOrdered apart from CM_RGB, which the colour space of a word cannot
        // do. separateAlpha has no effect here.
        const OwnFormat* row = OwnRow(m_format);
        return row ? row->model : CM_Unknown;
    }
    const uint32_t w = GetLcmsType();
    const bool alpha = separateAlpha && lcmsword::Extra(w) != 0;
    switch (lcmsword::Space(w))
    {
    case lcmsword::SpaceGray:
        return alpha ? CM_GrayAlpha : CM_Gray;
    case lcmsword::SpaceRGB:
        return alpha ? CM_RGBAlpha : CM_RGB;
    case lcmsword::SpaceCMY:
    case lcmsword::SpaceCMYK:
        return CM_CMYK;
    case lcmsword::SpaceLab:
        return CM_Lab;
    default:
        return CM_Unknown;
    }
}

bool PixelFormat::operator==(const PixelFormat& other) const
{
    // Plain formats compare by number, the rest by word, so an own number with a word equals an
    // lcms-only descriptor of that word.
    if (IsPlain())
        return other.m_format == m_format;
    return !other.IsPlain() && other.m_lcmsType == m_lcmsType;
}

bool PixelFormat::MatchesIgnoringAlpha(const PixelFormat& other) const
{
    if (*this == other)
        return true;
    if (IsLcmsOnly() || other.IsLcmsOnly())
        return false;
    // Sorting the numbers makes the test symmetric; it relies on each opaque format being numbered
    // below its alpha partner.
    const int a = std::min(m_format, other.m_format);
    const int b = std::max(m_format, other.m_format);
    return (a == PF_RGB32 && b == PF_ARGB32) || (a == PF_RGB64 && b == PF_ARGB64) ||
           (a == PF_RGB444 && b == PF_ARGB4444) || (a == PF_RGB555 && b == PF_ARGB1555);
}

bool PixelFormatsMatchIgnoringAlpha(const PixelFormat& a, const PixelFormat& b)
{
    return a.MatchesIgnoringAlpha(b);
}

// 16 bits means 555, not 565, and up to 8 bits means grey, not palette. alpha matters at 16, 32
// and 64 alone.
PixelFormat PixelFormat::FromBitsPerPixel(int bits, bool alpha)
{
    switch (bits)
    {
    case 1:
        return PF_Gray1;
    case 2:
        return PF_Gray2;
    case 4:
        return PF_Gray4;
    case 8:
        return PF_Gray8;
    case 16:
        return alpha ? PF_ARGB1555 : PF_RGB555;
    case 24:
        return PF_BGR24;
    case 32:
        return alpha ? PF_ARGB32 : PF_RGB32;
    case 48:
        return PF_BGR48;
    case 64:
        return alpha ? PF_ARGB64 : PF_RGB64;
    default:
        return PF_None;
    }
}

PixelFormat PixelFormat::GetWorkingFormat(int bits) const
{
    // Any other value of bits means 8.
    const bool wide = bits == 16;
    if (!IsPlain())
    {
        // The working form holds integer samples: a float word loses its float
        // flag, otherwise 16 bits would mean half floats.
        const uint32_t word = lcmsword::WithBytes(GetLcmsType() & ~lcmsword::kFloatFlag, wide ? 2 : 1);
        // Channel order and extra samples survive: RGBA_FLT at 16 becomes RGBA_16. An own number
        // with a word also comes back as an lcms-only descriptor.
        return FromLcmsType(word);
    }
    // Plain formats go to a regular layout of the same model, such as 565 to PF_BGR24. Palette
    // indices are no samples to calculate with, so they give PF_None.
    switch (GetColorModel(true))
    {
    case CM_Gray:
        return wide ? PF_Gray16 : PF_Gray8;
    case CM_GrayAlpha:
        return wide ? PF_GrayA16 : PF_GrayA8;
    case CM_RGB:
    case CM_RGBOrdered:
        return wide ? PF_BGR48 : PF_BGR24;
    case CM_RGBAlpha:
        return wide ? PF_ARGB64 : PF_ARGB32;
    case CM_CMYK:
        return wide ? PF_CMYK64 : PF_CMYK32;
    default:
        return PF_None;
    }
}

// Rates how well this model can stand in for the wanted one: 3 same, 2 RGB in another order, 1 by
// reduction, 0 not at all. It is one-way: RGB against grey gives 1, grey against RGB gives 0.
int PixelFormat::ModelMatch(int model) const
{
    const ColorModel own = GetColorModel(true);
    if (own == model)
        return 3;
    switch (own)
    {
    case CM_Paletted:
    case CM_GrayAlpha:
        return model == CM_Gray ? 1 : 0;
    case CM_RGB:
    case CM_RGBOrdered:
        if (model == CM_RGB || model == CM_RGBOrdered)
            return 2;
        return (model == CM_Paletted || model == CM_Gray) ? 1 : 0;
    case CM_RGBAlpha:
        // A range test, so it depends on the order of the ColorModel values.
        return (model >= CM_Paletted && model <= CM_RGBOrdered) ? 1 : 0;
    default:
        return 0;
    }
}

int PixelFormat::MatchLevel(const PixelFormat& other) const
{
    if (*this == other)
        return 3;
    // This format must have at least the samples and bits of the other: PF_Gray16 against PF_Gray8
    // passes and ends at 1, the reverse gives 0.
    if (GetSamplesPerPixel() < other.GetSamplesPerPixel() || GetBitsPerSample() < other.GetBitsPerSample())
        return 0;
    const bool same =
        GetSamplesPerPixel() == other.GetSamplesPerPixel() && GetBitsPerSample() == other.GetBitsPerSample();
    switch (ModelMatch(other.GetColorModel(true)))
    {
    case 3:
        return same ? 3 : 1;
    case 2:
        return same ? 2 : 1;
    case 1:
        return 1;
    default:
        return 0;
    }
}

namespace
{

std::string LcmsName(uint32_t w, bool longForm)
{
    static const char* const kSpaces[] = {"Gray", "RGB", "CMY", "CMYK", "RGB", "YUV", "XYZ", "Lab"};
    const uint32_t space = lcmsword::Space(w);
    std::string letters = (space >= 3 && space <= 10) ? kSpaces[space - 3] : "Unknown";
    const uint32_t extra = lcmsword::Extra(w);
    if (extra == 1 || (extra > 1 && !longForm))
        letters += 'A';
    else if (extra > 1)
        letters += static_cast<char>('0' + extra);
    if (longForm)
    {
        // Rotation has to come before reversal. BGRA_8 has both flags: RGBA rotates to ARGB and
        // reverses to BGRA; the other way round it would read RABG.
        if (lcmsword::SwapFirst(w) && letters.size() > 1)
            std::rotate(letters.rbegin(), letters.rbegin() + 1, letters.rend());
        if (lcmsword::DoSwap(w))
            std::reverse(letters.begin(), letters.end());
    }
    std::string name = letters + "/" + std::to_string(lcmsword::Bytes(w) * 8);
    if (longForm && lcmsword::Endian16(w))
        name += "/SE";
    return name;
}

} // namespace

std::string PixelFormat::GetName(bool longForm) const
{
    if (IsLcmsOnly())
        return LcmsName(GetLcmsType(), longForm);
    const OwnFormat* row = OwnRow(m_format);
    if (!row)
        return "Unknown";
    if (longForm)
        return row->longName;
    const char* model = nullptr;
    switch (row->model)
    {
    case CM_Gray:
        model = "Gray";
        break;
    case CM_RGB:
    case CM_RGBOrdered:
        model = "RGB";
        break;
    case CM_CMYK:
        model = "CMYK";
        break;
    case CM_Lab:
        model = "Lab";
        break;
    default:
        break;
    }
    // For grey, RGB and CMYK rows this built name wins over the stored one, so 565 gives RGB/5.
    // Palette and alpha rows use shortName, or the long name if that is null, as for ARGB 4444.
    if (model)
        return std::string(model) + "/" + std::to_string(row->bps);
    return row->shortName ? row->shortName : row->longName;
}
