// The TIFF decoding table, the encoder's formats with their tags, and the
// compression and strip rules of written files.
#include "tif/TifFormats.h"

#include "formats/SaveFormatSettings.h"

#include <tiff.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace
{

// Little CMS words of the layouts that have no own number.
constexpr uint32_t kGreyMinIsWhite8 = 0x32009;
// In a Little CMS word the lowest three bits are the bytes per sample, the next four the colour
// channels and the three from bit 7 the extra samples. The low byte 0xA1 thus means 1 byte, 4
// channels and 1 extra, which agrees with the 5 samples in the encoder table.
constexpr uint32_t kCmyk8Extra = 0x600A1;
constexpr uint32_t kCmyk16Extra = 0x600A2;
constexpr uint32_t kLab8Alpha = 0xA0099;
constexpr uint32_t kLab16Alpha = 0xA009A;

PixelFormat Lcms(uint32_t word)
{
    return PixelFormat::FromLcmsType(word);
}

struct EncoderRow
{
    PixelFormat format;
    TiffEncodeTags tags;
};

// The sample count includes the alpha or extra sample, so CMYK with an extra has 5. CMYK appears
// both as a Little CMS word and as a system format, with equal tags. The row order is also the
// preference order given to callers.
const EncoderRow kEncoderRows[] = {
    {PF_Gray8, {8, PHOTOMETRIC_MINISBLACK, 1}},
    {PF_RGB24, {8, PHOTOMETRIC_RGB, 3}},
    {PF_ARGB32, {8, PHOTOMETRIC_RGB, 4}},
    {Lcms(lcmsword::CMYK_8), {8, PHOTOMETRIC_SEPARATED, 4}},
    {Lcms(kCmyk8Extra), {8, PHOTOMETRIC_SEPARATED, 5}},
    {PF_CMYK32, {8, PHOTOMETRIC_SEPARATED, 4}},
    {PF_Gray16, {16, PHOTOMETRIC_MINISBLACK, 1}},
    {PF_RGB48, {16, PHOTOMETRIC_RGB, 3}},
    {PF_ARGB64, {16, PHOTOMETRIC_RGB, 4}},
    {Lcms(lcmsword::CMYK_16), {16, PHOTOMETRIC_SEPARATED, 4}},
    {Lcms(kCmyk16Extra), {16, PHOTOMETRIC_SEPARATED, 5}},
    {PF_CMYK64, {16, PHOTOMETRIC_SEPARATED, 4}},
    {Lcms(lcmsword::Lab_8), {8, PHOTOMETRIC_CIELAB, 3}},
    {Lcms(lcmsword::Lab_16), {16, PHOTOMETRIC_CIELAB, 3}},
    {Lcms(kLab8Alpha), {8, PHOTOMETRIC_CIELAB, 4}},
    {Lcms(kLab16Alpha), {16, PHOTOMETRIC_CIELAB, 4}},
};

// Callers need a plain array of formats, so the first column is repeated here by index. A new row
// above needs a new entry here at the same position.
const PixelFormat kEncoderFormats[] = {
    kEncoderRows[0].format,  kEncoderRows[1].format,  kEncoderRows[2].format,  kEncoderRows[3].format,
    kEncoderRows[4].format,  kEncoderRows[5].format,  kEncoderRows[6].format,  kEncoderRows[7].format,
    kEncoderRows[8].format,  kEncoderRows[9].format,  kEncoderRows[10].format, kEncoderRows[11].format,
    kEncoderRows[12].format, kEncoderRows[13].format, kEncoderRows[14].format, kEncoderRows[15].format,
};
// Catches a row added to one array only; it does not notice a repeated or misplaced index.
static_assert(std::size(kEncoderFormats) == std::size(kEncoderRows));

// Both flags are false when there are two or more extra samples. Depths of 8 and 16 bits then get
// the plain grey format, while 1, 4 and 32 bits get none.
PixelFormat GreyFormat(const TiffPixelLayout& l, bool alpha, bool noExtra)
{
    switch (l.bitsPerSample)
    {
    case 1:
        return noExtra ? PF_Gray1 : PF_None;
    case 4:
        return noExtra ? PF_Gray4 : PF_None;
    case 8:
        if (alpha)
            return PF_GrayA8;
        // The 8-bit word records that zero means white, so the polarity travels with the format
        // instead of being lost here.
        return l.photometric == PHOTOMETRIC_MINISBLACK ? PixelFormat(PF_Gray8) : Lcms(kGreyMinIsWhite8);
    case 16:
        return alpha ? PF_GrayA16 : PF_Gray16;
    case 32:
        if (!noExtra)
            return PF_None;
        // Float and integer samples are both scaled to 16 bits while reading.
        return l.sampleFormat == SAMPLEFORMAT_IEEEFP || l.sampleFormat == SAMPLEFORMAT_UINT ? PixelFormat(PF_Gray16)
                                                                                             : PF_None;
    default:
        return PF_None;
    }
}

// The samples argument excludes the declared extra samples, so RGB with one declared alpha arrives
// here as 3 with alpha set.
PixelFormat RgbFormat(const TiffPixelLayout& l, int samples, bool alpha, bool noExtra)
{
    // Four samples of which none is declared as extra: the fourth is taken as alpha, giving the
    // same format as a file that declares it.
    if (samples == 4 && noExtra)
        return l.bitsPerSample == 8 ? PixelFormat(PF_ARGB32) : l.bitsPerSample == 16 ? PF_ARGB64 : PF_None;
    if (samples != 3)
        return PF_None;
    switch (l.bitsPerSample)
    {
    case 8:
        return alpha ? PF_ARGB32 : PF_RGB24;
    case 16:
        return alpha ? PF_ARGB64 : PF_RGB48;
    // 24-bit samples are accepted only as unsigned integers; the float layout requires exactly 32
    // bits.
    case 24:
    case 32:
        if (!noExtra)
            return PF_None;
        // Float samples stay float: read as integers they would be noise.
        if (l.bitsPerSample == 32 && l.sampleFormat == SAMPLEFORMAT_IEEEFP)
            return Lcms(lcmsword::RGB_FLT);
        // Wider integer samples have no transformable layout: their high 16 bits are read.
        return l.sampleFormat == SAMPLEFORMAT_UINT ? PixelFormat(PF_RGB48) : PF_None;
    default:
        return PF_None;
    }
}

} // namespace

