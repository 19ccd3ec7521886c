// What the benchmarks of the resize methods share: the middle of the large
// test photograph as images of this project, RGB with 8 and with 16 bits per
// sample (each 8-bit level x 257); a method's runs into a fresh output image
// each; and libvips' enlargement of such an image.
#pragma once

#include "BenchPeers.h"

#include "common/Filter.h"
#include "gfxlib/IxaImageAccessor.h"
#include "tessary/IxaImage.h"

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <memory>

namespace bench
{

// False when the photograph is not available or smaller than side x side.
inline bool LoadMiddleImages(int side, std::unique_ptr<IxaImage>& rgb8, std::unique_ptr<IxaImage>& rgb16)
{
    Photo photo;
    if (!LoadLargePhotoMiddle(side, photo))
        return false;
    rgb8 = std::make_unique<IxaImage>(side, side, PixelFormat(PF_RGB24));
    rgb16 = std::make_unique<IxaImage>(side, side, PixelFormat(PF_RGB48));
    for (int y = 0; y < side; ++y)
    {
        const uint8_t* in = &photo.data[size_t(y) * side * 3];
        uint8_t* row8 = rgb8->GetRow(y);
        auto* row16 = reinterpret_cast<uint16_t*>(rgb16->GetRow(y));
        for (int i = 0; i < side * 3; ++i)
        {
            row8[i] = in[i];
            row16[i] = uint16_t(in[i] * 257);
        }
    }
    return true;
}

// The whole of a square source resized by the method to destSide x destSide
// once per iteration, as the resize jobs run it, into a new image each time;
// the output pixels are the items.
inline void ResizeLoop(benchmark::State& state, Filter& method, const IxaImage* source, int destSide)
{
    const int side = source->GetWidth();
    IxaImageAccessor in(const_cast<IxaImage*>(source), 0);
    for (auto _ : state)
    {
        IxaImage out(destSide, destSide, source->GetFormat());
        IxaImageAccessor dest(&out, 1);
        if (!method.Resize(&in, FloatRect(0, 0, float(side), float(side)), &dest,
                           IntRect(0, 0, destSide, destSide), nullptr))
        {
            state.SkipWithError("the method refused the run");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(destSide) * destSide);
}

// vips_resize (which enlarges with its bicubic interpolator) of a square RGB
// source by factor on threads, the output written to fresh memory.
inline void VipsEnlargeLoop(benchmark::State& state, const IxaImage* source, int factor, int threads)
{
    vips_concurrency_set(threads);
    const int side = source->GetWidth();
    const bool sixteen = source->GetFormat().GetBitsPerSample() == 16;
    VipsImage* in = vips_image_new_from_memory(source->GetRow(0), size_t(source->GetStride()) * side, side,
                                               side, 3, sixteen ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
    VipsLoop(state, in,
             [factor](VipsImage* image, VipsImage** out) { return vips_resize(image, out, factor, NULL); });
    g_object_unref(in);
    state.SetItemsProcessed(state.iterations() * int64_t(side * factor) * (side * factor));
}

} // namespace bench
