// PNG files made in code with libpng itself, and a look at the chunks and
// header of a written file.
#pragma once

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

namespace fmttest
{

struct PngOptions
{
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<uint8_t> transparency; // tRNS alpha of palette entries
    int transparentKey = -1;           // tRNS of a grey or RGB file: this level in every sample
    bool phys = false;
    uint32_t physX = 0, physY = 0;
    int physUnit = PNG_RESOLUTION_METER;
    std::vector<uint8_t> icc;
    std::string iccName = "icc";
};

// A file of rows as the PNG stores them (big-endian 16-bit samples, packed
// pixels first in the high bits).
inline std::string MakePngFile(uint32_t width, uint32_t height, const std::vector<std::vector<uint8_t>>& rows,
                               const PngOptions& o)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, o.bitDepth, o.colorType,
                 o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!o.palette.empty())
        png_set_PLTE(png, info, o.palette.data(), static_cast<int>(o.palette.size()));
    if (!o.transparency.empty())
        png_set_tRNS(png, info, o.transparency.data(), static_cast<int>(o.transparency.size()), nullptr);
    if (o.transparentKey >= 0)
    {
        png_color_16 key{};
        key.gray = key.red = key.green = key.blue = static_cast<png_uint_16>(o.transparentKey);
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (o.phys)
        png_set_pHYs(png, info, o.physX, o.physY, o.physUnit);
    if (!o.icc.empty())
        png_set_iCCP(png, info, o.iccName.c_str(), 0, o.icc.data(), static_cast<png_uint_32>(o.icc.size()));
    png_write_info(png, info);
    const int passes = o.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (const auto& row : rows)
            png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The chunk types of a file, in order.
inline std::vector<std::string> PngChunks(const std::string& file)
{
    std::vector<std::string> chunks;
    size_t at = 8;
    while (at + 8 <= file.size())
    {
        const uint32_t length = (uint32_t(uint8_t(file[at])) << 24) |
                                (uint32_t(uint8_t(file[at + 1])) << 16) |
                                (uint32_t(uint8_t(file[at + 2])) << 8) | uint8_t(file[at + 3]);
        chunks.push_back(file.substr(at + 4, 4));
        at += 12 + size_t(length);
    }
    return chunks;
}

// IHDR's bit depth and colour type.
inline std::pair<int, int> PngDepthAndType(const std::string& file)
{
    return {uint8_t(file[24]), uint8_t(file[25])};
}

} // namespace fmttest
