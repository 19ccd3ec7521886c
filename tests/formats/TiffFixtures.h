// TIFF files made in code with libtiff itself, raw edits of their first
// directory, and libtiff's view of a written file's tags.
#pragma once

#include "CodecTestUtil.h"
#include "support/TempDir.h"

#include <tiffio.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace fmttest
{

// Writes small TIFF files for tests and examines or alters the results. The two writers take pixel
// rows or a pair of ready tiles, let libtiff put them in a temporary directory, and hand the
// finished file back as a byte string. The byte-level helpers work on such a string: they take the
// byte order from its first byte, find an entry of the first directory and patch its value in a
// copy. TiffReader goes the other way and puts a byte string back on disk so that libtiff can
// report its tags.
struct TiffOptions
{
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t samplesPerPixel = 3;
    uint16_t bitsPerSample = 8;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::vector<uint16_t> extraSamples;
    uint16_t compression = COMPRESSION_NONE;
    bool tiled = false;  // 16 x 16 tiles
    bool planar = false; // one plane per sample
    bool bigEndian = false;
    std::vector<uint16_t> colorMap; // red, green, blue entries of a palette file, one after the other
    bool resolution = true;
    float xResolution = 72, yResolution = 72;
    uint16_t resolutionUnit = RESUNIT_INCH;
    std::vector<uint8_t> icc;
    std::vector<uint8_t> photoshop;
};

// Writes a file of rows in the file's own contiguous sample layout (host
// byte order for 16-bit and float samples) and returns its bytes; empty on
// failure.
inline std::string MakeTiffFile(uint32_t width, uint32_t height,
                                const std::vector<std::vector<uint8_t>>& rows, const TiffOptions& o)
{
    amtest::TempDir dir;
    const std::string path = (dir / "fixture.tif").string();
    // The mode letter sets the file's byte order, b for big-endian and l for little-endian.
    // libtiff swaps the samples itself, so the rows stay in host order either way.
    TIFF* tif = TIFFOpen(path.c_str(), o.bigEndian ? "wb" : "wl");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, o.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, o.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, o.sampleFormat);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, o.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, o.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, o.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // This tag takes a count and then an array. samplesPerPixel includes the extra samples, so RGB
    // with alpha needs 4 there and one entry here.
    if (!o.extraSamples.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(o.extraSamples.size()),
                     o.extraSamples.data());
    if (!o.colorMap.empty())
    {
        // libtiff reads 2^bitsPerSample entries from each of three arrays. An 8-bit palette
        // therefore needs 768 entries here: n is 256, green starts at 256 and blue at 512.
        const size_t n = o.colorMap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, o.colorMap.data(), o.colorMap.data() + n,
                     o.colorMap.data() + 2 * n);
    }
    if (o.resolution)
    {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, o.xResolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, o.yResolution);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, o.resolutionUnit);
    }
    // The byte counts of the profile and the Photoshop block are 32-bit, unlike the 16-bit count
    // of extra samples. The casts matter because a variadic call converts nothing to the type
    // libtiff reads.
    if (!o.icc.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(o.icc.size()), o.icc.data());
    if (!o.photoshop.empty())
        TIFFSetField(tif, TIFFTAG_PHOTOSHOP, static_cast<uint32_t>(o.photoshop.size()), o.photoshop.data());
    // Lets the caller pass RGB rows while the file stores YCbCr. The tag belongs to the JPEG
    // codec, so it can be set only after the compression.
    if (o.compression == COMPRESSION_JPEG && o.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // Used by the tiled and planar paths only, which need whole-byte samples. Contiguous strips
    // pass each row on as it is, so packed 1-bit rows work there.
    const size_t sampleBytes = o.bitsPerSample / 8;
    bool ok = true;
    if (o.tiled)
    {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        const size_t pixel = sampleBytes * o.samplesPerPixel;
        std::vector<uint8_t> tile(16 * 16 * pixel);
        for (uint32_t ty = 0; ty < height && ok; ty += 16)
            for (uint32_t tx = 0; tx < width && ok; tx += 16)
            {
                // The buffer is reused, so without this an edge tile would carry pixels of the
                // tile before it. At width 20 the second tile has 4 real columns and 12 of zeros.
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = 0; y < 16 && ty + y < height; ++y)
                    for (uint32_t x = 0; x < 16 && tx + x < width; ++x)
                        std::memcpy(&tile[(y * 16 + x) * pixel], &rows[ty + y][(tx + x) * pixel], pixel);
                ok = TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
            }
    }
    else
    {
        // JPEG strips need a multiple of 8 lines, or of 16 when chroma is halved vertically. The
        // others get short strips, so 10 rows already make three: 4, 4 and 2.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, o.compression == COMPRESSION_JPEG ? 16u : 4u);
        // Planes go outermost, so each plane's lines are written from top to bottom before the
        // next plane starts.
        for (uint16_t s = 0; s < (o.planar ? o.samplesPerPixel : 1) && ok; ++s)
            for (uint32_t y = 0; y < height && ok; ++y)
            {
                if (!o.planar)
                {
                    // libtiff takes a non-const buffer and may swap bytes in place, so it gets a
                    // copy and the caller's rows stay intact.
                    std::vector<uint8_t> row = rows[y];
                    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
                    continue;
                }
                std::vector<uint8_t> plane(width * sampleBytes);
                // Picks sample s out of every pixel. In 8-bit RGB, green (s = 1) of pixel 2 is
                // byte 2 * 3 + 1 = 7 of the row.
                for (uint32_t x = 0; x < width; ++x)
                    std::memcpy(&plane[x * sampleBytes], &rows[y][(x * o.samplesPerPixel + s) * sampleBytes],
                                sampleBytes);
                ok = TIFFWriteScanline(tif, plane.data(), y, s) >= 0;
            }
    }
    // Closing flushes the last strip and writes the directory, so the file can be read back only
    // after this.
    TIFFClose(tif);
    return ok ? amtest::ReadFileBytes(path) : std::string();
}

