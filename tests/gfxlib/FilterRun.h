// Running one filter over images made in code: a destination that records
// which rows were written, and a driver that sets up a host, runs the
// filter's lines and finishes it.
#pragma once

#include "TestHost.h"

#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterRegistry.h"
#include "gfxlib/ImageAccessor.h"
#include "gfxlib/IxaImageAccessor.h"

#include "tessary/IxaImage.h"

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace gfxtest
{

// An image of width x height in format whose sample k of pixel (x, y) is
// f(x, y, k) (8- or 16-bit samples).
inline std::unique_ptr<IxaImage> MakeImage(int width, int height, PixelFormat format,
                                           const std::function<int(int, int, int)>& f)
{
    std::unique_ptr<IxaImage> image(IxaImage::New(width, height, format));
    const int bytes = format.GetBitsPerSample() / 8;
    const int samples = format.GetBytesPerPixel() / bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < samples; ++k)
            {
                uint8_t* p = image->GetRow(y) + (x * samples + k) * bytes;
                const int v = f(x, y, k);
                if (bytes == 1)
                    *p = static_cast<uint8_t>(v);
                else
                {
                    const uint16_t w = static_cast<uint16_t>(v);
                    std::memcpy(p, &w, 2);
                }
            }
    return image;
}

// Sample k of pixel (x, y) of an 8- or 16-bit image.
inline int Sample(const IxaImage& image, int x, int y, int k)
{
    const int bytes = image.GetFormat().GetBitsPerSample() / 8;
    const int samples = image.GetFormat().GetBytesPerPixel() / bytes;
    const uint8_t* p = image.GetRow(y) + (x * samples + k) * bytes;
    if (bytes == 1)
        return *p;
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

// A destination over an image that counts the writes of each row.
class ImageDestination : public ImageAccessor
{
public:
    explicit ImageDestination(IxaImage* image) : m_image(image), rowWrites(image->GetHeight(), 0)
    {
        SetPixelFormat(image->GetFormat());
    }
    int GetWidth() override { return m_image->GetWidth(); }
    int GetHeight() override { return m_image->GetHeight(); }
    void ReadLine(int, int, int, void*, const void*) override {}
    void WriteLine(int x, int y, int width, const void* source, const void*) override
    {
        const int bpp = m_image->GetFormat().GetBytesPerPixel();
        std::memcpy(m_image->GetRow(y) + x * bpp, source, static_cast<size_t>(width * bpp));
        ++rowWrites[static_cast<size_t>(y)];
    }
    // True when each row of rect was written exactly once.
    bool EveryRowOnce(const IntRect& rect) const
    {
        for (int y = 0; y < m_image->GetHeight(); ++y)
        {
            const bool inside = y >= rect.y && y < rect.y + rect.height;
            if (rowWrites[static_cast<size_t>(y)] != (inside ? 1 : 0))
                return false;
        }
        return true;
    }

private:
    IxaImage* m_image;

public:
    std::vector<int> rowWrites;
};

// One run of a filter kind over source images.
struct FilterRun
{
    FilterRun(GfxFilterFactory factory, const char* descriptor) : host(descriptor), m_factory(factory) {}

    // Runs over rect of a new destination of width x height in format; the
    // sources are read through IxaImageAccessors. The result is the image.
    std::unique_ptr<IxaImage> Run(const std::vector<IxaImage*>& sources, const IntRect& rect, int width, int height,
                                  PixelFormat format)
    {
        accessors.clear();
        host.inputs.clear();
        for (IxaImage* image : sources)
        {
            accessors.push_back(std::make_unique<IxaImageAccessor>(image, 0));
            host.inputs.push_back(accessors.back().get());
        }
        std::unique_ptr<IxaImage> out(IxaImage::New(width, height, format));
        std::memset(out->GetRow(0), 0xA5, static_cast<size_t>(out->GetByteSize()));
        destination = std::make_unique<ImageDestination>(out.get());
        if (!filter)
            filter.reset(m_factory(&host, -1));
        filter->Setup(rect, width, height, format);
        filter->RunLines(destination.get());
        filter->Finish();
        return out;
    }
    FilterParams& Params() { return host.GetParams(); }
    void Set(const char* name, double value) { Params().SetDouble(Params().FindParam(name), value); }
    void SetInt(const char* name, int value) { Params().SetInt(Params().FindParam(name), value); }

    TestHost host;
    std::unique_ptr<GfxFilter> filter;
    std::vector<std::unique_ptr<IxaImageAccessor>> accessors;
    std::unique_ptr<ImageDestination> destination;

private:
    GfxFilterFactory m_factory;
};

} // namespace gfxtest
