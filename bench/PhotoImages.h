// The middle of the large test photograph as images of this project, RGB with
// 8 and with 16 bits per sample (each 8-bit level x 257), for the benchmarks
// of the resize methods.
#pragma once

#include "BenchPeers.h"

#include "tessary/IxaImage.h"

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

} // namespace bench
