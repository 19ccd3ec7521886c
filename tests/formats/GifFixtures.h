// GIF files for the decoder tests: written by the toolkit's GIF encoder, or
// assembled byte by byte (with literal-only LZW codes) for the cases no
// encoder writes.
#pragma once

#include <wx/anidecod.h>
#include <wx/image.h>
#include <wx/imaggif.h>
#include <wx/mstream.h>
#include <wx/palette.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace fmttest
{

struct GifPicture
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> palette; // R, G, B per colour
    std::vector<uint8_t> indices; // width x height
    int transparentIndex = -1;
};

// A picture whose indices cycle through colours colours, neighbours differing.
inline GifPicture MakeGifPicture(uint32_t width, uint32_t height, uint32_t colours, int transparentIndex = -1)
{
    GifPicture picture;
    picture.width = width;
    picture.height = height;
    picture.transparentIndex = transparentIndex;
    for (uint32_t i = 0; i < colours; ++i)
    {
        picture.palette.push_back(static_cast<uint8_t>(i * 37 + 11));
        picture.palette.push_back(static_cast<uint8_t>(255 - i * 53));
        picture.palette.push_back(static_cast<uint8_t>(i * 101 + 7));
    }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            picture.indices.push_back(static_cast<uint8_t>((x * 3 + y * 7 + x * y) % colours));
    return picture;
}

inline wxImage ToWxImage(const GifPicture& picture)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF))
        wxImage::AddHandler(new wxGIFHandler);
    wxImage image(static_cast<int>(picture.width), static_cast<int>(picture.height));
    const size_t colours = picture.palette.size() / 3;
    std::vector<unsigned char> r(colours), g(colours), b(colours);
    for (size_t i = 0; i < colours; ++i)
    {
        r[i] = picture.palette[i * 3];
        g[i] = picture.palette[i * 3 + 1];
        b[i] = picture.palette[i * 3 + 2];
    }
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x)
        {
            const uint8_t d = picture.indices[y * picture.width + x];
            image.SetRGB(static_cast<int>(x), static_cast<int>(y), r[d], g[d], b[d]);
        }
    image.SetPalette(wxPalette(static_cast<int>(colours), r.data(), g.data(), b.data()));
    if (picture.transparentIndex >= 0)
    {
        const int t = picture.transparentIndex;
        image.SetMaskColour(r[t], g[t], b[t]);
    }
    return image;
}

// The picture written by the toolkit's GIF encoder; empty when it fails.
inline std::string WriteGifWithToolkit(const GifPicture& picture)
{
    wxImage image = ToWxImage(picture);
    wxMemoryOutputStream out;
    if (!image.SaveFile(out, wxBITMAP_TYPE_GIF))
        return std::string();
    std::string bytes(static_cast<size_t>(out.GetSize()), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// Frames written as an animation by the toolkit's GIF encoder.
inline std::string WriteGifAnimation(const std::vector<GifPicture>& frames)
{
    wxImageArray images;
    for (const GifPicture& frame : frames)
        images.Add(ToWxImage(frame));
    wxGIFHandler handler;
    wxMemoryOutputStream out;
    if (!handler.SaveAnimation(images, &out, false, 100))
        return std::string();
    std::string bytes(static_cast<size_t>(out.GetSize()), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// What MakeRawGif writes; the sizes are written as given, however wrong.
struct RawGifLayout
{
    GifPicture picture;
    uint32_t tableColours = 0;  // global colour table entries (a power of 2 from 2); 0: none
    int codeSize = 8;           // the LZW minimum code size byte
    uint32_t declaredWidth = 0; // 0: the picture's
    uint32_t declaredHeight = 0;
    bool interlaced = false; // rows stored in the four passes of an interlaced image
};

// Row order of an interlaced image: every 8th row from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1.
inline std::vector<uint32_t> InterlacedRowOrder(uint32_t height)
{
    std::vector<uint32_t> order;
    const uint32_t start[] = {0, 4, 2, 1};
    const uint32_t step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (uint32_t y = start[pass]; y < height; y += step[pass])
            order.push_back(y);
    return order;
}

// A GIF89a assembled by hand: every index is sent as a literal code and a
// clear code keeps the code width fixed, so any index and any code size can
// be written.
inline std::string MakeRawGif(const RawGifLayout& layout)
{
    const GifPicture& p = layout.picture;
    const uint32_t width = layout.declaredWidth ? layout.declaredWidth : p.width;
    const uint32_t height = layout.declaredHeight ? layout.declaredHeight : p.height;
    std::string out = "GIF89a";
    auto word = [&out](uint32_t v)
    {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    word(width);
    word(height);
    uint32_t tableBits = 0;
    while (layout.tableColours > (2u << tableBits))
        ++tableBits;
    out.push_back(static_cast<char>(layout.tableColours ? 0xF0 | tableBits : 0));
    out.push_back('\0');
    out.push_back('\0');
    for (uint32_t i = 0; i < layout.tableColours * 3; ++i)
        out.push_back(static_cast<char>(i < p.palette.size() ? p.palette[i] : 0));
    if (p.transparentIndex >= 0)
    {
        const char control[8] = {'\x21', '\xF9', 4, 1, 0, 0, static_cast<char>(p.transparentIndex), 0};
        out.append(control, 8);
    }
    out.push_back('\x2C');
    word(0);
    word(0);
    word(width);
    word(height);
    out.push_back(layout.interlaced ? '\x40' : '\0');
    out.push_back(static_cast<char>(layout.codeSize));

    const uint32_t clear = 1u << layout.codeSize;
    const int bits = layout.codeSize + 1;
    const uint32_t perClear = clear > 2 ? clear - 2 : 1;
    std::string data;
    uint64_t accumulator = 0;
    int filled = 0;
    auto code = [&](uint32_t c)
    {
        accumulator |= uint64_t(c) << filled;
        filled += bits;
        while (filled >= 8)
        {
            data.push_back(static_cast<char>(accumulator & 0xFF));
            accumulator >>= 8;
            filled -= 8;
        }
    };
    std::vector<uint8_t> stored;
    if (layout.interlaced)
        for (uint32_t y : InterlacedRowOrder(p.height))
            stored.insert(stored.end(), p.indices.begin() + y * p.width,
                          p.indices.begin() + (y + 1) * p.width);
    else
        stored = p.indices;
    for (size_t i = 0; i < stored.size(); ++i)
    {
        if (i % perClear == 0)
            code(clear);
        code(stored[i]);
    }
    code(clear + 1);
    if (filled > 0)
        data.push_back(static_cast<char>(accumulator & 0xFF));
    for (size_t i = 0; i < data.size(); i += 255)
    {
        const size_t n = std::min<size_t>(255, data.size() - i);
        out.push_back(static_cast<char>(n));
        out.append(data, i, n);
    }
    out.push_back('\0');
    out.push_back('\x3B');
    return out;
}

} // namespace fmttest