// A tiled 8-bit RGB file whose tiles repeat two compressed tiles (Deflate),
// a and b in a checkerboard: small however large the image. Empty on failure.
inline std::string MakeRepeatedTileTiff(uint32_t width, uint32_t height, uint32_t tileSide,
                                        const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                        uint16_t orientation = ORIENTATION_TOPLEFT)
{
    auto deflate = [](const std::vector<uint8_t>& raw)
    {
        // compressBound gives the worst case for the buffer; compress2 then sets size to the bytes
        // really used, and the buffer is cut to that.
        uLongf size = compressBound(raw.size());
        std::vector<uint8_t> out(size);
        compress2(out.data(), &size, raw.data(), raw.size(), 9);
        out.resize(size);
        return out;
    };
    // Each pattern is compressed once, however many tiles use it. a and b must each hold tileSide
    // * tileSide * 3 bytes.
    const std::vector<uint8_t> packed[2] = {deflate(a), deflate(b)};
    amtest::TempDir dir;
    const std::string path = (dir / "tiles.tif").string();
    TIFF* tif = TIFFOpen(path.c_str(), "wl");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, tileSide);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, tileSide);
    bool ok = true;
    // Rounded up so that partial tiles at the right and bottom count: width 100 with 64-pixel
    // tiles gives 2 across.
    const uint32_t across = (width + tileSide - 1) / tileSide, down = (height + tileSide - 1) / tileSide;
    for (uint32_t ty = 0; ty < down && ok; ++ty)
        for (uint32_t tx = 0; tx < across && ok; ++tx)
        {
            const std::vector<uint8_t>& tile = packed[(tx + ty) % 2];
            // A raw write stores the packed bytes without running the codec. Tiles are numbered
            // row by row: with 2 across, tile (1, 1) is number 3 and takes pattern a.
            ok = TIFFWriteRawTile(tif, ty * across + tx, const_cast<uint8_t*>(tile.data()),
                                  static_cast<tmsize_t>(tile.size())) >= 0;
        }
    TIFFClose(tif);
    return ok ? amtest::ReadFileBytes(path) : std::string();
}

