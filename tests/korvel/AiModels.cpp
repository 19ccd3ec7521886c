/*
 * Builds tiny networks with exactly known output, stores them where the runner looks for its
 * models, and converts and compares images. A test makes a ModelFolder first and keeps it alive
 * during its runs, then turns EsrganPixels into a source image with ToImage. Untiled gives the
 * expected pixels for the same network and input, and CountDifferences checks the filter's output
 * against them through SampleOf. ToImage, SampleOf and CountDifferences must agree on the channel
 * order and the factor 257.
 */
#include "AiModels.h"

#include "renv/RealEsrganRunner.h"

#include <gtest/gtest.h>

#include <cstring>

namespace aitest
{

namespace
{

esrgantest::ArchiveEntries UnderEveryName(const inftest::NetworkFiles& network)
{
    esrgantest::ArchiveEntries entries;
    for (int model = 0; model <= 2; ++model)
        esrgantest::AddNetwork(entries, RealEsrganModelName(model), network);
    return entries;
}

} // namespace

// The nine weights are a 3x3 identity, so the convolution passes each channel through unchanged
// and only the doubling shows.
inftest::NetworkFiles NearestX2()
{
    inftest::NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"})
        .Layer("Convolution", "conv", {"data"}, {"mixed"}, "0=3 1=1 4=0 6=9")
        .Floats({1, 0, 0, 0, 1, 0, 0, 0, 1})
        .Layer("Interp", "up", {"mixed"}, {"output"}, "0=1 1=2.0 2=2.0");
    return files;
}

ModelFolder::ModelFolder(const inftest::NetworkFiles& network) : ModelFolder(UnderEveryName(network)) {}

// m_dir is declared first, so its path is ready when m_data is set from it, and it is destroyed
// last, after both variables.
ModelFolder::ModelFolder(const esrgantest::ArchiveEntries& entries)
    : m_data("AMPLIORA_DATA_DIR", (m_dir / "data").string()), m_device("AMPLIORA_AI_DEVICE", "cpu")
{
    esrgantest::WriteArchive(m_dir / "data", entries);
}

std::unique_ptr<IxaImage> ToImage(const EsrganPixels& pixels, bool wide)
{
    const bool alpha = pixels.samples == 4;
    const PixelFormat format(wide ? (alpha ? PF_ARGB64 : PF_RGB48) : (alpha ? PF_ARGB32 : PF_RGB24));
    auto image = std::make_unique<IxaImage>(pixels.width, pixels.height, format);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            for (int k = 0; k < pixels.samples; ++k)
            {
                // Format 22 and 27 keep blue first.
                const int at = alpha && k < 3 ? 2 - k : k;
                const int v = pixels.Row(y)[size_t(x * pixels.samples + k)];
                if (wide)
                {
                    // 255 x 257 is 65535 and 0 stays 0, so both ends of the range are exact.
                    const uint16_t w = uint16_t(v * 257);
                    std::memcpy(image->GetRow(y) + (x * pixels.samples + at) * 2, &w, 2);
                }
                else
                    image->GetRow(y)[x * pixels.samples + at] = uint8_t(v);
            }
    return image;
}

int SampleOf(const IxaImage& image, int x, int y, int k)
{
    const PixelFormat& f = image.GetFormat();
    const bool wide = f.GetBitsPerSample() > 8;
    const int samples = f.GetBytesPerPixel() / (wide ? 2 : 1);
    // Undoes the swap made in ToImage. Without alpha the samples are taken as red first.
    const int at = f.HasAlpha() && k < 3 ? 2 - k : k;
    const uint8_t* p = image.GetRow(y) + (x * samples + at) * (wide ? 2 : 1);
    if (!wide)
        return *p;
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

EsrganPixels Untiled(const inftest::NetworkFiles& network, const EsrganPixels& input)
{
    EsrganTiling tiling;
    tiling.tileSize = 32;
    auto processor = esrgantest::MakeProcessor(network, tiling);
    return processor ? esrgantest::Untiled(*processor, input) : EsrganPixels();
}

long long CountDifferences(const IxaImage& image, const EsrganPixels& expected, const IntRect& rect,
                           int tolerance)
{
    // A result of 0 here would let an expectation that is too small pass as a match.
    if (rect.x + rect.width > expected.width || rect.y + rect.height > expected.height)
        return -1;
    const int scale = image.GetFormat().GetBitsPerSample() > 8 ? 257 : 1;
    long long n = 0;
    // Counts samples, not pixels. The tolerance is in the image's own units, where one 8-bit step
    // is 257 at 16 bits.
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        for (int x = rect.x; x < rect.x + rect.width; ++x)
            for (int k = 0; k < expected.samples; ++k)
                n += std::abs(SampleOf(image, x, y, k) -
                              expected.Row(y)[size_t(x * expected.samples + k)] * scale) > tolerance;
    return n;
}

} // namespace aitest
