// Photoshop documents for the decoder tests: layered files written by
// MagickCore (composite plus layers, PSD or PSB), and minimal files
// assembled by hand for channel counts MagickCore does not write.
#pragma once

#include "TestSample.h"

#include <magick/MagickCore.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fmttest
{

struct PsdSpec
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::string map = "RGB"; // ConstituteImage's map: "RGB", "RGBA", "CMYK", "CMYKA", "I"
    size_t depth = 8;
    int layers = 2; // written after the composite, each unlike it
    const char* magick = "PSD";
    double xResolution = 0;
    double yResolution = 0;
    ResolutionType units = PixelsPerInchResolution;
    std::vector<uint8_t> icc;
    // Marks the composite as no real merged image (version resource 1057),
    // as files saved without maximum compatibility are: readers merge the layers.
    bool noRealComposite = false;
};

// An image resource block holding resource 1057 with hasRealMergedData 0.
inline std::string NoRealCompositeResource()
{
    const std::string data =
        std::string("\0\0\0\x01", 4) + '\0' + std::string(8, '\0') + std::string("\0\0\0\x01", 4);
    std::string block = std::string("8BIM\x04\x21\0\0", 8);
    for (int shift = 24; shift >= 0; shift -= 8)
        block.push_back(static_cast<char>((data.size() >> shift) & 0xFF));
    block += data;
    if (block.size() % 2)
        block.push_back('\0');
    return block;
}

inline void SetPsdProfile(Image* image, const char* name, const void* bytes, size_t size)
{
    StringInfo* profile = AcquireStringInfo(size);
    SetStringInfoDatum(profile, static_cast<const unsigned char*>(bytes));
    SetImageProfile(image, name, profile);
    DestroyStringInfo(profile);
}

inline bool PsdHasAlpha(const PsdSpec& spec)
{
    return spec.map.size() > 1 && spec.map.back() == 'A';
}

// The composite's samples, in map order, 16 bits, exact at the depth. An
// alpha stays at 50% or more, so that the colours survive the blend below.
inline std::vector<uint16_t> PsdSamples(const PsdSpec& spec)
{
    std::vector<uint16_t> samples;
    const uint32_t channels = static_cast<uint32_t>(spec.map.size());
    const uint32_t top = spec.depth == 8 ? 255 : 65535;
    for (uint32_t y = 0; y < spec.height; ++y)
        for (uint32_t x = 0; x < spec.width; ++x)
            for (uint32_t s = 0; s < channels; ++s)
            {
                uint32_t v = TestSample(x, y, s, top);
                if (PsdHasAlpha(spec) && s == channels - 1)
                    v = top / 2 + 1 + v / 2;
                samples.push_back(static_cast<uint16_t>(spec.depth == 8 ? v * 257 : v));
            }
    return samples;
}

// As Photoshop stores a composite with transparency: its colours blended
// with white (the reader undoes that), rounded to the depth.
inline std::vector<uint16_t> BlendPsdWithWhite(const PsdSpec& spec, const std::vector<uint16_t>& samples)
{
    if (!PsdHasAlpha(spec))
        return samples;
    std::vector<uint16_t> out(samples);
    const size_t channels = spec.map.size();
    const double top = spec.depth == 8 ? 255.0 : 65535.0;
    for (size_t p = 0; p < out.size(); p += channels)
    {
        const double a = samples[p + channels - 1] / 65535.0;
        for (size_t c = 0; c + 1 < channels; ++c)
        {
            const double v = samples[p + c] / 65535.0 * top;
            const double blended = std::lround(v * a + top * (1 - a));
            out[p + c] = static_cast<uint16_t>(spec.depth == 8 ? blended * 257 : blended);
        }
    }
    return out;
}

inline Image* ConstitutePsdImage(const PsdSpec& spec, const std::vector<uint16_t>& samples,
                                 ExceptionInfo* exception)
{
    Image* image =
        ConstituteImage(spec.width, spec.height, spec.map.c_str(), ShortPixel, samples.data(), exception);
    if (!image)
        return nullptr;
    image->depth = spec.depth;
    image->x_resolution = spec.xResolution;
    image->y_resolution = spec.yResolution;
    image->units = spec.units;
    return image;
}

// The document written by MagickCore, its composite holding samples (blended
// with white where they have alpha); empty when it fails.
inline std::string WritePsd(const PsdSpec& spec, const std::vector<uint16_t>& samples)
{
    MagickCoreGenesis(nullptr, MagickFalse);
    ExceptionInfo* exception = AcquireExceptionInfo();
    Image* images = ConstitutePsdImage(spec, BlendPsdWithWhite(spec, samples), exception);
    if (images && !spec.icc.empty())
        SetPsdProfile(images, "icc", spec.icc.data(), spec.icc.size());
    if (images && spec.noRealComposite)
    {
        const std::string resources = NoRealCompositeResource();
        SetPsdProfile(images, "8bim", resources.data(), resources.size());
    }
    for (int layer = 0; images && layer < spec.layers; ++layer)
    {
        std::vector<uint16_t> other(samples);
        for (uint16_t& v : other)
            v = static_cast<uint16_t>(65535 - v) ^ static_cast<uint16_t>(layer * 0x0101);
        if (Image* image = ConstitutePsdImage(spec, other, exception))
            AppendImageToList(&images, image);
    }
    std::string bytes;
    if (images)
    {
        ImageInfo* info = AcquireImageInfo();
        CopyMagickString(info->magick, spec.magick, MaxTextExtent);
        size_t length = 0;
        void* blob = ImagesToBlob(info, images, &length, exception);
        if (blob)
            bytes.assign(static_cast<const char*>(blob), length);
        RelinquishMagickMemory(blob);
        DestroyImageInfo(info);
        DestroyImageList(images);
    }
    DestroyExceptionInfo(exception);
    return bytes;
}

// A document without layers assembled by hand: the header, empty colour
// mode data, resources and layer sections, then the raw composite planes.
inline std::string MakeRawPsd(uint32_t width, uint32_t height, uint32_t channels, uint32_t mode, uint8_t fill)
{
    std::string out = "8BPS";
    auto put = [&out](uint32_t value, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(1, 2);
    out.append(6, '\0');
    put(channels, 2);
    put(height, 4);
    put(width, 4);
    put(8, 2);
    put(mode, 2);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    put(0, 2); // raw data
    for (uint32_t c = 0; c < channels; ++c)
        out.append(size_t(width) * height, static_cast<char>(fill + c * 40));
    return out;
}

} // namespace fmttest
