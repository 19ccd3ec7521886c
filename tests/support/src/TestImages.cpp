/*
 * Fills images with values worked out from position and seed, and compares two images for the
 * tests. FillPattern asks PatternValue for each pixel, so the same size, format and seed give the
 * same picture every time. ImagesEqual compares rows as bytes through RowBytes, which clears the
 * padding bits first, and looks at single pixels only to name the place of a difference.
 */
#include "support/TestImages.h"

#include <cstring>
#include <memory>
#include <sstream>

namespace amtest
{

uint64_t PatternValue(int x, int y, int bits, uint32_t seed)
{
    // splitmix64 of the position: no two neighbours share a value.
    uint64_t z = (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32 | static_cast<uint32_t>(y)) +
                 0x9E3779B97F4A7C15ull * (seed + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // A shift by 64 is undefined, so at that depth the whole value is returned; a depth of 4 gives
    // the mask 15.
    return bits >= 64 ? z : z & ((uint64_t(1) << bits) - 1);
}

void FillPattern(IxaImage& image, uint32_t seed)
{
    const int bits = image.GetFormat().GetBitsPerPixel();
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            image.SetPixel64(x, y, PatternValue(x, y, bits, seed));
}

std::unique_ptr<IxaImage> MakePatternImage(int width, int height, PixelFormat format, uint32_t seed)
{
    auto image = std::make_unique<IxaImage>(width, height, format);
    FillPattern(*image, seed);
    return image;
}

std::vector<uint8_t> RowBytes(const IxaImage& image, int y)
{
    const int64_t n = IxaImage::RowBytes(image.GetWidth(), image.GetFormat());
    const uint8_t* row = image.GetRow(y);
    std::vector<uint8_t> bytes(row, row + n);
    // Pixels narrower than a byte fill the last byte from its low bits; the
    // bits past the last pixel are padding that nobody writes.
    const int64_t tailBits = int64_t(image.GetWidth()) * image.GetFormat().GetBitsPerPixel() % 8;
    // Three 4-bit pixels take 12 bits: the tail is 4, the mask 0x0F, and the high half of the
    // second byte is cleared.
    if (tailBits && !bytes.empty())
        bytes.back() &= static_cast<uint8_t>((1u << tailBits) - 1);
    return bytes;
}

::testing::AssertionResult ImagesEqual(const IxaImage& expected, const IxaImage& actual)
{
    // Checked first because the loops below read both images with the expected one's width and
    // height.
    if (expected.GetWidth() != actual.GetWidth() || expected.GetHeight() != actual.GetHeight() ||
        expected.GetFormat() != actual.GetFormat())
        return ::testing::AssertionFailure()
               << "size or layout differ: " << expected.GetWidth() << "x" << expected.GetHeight() << " "
               << expected.GetFormat().GetName(true) << " vs " << actual.GetWidth() << "x"
               << actual.GetHeight() << " " << actual.GetFormat().GetName(true);
    for (int y = 0; y < expected.GetHeight(); ++y)
    {
        const auto a = RowBytes(expected, y), b = RowBytes(actual, y);
        if (a == b)
            continue;
        for (int x = 0; x < expected.GetWidth(); ++x)
            if (expected.GetPixel64(x, y) != actual.GetPixel64(x, y))
                return ::testing::AssertionFailure()
                       << "first difference at (" << x << ", " << y << "): 0x" << std::hex
                       << expected.GetPixel64(x, y) << " vs 0x" << actual.GetPixel64(x, y);
        // Reached when the bytes differ although every GetPixel64 pair agrees, so no position can
        // be given.
        return ::testing::AssertionFailure() << "row " << y << " differs";
    }
    return ::testing::AssertionSuccess();
}

} // namespace amtest
