// Cost-based choice of the encoder pixel format closest to a source format.
#include "formats/ChoosePixelFormat.h"

#include <cstdint>

namespace {

// Rows: colour model of the source, columns: of the candidate (1 paletted,
// 2 grey, 3 grey with alpha, 4 RGB, 5 RGB stored R,G,B, 6 RGB with alpha,
// 7 CMYK, 8 Lab).
constexpr uint32_t kFamilyCost[8][8] = {
    {9, 3, 4, 0, 0, 1, 5, 8}, {9, 0, 1, 2, 2, 3, 5, 8}, {9, 2, 0, 3, 3, 1, 5, 8}, {9, 4, 5, 0, 0, 1, 3, 8},
    {9, 4, 5, 0, 0, 2, 3, 8}, {9, 5, 4, 1, 2, 0, 3, 8}, {9, 4, 5, 1, 3, 2, 0, 8}, {9, 5, 6, 1, 2, 3, 4, 0},
};

uint32_t FamilyCost(int sourceModel, int candidateModel)
{
    if (sourceModel < 1 || sourceModel > 8 || candidateModel < 1 || candidateModel > 8)
        return 999;
    return kFamilyCost[sourceModel - 1][candidateModel - 1];
}

int AlphaChannels(const PixelFormat& f)
{
    return f.GetSamplesPerPixel() - f.GetColorChannels();
}

uint32_t Cost(const PixelFormat& candidate, const PixelFormat& source)
{
    const int dBits = candidate.GetBitsPerSample() - source.GetBitsPerSample();
    const int dAlpha = AlphaChannels(candidate) - AlphaChannels(source);
    const uint32_t bitsCost = static_cast<uint32_t>(dBits >= 0 ? dBits : dBits + 256);
    const uint32_t alphaCost = static_cast<uint32_t>(dAlpha >= 0 ? dAlpha * 256 : dAlpha * 256 + 65536);
    return FamilyCost(static_cast<int>(source.GetColorModel(true)), static_cast<int>(candidate.GetColorModel(true))) * 65536u + bitsCost + alphaCost;
}

} // namespace

PixelFormat ChoosePixelFormat(const PixelFormat* formats, int count, PixelFormat source)
{
    if (!formats || count <= 0 || (count == 1 && formats[0] == PixelFormat()))
        return source;
    for (int i = 0; i < count; ++i)
        if (formats[i] == source)
            return formats[i];
    int best = 0;
    uint32_t bestCost = Cost(formats[0], source);
    for (int i = 1; i < count; ++i) {
        const uint32_t cost = Cost(formats[i], source);
        if (cost < bestCost) {
            best = i;
            bestCost = cost;
        }
    }
    return formats[best];
}
