// The pictures of the resize-quality harness: real photographs extracted
// from their Debian package, and synthetic fixtures made here (a zone plate,
// a slanted edge, rendered text, a ramp), all as 16-bit RGB whose sizes
// divide by every factor measured.
#pragma once

#include "QualityMetrics.h"

#include "support/TestPhotos.h"

#include <vips/vips.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace quality
{

struct Fixture
{
    std::string name;
    RgbImage image;
};

// Sizes are cut to multiples of this: 2, 3, 4 and 2.5 all divide them.
inline constexpr int kSizeStep = 60;

// A grey value 0..1 in all three samples.
inline void SetGrey(RgbImage& image, int x, int y, double v)
{
    const auto s = uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 255) * 257);
    uint16_t* p = image.Row(y) + size_t(x) * 3;
    p[0] = p[1] = p[2] = s;
}

// Rings whose frequency grows with the radius up to half a cycle per pixel at
// the borders: aliasing and ringing.
inline RgbImage ZonePlate(int side)
{
    RgbImage image(side, side);
    const double c = side / 2.0, reach = side / 2.0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const double r2 = (x - c + 0.5) * (x - c + 0.5) + (y - c + 0.5) * (y - c + 0.5);
            SetGrey(image, x, y, 0.5 + 0.4 * std::cos(std::numbers::pi * r2 / (2 * reach)));
        }
    return image;
}

// Dark (0.2) left of a line 5 degrees off the vertical through the centre,
// bright (0.8) right of it, each pixel by its covered share: MTF50 and
// overshoot, with headroom on both sides for ringing.
inline RgbImage SlantedEdge(int side)
{
    RgbImage image(side, side);
    const double slope = std::tan(5 * std::numbers::pi / 180), c = side / 2.0;
    constexpr int kSub = 16;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            int bright = 0;
            for (int j = 0; j < kSub; ++j)
                for (int i = 0; i < kSub; ++i)
                {
                    const double px = x + (i + 0.5) / kSub, py = y + (j + 0.5) / kSub;
                    bright += px > c + (py - c) * slope;
                }
            SetGrey(image, x, y, 0.2 + 0.6 * bright / double(kSub * kSub));
        }
    return image;
}

// A diagonal ramp from near black to near white: any shift or drift of the
// sampling positions shows.
inline RgbImage Ramp(int side)
{
    RgbImage image(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            SetGrey(image, x, y, 0.05 + 0.9 * (double(x) / (side - 1) + double(y) / (side - 1)) / 2);
    return image;
}

// Lines of dark text in several sizes on a light ground, rendered by libvips
// (Pango markup, hence the escaped ampersand); empty when no font renders.
inline RgbImage Text(int side)
{
    RgbImage image(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            SetGrey(image, x, y, 0.95);
    const char* fonts[] = {"sans 8", "sans 11", "serif 14", "sans bold 18", "serif italic 24", "mono 10"};
    int top = 6;
    for (int line = 0; top < side - 40; ++line)
    {
        VipsImage* text = nullptr;
        const char* font = fonts[line % 6];
        if (vips_text(&text, "Sharp edges, fine print: Hamburgefonstiv 0123456789 (Q&amp;A) {x|y}", "font",
                      font, "width", side - 12, "dpi", 72, NULL))
            return {};
        size_t size = 0;
        auto* mask = static_cast<uint8_t*>(vips_image_write_to_memory(text, &size));
        const int w = vips_image_get_width(text), h = vips_image_get_height(text);
        for (int y = 0; y < h && top + y < side; ++y)
            for (int x = 0; x < w && 6 + x < side; ++x)
                SetGrey(image, 6 + x, top + y, 0.95 - 0.9 * mask[size_t(y) * w + x] / 255.0);
        g_free(mask);
        g_object_unref(text);
        top += h + 6;
    }
    return image;
}

// A photograph file as 16-bit RGB, its middle cut to multiples of kSizeStep.
inline RgbImage LoadPhoto(const std::string& path)
{
    VipsImage* file = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    if (!file)
        return {};
    VipsImage* rgb = nullptr;
    const int bands = vips_image_get_bands(file);
    int failed = 0;
    if (bands >= 3)
        failed = vips_extract_band(file, &rgb, 0, "n", 3, NULL);
    else
    {
        VipsImage* grey[3] = {file, file, file};
        failed = vips_bandjoin(grey, &rgb, 3, NULL);
    }
    g_object_unref(file);
    if (failed)
        return {};
    VipsImage* bytes = nullptr;
    failed = vips_cast_uchar(rgb, &bytes, NULL);
    g_object_unref(rgb);
    if (failed)
        return {};
    size_t size = 0;
    auto* data = static_cast<uint8_t*>(vips_image_write_to_memory(bytes, &size));
    const int w = vips_image_get_width(bytes), h = vips_image_get_height(bytes);
    g_object_unref(bytes);
    const int cw = w / kSizeStep * kSizeStep, ch = h / kSizeStep * kSizeStep;
    RgbImage image(cw, ch);
    const int x0 = (w - cw) / 2, y0 = (h - ch) / 2;
    for (int y = 0; y < ch; ++y)
        for (int i = 0; i < cw * 3; ++i)
            image.Row(y)[i] = uint16_t(data[(size_t(y0 + y) * w + x0) * 3 + i] * 257);
    g_free(data);
    return image;
}

// The real photographs that are available.
inline std::vector<Fixture> Photographs()
{
    const std::string folder = "usr/lib/python3/dist-packages/skimage/data/";
    std::vector<Fixture> photos;
    for (const char* name : {"coffee.png", "chelsea.png", "astronaut.png", "rocket.jpg"})
    {
        const std::string path = amtest::FetchPackageFile("python3-skimage", folder + name);
        if (path.empty())
            continue;
        RgbImage image = LoadPhoto(path);
        if (image.width > 0 && image.height > 0)
            photos.push_back({name, std::move(image)});
    }
    return photos;
}

} // namespace quality
