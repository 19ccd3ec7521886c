// Colour weighted by straight alpha around the kernel passes: premultiplied
// source rows in, divided back after, so colour under transparent pixels
// carries no weight. A weighted mean is unchanged by any affine encoding of
// the samples, so inverted (min-is-white) layouts need no special case.
#pragma once

#include <cstdint>
#include <vector>

// The row itself when every pixel is opaque; otherwise scratch, filled with
// the row's pixels whose samples other than `alpha` are multiplied by alpha /
// full scale, rounded. bytesPerSample is 1 or 2.
const void* PremultiplyRow(const void* row, int64_t pixels, int samples, int alpha, int bytesPerSample,
                           std::vector<uint8_t>& scratch);

// Divides the samples other than `alpha` of each pixel by its alpha / full
// scale, rounded and clamped; pixels without alpha get colour 0, opaque ones
// stay as they are.
void UnpremultiplyRow(void* row, int64_t pixels, int samples, int alpha, int bytesPerSample);
