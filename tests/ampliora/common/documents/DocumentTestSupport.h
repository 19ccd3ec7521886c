// What the document tests share: the codecs as at start-up, image files made
// in code, and the operated source computed pixel by pixel from the stored
// pixels (crop, then mirror, then quarter turns clockwise), independently of
// the orientation table.
#pragma once

#include "OpenTestSupport.h"
#include "PngFixtures.h"

#include "cache/memcache.h"
#include "documents/amImage.h"
#include "tessary/ConvertPixelRow.h"

#include <cstring>
#include <vector>

namespace doctest
{

class DocumentTest : public opentest::CodecTest
{
protected:
    void TearDown() override { ReleaseImageCaches(); }

    // The picture written by the codec of the extension.
    std::string WritePicture(const std::string& name, const char* extension, const fmttest::RawImage& picture)
    {
        return WriteFile(name, opentest::EncodeBytes(extension, picture));
    }
    // A grey PNG of 1, 2 or 4 bits per pixel (rows as the PNG stores them,
    // first pixel in the high bits) made by libpng.
    std::string WritePackedGreyPng(const std::string& name, uint32_t width, uint32_t height, int bits,
                                   uint32_t seed)
    {
        fmttest::PngOptions options;
        options.colorType = PNG_COLOR_TYPE_GRAY;
        options.bitDepth = bits;
        return WriteFile(name, fmttest::MakePngFile(width, height,
                                                    fmttest::StoredRows(height, (width * bits + 7) / 8, seed),
                                                    options));
    }
};

// Pixel values of an image, row by row.
struct PixelGrid
{
    int width = 0, height = 0;
    std::vector<uint64_t> values;

    uint64_t At(int x, int y) const { return values[size_t(y) * size_t(width) + size_t(x)]; }
};

inline uint64_t ReadPixel(const uint8_t* row, int x, int bits)
{
    if (bits < 8)
    {
        const int64_t bit = int64_t(x) * bits;
        return (row[bit >> 3] >> (bit & 7)) & ((1u << bits) - 1);
    }
    uint64_t value = 0;
    std::memcpy(&value, row + size_t(x) * size_t(bits / 8), size_t(std::min(bits / 8, 8)));
    return value;
}

inline void WritePixel(uint8_t* row, int x, int bits, uint64_t value)
{
    if (bits < 8)
    {
        const int64_t bit = int64_t(x) * bits;
        row[bit >> 3] = uint8_t(row[bit >> 3] | (value << (bit & 7)));
        return;
    }
    std::memcpy(row + size_t(x) * size_t(bits / 8), &value, size_t(std::min(bits / 8, 8)));
}

// The operated source of the image as its file holds it, computed without
// the orientation table. The image is made current without a display
// format, which decodes it and leaves the line cache alone.
inline PixelGrid ExpectedOperatedSource(amImage& image)
{
    EXPECT_TRUE(image.MakeCurrent(PixelFormat(), false));
    const ImageOperations& ops = image.GetOperations();
    const IntRect crop = ops.GetCropRect();
    const int bits = image.GetPixelFormat().GetBitsPerPixel();
    PixelGrid grid{crop.width, crop.height, {}};
    for (int y = 0; y < crop.height; ++y)
        for (int x = 0; x < crop.width; ++x)
            grid.values.push_back(
                ReadPixel(image.GetSourceCache()->GetPixelAddress(0, crop.y + y), crop.x + x, bits));
    if (ops.flipHorizontal)
    {
        PixelGrid mirrored = grid;
        for (int y = 0; y < grid.height; ++y)
            for (int x = 0; x < grid.width; ++x)
                mirrored.values[size_t(y) * grid.width + x] = grid.At(grid.width - 1 - x, y);
        grid = mirrored;
    }
    for (int turn = 0; turn < ops.GetQuarterTurns(); ++turn)
    {
        // A quarter turn clockwise: the new first row is the old first
        // column read from the bottom.
        PixelGrid turned{grid.height, grid.width, {}};
        for (int y = 0; y < turned.height; ++y)
            for (int x = 0; x < turned.width; ++x)
                turned.values.push_back(grid.At(y, grid.height - 1 - x));
        grid = turned;
    }
    return grid;
}

// Line y of the grid from column x, in the source format, converted into the
// display format as the row conversion does it.
inline std::vector<uint8_t> ExpectedLine(const PixelGrid& grid, int x, int y, int count, PixelFormat source,
                                         PixelFormat display)
{
    const int bits = source.GetBitsPerPixel();
    std::vector<uint8_t> packed((size_t(count) * bits + 7) / 8 + 8, 0);
    for (int i = 0; i < count; ++i)
        WritePixel(packed.data(), i, bits, grid.At(x + i, y));
    if (source == display)
    {
        packed.resize((size_t(count) * bits + 7) / 8);
        return packed;
    }
    std::vector<uint8_t> out(size_t(count) * size_t(display.GetBitsPerPixel() / 8));
    ConvertPixelRow(source, packed.data(), out.data(), display, false, count, true, false);
    return out;
}

} // namespace doctest
