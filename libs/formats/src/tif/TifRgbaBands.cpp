// libtiff's RGBA interface, one band of rows at a time.
#include "tif/TifRgbaBands.h"

#include "shared/CodecTexts.h"

#include <algorithm>
#include <cstring>
#include <new>

// Keeps one band of packed pixels in m_raster and serves rows from it. Begin sets up libtiff's
// image state, sizes the band and loads the first one; ReadRow then loads another band when the
// wanted row lies outside the current one. Reading rows in ascending order decodes each band once,
// while jumping between bands decodes them again.
TifRgbaBands::~TifRgbaBands()
{
    End();
}

// Can be called repeatedly: m_begun ensures that libtiff's state is released once per successful
// start.
void TifRgbaBands::End()
{
    if (m_begun)
        TIFFRGBAImageEnd(&m_image);
    m_begun = false;
    m_raster.reset();
    m_bandHeight = 0;
}

bool TifRgbaBands::Begin(TIFF* tif, uint64_t byteLimit, std::string& error)
{
    End();
    char text[1024] = {};
    // The 0 tells libtiff not to stop at the first read error, so a damaged strip or tile need not
    // lose the rest of the band.
    if (!TIFFRGBAImageOK(tif, text) || !TIFFRGBAImageBegin(&m_image, tif, 0, text))
    {
        error = text[0] ? text : kTextUnknownImageType;
        return false;
    }
    m_begun = true;
    // The file's own order: no flips for any Orientation.
    m_image.req_orientation = m_image.orientation;
    m_width = m_image.width;
    m_height = m_image.height;
    uint32_t rows = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    // A file without a rows-per-strip field gets libtiff's huge default, which is cut to the image
    // height. The lower bound of 1 keeps the division in ReadRow valid.
    m_bandRows = std::clamp<uint32_t>(rows, 1, std::max<uint32_t>(m_height, 1));
    const uint64_t pixels = uint64_t(m_width) * m_bandRows;
    if (pixels * 4 > byteLimit)
    {
        error = kTextBeyondDecodeLimit;
        return false;
    }
    m_raster.reset(new (std::nothrow) uint32_t[pixels]);
    if (!m_raster)
    {
        error = kTextOutOfMemory;
        return false;
    }
    // The first band now, so that a file whose data cannot be read fails to open.
    if (m_height > 0 && !LoadBand(0))
    {
        error = kTextFileReadError;
        return false;
    }
    return true;
}

// Expects first to be a multiple of m_bandRows below m_height. The last band may be shorter: with
// 1000 rows in bands of 256, the one starting at 768 has 232.
bool TifRgbaBands::LoadBand(uint32_t first)
{
    const uint32_t height = std::min(m_bandRows, m_height - first);
    // Tiles or strips that cannot be read leave black, not the band before.
    std::memset(m_raster.get(), 0, uint64_t(m_width) * height * 4);
    m_image.row_offset = static_cast<int>(first);
    m_image.col_offset = 0;
    // Marks the band as absent before the raster is overwritten, so after a failed read ReadRow
    // does not take its contents for the old band.
    m_bandHeight = 0;
    if (!TIFFRGBAImageGet(&m_image, m_raster.get(), m_width, height))
        return false;
    m_bandFirst = first;
    m_bandHeight = height;
    return true;
}

bool TifRgbaBands::ReadRow(uint32_t y, uint8_t* rgb)
{
    if (!m_begun || y >= m_height)
        return false;
    // Integer division finds the band's first row: with 256 rows per band, row 600 gives 600 / 256
    // * 256 = 512.
    if ((m_bandHeight == 0 || y < m_bandFirst || y >= m_bandFirst + m_bandHeight) &&
        !LoadBand(y / m_bandRows * m_bandRows))
        return false;
    const uint32_t* src = m_raster.get() + uint64_t(y - m_bandFirst) * m_width;
    for (uint32_t x = 0; x < m_width; ++x, rgb += 3)
    {
        rgb[0] = static_cast<uint8_t>(TIFFGetR(src[x]));
        rgb[1] = static_cast<uint8_t>(TIFFGetG(src[x]));
        rgb[2] = static_cast<uint8_t>(TIFFGetB(src[x]));
    }
    return true;
}
