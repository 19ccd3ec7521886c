// OpenEXR files for the decoder tests, written in memory by the library's
// RGBA writers (scan lines or tiles, any compression, luminance only).
#pragma once

#include <Imath/half.h>
#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfStdIO.h>
#include <ImfTiledRgbaFile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fmttest
{

// Half bit patterns, four per pixel (R, G, B, A), over the data window.
struct HalfPicture
{
    Imath::Box2i window;
    std::vector<Imf::Rgba> pixels; // window width x height

    int Width() const { return window.max.x - window.min.x + 1; }
    int Height() const { return window.max.y - window.min.y + 1; }
};

// Values across the range (negative, fractions, above 1) that differ
// between neighbours; half bits, so exact after widening.
inline HalfPicture MakeHalfPicture(Imath::Box2i window)
{
    HalfPicture p{window, {}};
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x)
        {
            auto v = [&](int s)
            { return Imath::half(static_cast<float>((x * 7 + y * 13 + s * 5) % 41) / 16.0f - 0.5f); };
            p.pixels.push_back(Imf::Rgba(v(0), v(1), v(2), v(3)));
        }
    return p;
}

inline std::string WriteExr(const HalfPicture& p, Imf::Compression compression,
                            Imf::RgbaChannels channels = Imf::WRITE_RGBA)
{
    Imf::StdOSStream out;
    {
        Imf::Header header(p.window, p.window, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y, compression);
        Imf::RgbaOutputFile file(out, header, channels);
        const Imf::Rgba* base = p.pixels.data() - p.window.min.x - size_t(p.window.min.y) * p.Width();
        file.setFrameBuffer(base, 1, static_cast<size_t>(p.Width()));
        file.writePixels(p.Height());
    }
    return out.str();
}

inline std::string WriteTiledExr(const HalfPicture& p, int tileSize)
{
    Imf::StdOSStream out;
    {
        Imf::Header header(p.window, p.window);
        Imf::TiledRgbaOutputFile file(out, header, Imf::WRITE_RGBA, tileSize, tileSize, Imf::ONE_LEVEL);
        const Imf::Rgba* base = p.pixels.data() - p.window.min.x - size_t(p.window.min.y) * p.Width();
        file.setFrameBuffer(base, 1, static_cast<size_t>(p.Width()));
        file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    }
    return out.str();
}

} // namespace fmttest
