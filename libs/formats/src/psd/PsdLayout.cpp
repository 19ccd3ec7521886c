// The pixel layout of a Photoshop composite and the export of its rows.
#include "psd/PsdLayout.h"

#include "tessary/PixelFormat.h"

#include <magick/MagickCore.h>

// Translates a decoded composite into a Little CMS pixel word and writes rows to match it.
// DescribePsdImage packs colour space, channel count, alpha and sample size into the word;
// PsdRowReader unpacks the same word for each row, so the two must agree on it. Read stores quanta
// directly as 16-bit samples, which holds only for 16-bit integer quanta, hence this build-time
// check.
static_assert(MAGICKCORE_QUANTUM_DEPTH == 16 && !MAGICKCORE_HDRI_ENABLE, "rows copy 16-bit integer quanta");

bool DescribePsdImage(const _Image* image, uint32_t fileChannels, PsdLayout& layout)
{
    // A refused image leaves the default layout behind, not values of an earlier file.
    layout = PsdLayout();
    uint32_t space;
    uint32_t colourChannels;
    switch (image->colorspace)
    {
    case RGBColorspace:
    case scRGBColorspace:
    case sRGBColorspace:
        space = lcmsword::SpaceRGB;
        colourChannels = 3;
        break;
    case LabColorspace:
        space = lcmsword::SpaceLab;
        colourChannels = 3;
        break;
    case CMYKColorspace:
        space = lcmsword::SpaceCMYK;
        colourChannels = 4;
        break;
    default:
        return false;
    }
    // ImageMagick keeps at most an alpha channel beside the colours; the
    // header tells whether the file had more.
    if (fileChannels > colourChannels + 1)
        return false;
    const uint32_t extra = image->matte != MagickFalse ? 1 : 0;
    layout.bytesPerSample = image->depth > 8 ? 2 : 1;
    // For 8-bit RGB with alpha the low bits are 3 << 3 | 1 << 7 | 1 = 153; for 16-bit CMYK without
    // alpha they are 4 << 3 | 2 = 34.
    layout.lcmsWord = space << 16 | colourChannels << 3 | extra << 7 | layout.bytesPerSample;
    layout.xResolution = image->x_resolution;
    layout.yResolution = image->y_resolution;
    layout.resolutionPerCm = image->units == PixelsPerCentimeterResolution;
    return true;
}

PsdRowReader::PsdRowReader(const _Image* image, const PsdLayout& layout) : m_layout(layout)
{
    // Acquiring the view needs the exception object. If either is missing, m_view stays null and
    // Read returns false.
    m_exception = AcquireExceptionInfo();
    if (m_exception)
        m_view = AcquireVirtualCacheView(image, m_exception);
}

PsdRowReader::~PsdRowReader()
{
    if (m_view)
        DestroyCacheView(m_view);
    if (m_exception)
        DestroyExceptionInfo(m_exception);
}

bool PsdRowReader::Read(uint32_t y, uint32_t width, void* out)
{
    if (!m_view)
        return false;
    const PixelPacket* p =
        GetCacheViewVirtualPixels(m_view, 0, static_cast<ssize_t>(y), width, 1, m_exception);
    const bool cmyk = lcmsword::Space(m_layout.lcmsWord) == lcmsword::SpaceCMYK;
    // The index queue, which holds black for CMYK, belongs to the view's latest pixel request, so
    // it must be fetched after the pixels.
    const IndexPacket* black = cmyk ? GetCacheViewVirtualIndexQueue(m_view) : nullptr;
    if (!p || (cmyk && !black))
        return false;
    const bool alpha = lcmsword::Extra(m_layout.lcmsWord) != 0;
    const uint32_t samples = lcmsword::Channels(m_layout.lcmsWord) + (alpha ? 1 : 0);
    // Five is the largest case: C, M, Y, K and alpha.
    Quantum pixel[5];
    // Both pointers start at the same buffer and only the one matching the sample size advances.
    // The buffer must hold width * samples * bytesPerSample bytes: 100 pixels of 16-bit CMYK with
    // alpha take 100 * 5 * 2 = 1000.
    auto* bytes = static_cast<uint8_t*>(out);
    auto* words = static_cast<uint16_t*>(out);
    for (uint32_t x = 0; x < width; ++x, ++p)
    {
        uint32_t n = 0;
        pixel[n++] = GetPixelRed(p);
        pixel[n++] = GetPixelGreen(p);
        pixel[n++] = GetPixelBlue(p);
        if (cmyk)
            pixel[n++] = GetPixelIndex(black + x);
        if (alpha)
            pixel[n++] = GetPixelAlpha(p);
        for (uint32_t s = 0; s < samples; ++s)
        {
            if (m_layout.bytesPerSample == 2)
                *words++ = pixel[s]; // 16-bit quanta
            else
                *bytes++ = ScaleQuantumToChar(pixel[s]);
        }
    }
    return true;
}