inline uint32_t TiffU32(const std::string& f, size_t at, bool big)
{
    // The step through uint8_t prevents sign extension; a char of 0xFF could otherwise widen to
    // 0xFFFFFFFF and spoil the other bytes.
    const auto b = [&](size_t i) { return uint32_t(uint8_t(f[at + i])); };
    return big ? (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3)
               : b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

inline uint16_t TiffU16(const std::string& f, size_t at, bool big)
{
    const auto b = [&](size_t i) { return uint16_t(uint8_t(f[at + i])); };
    return big ? uint16_t((b(0) << 8) | b(1)) : uint16_t(b(0) | (b(1) << 8));
}

// The file position of the 12-byte entry of tag in the first directory; 0 when absent.
inline size_t TiffEntry(const std::string& f, uint16_t tag)
{
    const bool big = f[0] == 'M';
    // Bytes 4 to 7 of a classic TIFF header hold the position of the first directory, which is a
    // 16-bit count followed by the entries. With dir at 8, entry 2 starts at 8 + 2 + 24 = 34.
    const size_t dir = TiffU32(f, 4, big);
    const uint16_t count = TiffU16(f, dir, big);
    for (uint16_t i = 0; i < count; ++i)
        if (TiffU16(f, dir + 2 + 12 * i, big) == tag)
            return dir + 2 + 12 * i;
    // Position 0 is free to mean absent because the file header lies there.
    return 0;
}

// Rewrites the first rational of a RATIONAL entry of the first directory.
inline std::string WithRational(std::string f, uint16_t tag, uint32_t num, uint32_t den)
{
    const bool big = f[0] == 'M';
    const size_t entry = TiffEntry(f, tag);
    if (!entry)
        return {};
    // A rational takes 8 bytes and does not fit the entry's 4-byte value field, so that field
    // holds the position of the numerator, with the denominator 4 bytes later.
    const size_t value = TiffU32(f, entry + 8, big);
    for (int i = 0; i < 4; ++i)
    {
        f[value + (big ? 3 - i : i)] = char(num >> (8 * i));
        f[value + 4 + (big ? 3 - i : i)] = char(den >> (8 * i));
    }
    return f;
}

// A Photoshop image resource: "8BIM", id, empty Pascal name, size and data
// (padded to an even length).
inline std::string PhotoshopResource(uint16_t id, const std::string& data)
{
    // The size field counts the data without its padding: 3 bytes of data record a 3 but make a
    // resource of 16 bytes.
    std::string r = "8BIM" + Be16(id) + std::string(2, '\0') + Be32(uint32_t(data.size())) + data;
    if (data.size() % 2)
        r += '\0';
    return r;
}

// libtiff opened on a file's bytes (written to a temporary file); null on failure.
struct TiffReader
{
    explicit TiffReader(const std::string& bytes)
    {
        path = dir.WriteFile("read.tif", bytes).string();
        tif = TIFFOpen(path.c_str(), "r");
    }
    ~TiffReader()
    {
        if (tif)
            TIFFClose(tif);
    }
    // T must be the exact type libtiff stores for the tag, such as uint16_t for the photometric or
    // float for a resolution, because the call writes through the pointer. tif must not be null.
    template <typename T> T Field(uint32_t tag, T fallback = T()) const
    {
        T value = fallback;
        return TIFFGetField(tif, tag, &value) ? value : fallback;
    }
    bool Has(uint32_t tag) const
    {
        // A tag unknown to libtiff counts as absent. Four slots are passed because some tags
        // return several values; a colour map fills three pointers.
        return TIFFFieldWithTag(tif, tag) &&
               TIFFGetField(tif, tag, &dummy[0], &dummy[1], &dummy[2], &dummy[3]);
    }

    // Members are destroyed after the destructor's body, so the file is closed before its
    // directory object goes.
    amtest::TempDir dir;
    std::string path;
    TIFF* tif = nullptr;
    mutable uint64_t dummy[4] = {};
};

} // namespace fmttest
