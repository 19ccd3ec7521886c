// JPEG files made in code with libjpeg itself, and libjpeg's own reading of
// a file, for comparisons with the codec.
#pragma once

#include "CodecTestUtil.h"

#include <cstdio>

#include <jpeglib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace fmttest
{

struct JpegOptions
{
    J_COLOR_SPACE input = JCS_RGB;      // JCS_GRAYSCALE, JCS_RGB, JCS_CMYK, or JCS_UNKNOWN for 2 components
    J_COLOR_SPACE stored = JCS_UNKNOWN; // JCS_YCCK for CMYK stored as YCCK; unknown: the default
    int lumaH = 2, lumaV = 2;           // sampling factors of the first component
    bool progressive = false;
    int quality = 90;
    bool jfif = true;
    int densityUnit = 1;
    int xDensity = 72, yDensity = 72;
    int restartRows = 0;
    std::vector<std::pair<int, std::string>> markers; // code, payload
};

// A file of the image's pixels (bytes in libjpeg's order for the input space).
inline std::string MakeJpegFile(const RawImage& image, const JpegOptions& o)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = o.input == JCS_GRAYSCALE ? 1
                             : o.input == JCS_CMYK    ? 4
                             : o.input == JCS_UNKNOWN ? 2
                                                      : 3;
    cinfo.in_color_space = o.input;
    jpeg_set_defaults(&cinfo);
    if (o.stored != JCS_UNKNOWN)
        jpeg_set_colorspace(&cinfo, o.stored);
    cinfo.comp_info[0].h_samp_factor = o.lumaH;
    cinfo.comp_info[0].v_samp_factor = o.lumaV;
    cinfo.write_JFIF_header = o.jfif ? TRUE : FALSE;
    cinfo.density_unit = static_cast<UINT8>(o.densityUnit);
    cinfo.X_density = static_cast<UINT16>(o.xDensity);
    cinfo.Y_density = static_cast<UINT16>(o.yDensity);
    cinfo.restart_in_rows = o.restartRows;
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    if (o.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    for (const auto& m : o.markers)
        jpeg_write_marker(&cinfo, m.first, reinterpret_cast<const JOCTET*>(m.second.data()),
                          static_cast<unsigned>(m.second.size()));
    for (uint32_t y = 0; y < image.height; ++y)
    {
        JSAMPROW row = const_cast<JSAMPROW>(image.Row(y));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

// libjpeg's decoding of the file into the output space, with its defaults
// (or with subsampled colour replicated instead of smoothed).
inline RawImage LibraryDecode(const std::string& bytes, J_COLOR_SPACE out, bool smoothUpsampling = true)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = out;
    cinfo.do_fancy_upsampling = smoothUpsampling ? TRUE : FALSE;
    jpeg_start_decompress(&cinfo);
    const int format = out == JCS_GRAYSCALE ? 10 : out == JCS_CMYK ? 23 : 20;
    RawImage image = BlankImage(cinfo.output_width, cinfo.output_height, format);
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW row = image.Row(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

} // namespace fmttest
