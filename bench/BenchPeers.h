// The 16-Mpixel test photograph as 8-bit RGB, loaded through libvips, for the
// benchmarks that measure against peer libraries.
#pragma once

#include "support/TestPhotos.h"

#include <vips/vips.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Photo
{
    int width = 0, height = 0;
    std::vector<uint8_t> data; // interleaved RGB, 8 bits per sample
};

// The large test photograph; false when it is not available or not 8-bit RGB.
inline bool LoadLargePhotoRGB8(Photo& photo)
{
    const std::string path = amtest::LargePhotoPath();
    if (path.empty())
        return false;
    VipsImage* file = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    if (!file)
        return false;
    size_t size = 0;
    void* bytes = vips_image_write_to_memory(file, &size);
    photo.width = vips_image_get_width(file);
    photo.height = vips_image_get_height(file);
    const bool rgb8 = bytes && vips_image_get_bands(file) == 3 && vips_image_get_format(file) == VIPS_FORMAT_UCHAR;
    if (bytes)
        photo.data.assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
    g_free(bytes);
    g_object_unref(file);
    return rgb8;
}

} // namespace bench
