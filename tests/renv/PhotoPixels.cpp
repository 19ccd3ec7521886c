/*
 * Reads a PNG file into packed 8-bit RGB through libpng's simplified interface, and copies a
 * rectangle out of such an image row by row.
 */
#include "PhotoPixels.h"

#include <png.h>

#include <cstring>

namespace esrgantest
{

EsrganPixels ReadPngPixels(const std::string& path)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    EsrganPixels pixels(int(image.width), int(image.height), 3);
    // A row stride of 0 means tightly packed rows, which the pixel buffer must match.
    if (!png_image_finish_read(&image, nullptr, pixels.data.data(), 0, nullptr))
        return {};
    return pixels;
}

EsrganPixels CropPixels(const EsrganPixels& in, int x, int y, int w, int h)
{
    EsrganPixels out(w, h, in.samples);
    for (int row = 0; row < h; ++row)
        std::memcpy(out.Row(row), in.Row(y + row) + size_t(x) * in.samples, out.RowBytes());
    return out;
}

} // namespace esrgantest