// Works on a copy, so the void sample format can be normalised without touching the caller's
// layout. Invalid or unlisted combinations give PF_None, which TiffNeedsRgbaRaster relies on.
PixelFormat TiffDecodeFormat(const TiffPixelLayout& layout)
{
    TiffPixelLayout l = layout;
    if (l.sampleFormat == SAMPLEFORMAT_VOID)
        l.sampleFormat = SAMPLEFORMAT_UINT;
    // More extras than samples would make the colour count negative. Equal numbers pass this test
    // but leave 0 colour samples, which no case below accepts.
    if (l.extraSamples > l.samplesPerPixel)
        return PF_None;
    // For example, 5 samples with 1 extra in a separated file leave 4 inks plus an extra, and so
    // the CMYK word with an extra sample.
    const int samples = l.samplesPerPixel - l.extraSamples;
    const bool alpha = l.extraSamples == 1;
    const bool noExtra = l.extraSamples == 0;
    const bool bits8or16 = l.bitsPerSample == 8 || l.bitsPerSample == 16;
    switch (l.photometric)
    {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        return samples == 1 ? GreyFormat(l, alpha, noExtra) : PF_None;
    case PHOTOMETRIC_RGB:
        return RgbFormat(l, samples, alpha, noExtra);
    case PHOTOMETRIC_SEPARATED:
        if (samples != 4 || !bits8or16)
            return PF_None;
        if (l.bitsPerSample == 8)
            return alpha ? Lcms(kCmyk8Extra) : Lcms(lcmsword::CMYK_8);
        return alpha ? Lcms(kCmyk16Extra) : Lcms(lcmsword::CMYK_16);
    case PHOTOMETRIC_CIELAB:
        if (samples != 3 || !bits8or16)
            return PF_None;
        if (l.bitsPerSample == 8)
            return alpha ? Lcms(kLab8Alpha) : Lcms(lcmsword::Lab_8);
        return alpha ? Lcms(kLab16Alpha) : Lcms(lcmsword::Lab_16);
    // Palette and YCbCr images end here. At 8 bits per sample, that makes TiffNeedsRgbaRaster
    // choose the raster for them.
    default:
        return PF_None;
    }
}

