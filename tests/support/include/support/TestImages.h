// Test helpers for images made in code: deterministic patterns in which
// neighbouring pixels differ, and byte-exact comparison with a readable report.
#pragma once

#include "tessary/IxaImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace amtest
{

// A raw pixel value of `bits` bits (at most 64) that differs for neighbours.
uint64_t PatternValue(int x, int y, int bits, uint32_t seed);

// Fills every pixel with PatternValue; the padding bytes of each row are left alone.
void FillPattern(IxaImage& image, uint32_t seed = 1);

// A new owning image of the size and layout filled with FillPattern.
std::unique_ptr<IxaImage> MakePatternImage(int width, int height, PixelFormat format, uint32_t seed = 1);

// Byte-exact equality of size, layout and every row's pixel bytes (padding ignored).
::testing::AssertionResult ImagesEqual(const IxaImage& expected, const IxaImage& actual);

// Raw bytes of row y, pixel bits only (padding bits of the last byte read as 0).
std::vector<uint8_t> RowBytes(const IxaImage& image, int y);

} // namespace amtest
