// Images that libtiff delivers only through its RGBA interface (palette,
// YCbCr, planar and tiled files), read one band of rows at a time: a row of
// tiles, or one strip. Rows come in the order the file stores them, as the
// line-by-line path gives them; the Orientation field stays with the metadata.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>

class TifRgbaBands
{
public:
    TifRgbaBands() = default;
    ~TifRgbaBands();
    TifRgbaBands(const TifRgbaBands&) = delete;
    TifRgbaBands& operator=(const TifRgbaBands&) = delete;

    // Prepares reading tif and reads the first band; a band may take at most
    // byteLimit bytes. False with the reason in error (libtiff's text, the
    // decode limit).
    bool Begin(TIFF* tif, uint64_t byteLimit, std::string& error);
    // Row y as red, green, blue bytes, its band read first when it is not the
    // current one. Parts libtiff cannot read stay black. False when y is past
    // the image or the band cannot be read at all.
    bool ReadRow(uint32_t y, uint8_t* rgb);
    void End();

private:
    bool LoadBand(uint32_t first);

    TIFFRGBAImage m_image{};
    bool m_begun = false;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_bandRows = 0;
    uint32_t m_bandFirst = 0;
    uint32_t m_bandHeight = 0; // 0: no band loaded
    std::unique_ptr<uint32_t[]> m_raster;
};