// An 8-bit palette file needs the raster even in plain strips, because it has no format. A tiled
// 1-bit file does not qualify, whatever its format. libtiff's raster has 8 bits per channel, so
// 16-bit RGB read this way loses its low bytes.
bool TiffNeedsRgbaRaster(const TiffPixelLayout& layout, bool planar, bool tiled)
{
    const bool rasterBits =
        layout.bitsPerSample == 8 || (layout.bitsPerSample == 16 && layout.photometric == PHOTOMETRIC_RGB);
    return rasterBits && (planar || tiled || !TiffDecodeFormat(layout).IsValid());
}

void SwapTiffSampleOrder(uint8_t* row, uint32_t width, PixelFormat format)
{
    if (format == PF_ARGB32)
    {
        // The index is widened first: 4 * x in 32 bits would wrap from 2^30 pixels on.
        for (uint32_t x = 0; x < width; ++x)
            std::swap(row[4 * uint64_t(x)], row[4 * uint64_t(x) + 2]);
    }
    else if (format == PF_ARGB64)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            // A pixel is four 2-byte samples. Bytes 0 and 1 change places with 4 and 5; green in
            // bytes 2 and 3 and alpha in 6 and 7 stay.
            uint8_t* p = row + 8 * uint64_t(x);
            std::swap(p[0], p[4]);
            std::swap(p[1], p[5]);
        }
    }
    else if (format.GetColorModel() == CM_Lab)
    {
        // The file's a and b are signed; the system's are offset by half the range.
        const int sampleBytes = format.GetBitsPerSample() / 8;
        // The step covers the whole pixel, so an alpha sample after b is skipped and left
        // unchanged.
        const int pixelBytes = format.GetBytesPerPixel();
        const int top = sampleBytes - 1; // the high byte of a little-endian sample
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* p = row + uint64_t(x) * pixelBytes;
            // Flipping the top bit shifts the value by half the range in either direction. For 8
            // bits, a = -10 is 0xF6 in the file and becomes 0x76, which is 118 or 128 - 10. L is
            // not touched, being unsigned in both.
            p[sampleBytes + top] ^= 0x80;
            p[2 * sampleBytes + top] ^= 0x80;
        }
    }
}

// On false, tags keeps whatever the caller had in it.
bool TiffTagsForFormat(PixelFormat format, TiffEncodeTags& tags)
{
    for (const EncoderRow& row : kEncoderRows)
    {
        if (row.format == format)
        {
            tags = row.tags;
            return true;
        }
    }
    return false;
}

const PixelFormat* TiffEncoderFormats()
{
    return kEncoderFormats;
}

int TiffEncoderFormatCount()
{
    return static_cast<int>(std::size(kEncoderFormats));
}

uint16_t TiffCompressionFor(int choice, PixelFormat format, uint32_t width, uint32_t height)
{
    uint16_t compression = COMPRESSION_NONE;
    switch (choice)
    {
    case kTiffCompressionLzw:
        compression = COMPRESSION_LZW;
        break;
    case kTiffCompressionZip:
        compression = COMPRESSION_DEFLATE;
        break;
    case kTiffCompressionJpeg:
        // With another depth, such as 16 bits, the JPEG choice leaves the image uncompressed,
        // subject to the size rule below.
        if (format.GetBitsPerSample() == 8)
            compression = format.HasAlpha() ? COMPRESSION_DEFLATE : COMPRESSION_JPEG;
        break;
    default:
        break;
    }
    // Widening the first factor makes the whole product 64-bit. For example, 30000 x 30000 x 3 is
    // 2,700,000,000 bytes, over the limit, and becomes Deflate; 20000 x 20000 x 4 is 1,600,000,000
    // and stays uncompressed.
    const uint64_t bytes = uint64_t(width) * height * static_cast<uint64_t>(format.GetBytesPerPixel());
    if (compression == COMPRESSION_NONE && bytes > 0x7FFF0000ull)
        compression = COMPRESSION_DEFLATE;
    return compression;
}

uint32_t TiffRowsPerStrip(uint64_t rowBytes, bool jpeg)
{
    // The inner maximum avoids a division by zero for an empty row, the outer one gives a row
    // longer than 8192 bytes a strip of its own.
    uint64_t rows = std::max<uint64_t>(1, 8192 / std::max<uint64_t>(rowBytes, 1));
    if (jpeg)
        rows = (rows + 7) / 8 * 8;
    return static_cast<uint32_t>(rows);
}
