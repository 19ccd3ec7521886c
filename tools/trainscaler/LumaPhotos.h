// Photographs as luminance planes for training and validation.
#pragma once

#include <string>
#include <vector>

// Luminance 0 .. 1, row-major.
struct LumaPlane
{
    int width = 0, height = 0;
    std::vector<double> values;

    double At(int x, int y) const { return values[size_t(y) * width + x]; }
    // With the edge pixels repeated beyond the plane.
    double Clamped(int x, int y) const;
};

// Reads a photograph (any image file the codecs read; a bzip2-packed
// 1024 x 768 RGB array; a pickled list of rows of 8-bit values) as
// 0.299 R + 0.587 G + 0.114 B of its 16-bit samples. False with a message on
// failure.
bool ReadLumaPhoto(const std::string& path, LumaPlane& plane, std::string& error);

// Each 2 x 2 block averaged (an odd last row or column is dropped).
LumaPlane HalveByBoxes(const LumaPlane& plane);
