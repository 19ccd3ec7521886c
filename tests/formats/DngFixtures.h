// Minimal camera raw files for the decoder tests: a DNG of a 2 x 2 colour
// filter array written with libtiff.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fmttest
{

struct DngSpec
{
    uint32_t width = 64;
    uint32_t height = 48;
    uint16_t orientation = 1;
    std::string xmp; // written as tag 700 when not empty
    // Raw level of a photosite: left half dark, right half bright.
    uint16_t dark = 2000;
    uint16_t bright = 40000;
};

// The DNG written at path (RGGB pattern, identity colour matrix, neutral
// white balance) and read back; empty when libtiff fails.
inline std::string WriteDng(const DngSpec& spec, const std::filesystem::path& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return std::string();
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803); // colour filter array
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.height);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, spec.orientation);
    TIFFSetField(tif, TIFFTAG_MAKE, "Ampliora");
    TIFFSetField(tif, TIFFTAG_MODEL, "Test");
    const uint16_t dimensions[2] = {2, 2};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dimensions);
    const uint8_t pattern[4] = {0, 1, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    const uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Ampliora Test");
    const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    const float neutral[3] = {1, 1, 1};
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    const uint32_t white = 65535;
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    if (!spec.xmp.empty())
        TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<uint32_t>(spec.xmp.size()), spec.xmp.data());
    std::vector<uint16_t> row(spec.width);
    bool ok = true;
    for (uint32_t y = 0; y < spec.height && ok; ++y)
    {
        for (uint32_t x = 0; x < spec.width; ++x)
            row[x] = x < spec.width / 2 ? spec.dark : spec.bright;
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    TIFFClose(tif);
    if (!ok)
        return std::string();
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace fmttest
