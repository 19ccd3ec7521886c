// The 7 x 7 neighbourhood of one pixel as the scaling network sees it: read
// from luminance rows, stretched to a range the network was trained on, its
// mirrored and transposed variants, and the way the network's outputs give
// back the four sub-pixels of the doubled pixel. Shared by the adaptive
// scaling filter and the tool that trains its network.
#pragma once

#include <cstdint>

struct NeuralPatch
{
    static constexpr int kSide = 7;
    static constexpr int kSize = kSide * kSide;
    // Ranges below this are flat: the four sub-pixels equal the centre.
    static constexpr double kFlatRange = 2e-5;
    // Ranges below 1 / pi are stretched to it.
    static constexpr double kMinSpan = 0.3183098861837907;

    // The sub-pixels of the doubled pixel, in the order of the variants.
    enum SubPixel
    {
        kUpperLeft,
        kUpperRight,
        kLowerRight,
        kLowerLeft
    };

    double values[kSize]; // as read, row-major, top row first
    double min, range;
    double offset, span; // C and D: values map from [min, min + range] into [C, C + D]
    double centre;       // the normalised centre
    bool flat;

    // Reads rows[r][first + c] for r, c = 0 .. 6 (rows: the seven rows around
    // the pixel; first: the column three left of it) and normalises.
    void Read(const double* const* rows, int64_t first);
    // The normalised value of v.
    double Normalise(double v) const { return (v - min) * span / range + offset; }
    // Writes the normalised variants, 49 values each: for each sub-pixel in
    // SubPixel order the patch mirrored so that it lies upper left, followed
    // by its transpose when transposes is set (8 or 4 variants).
    void WriteVariants(double* out, bool transposes) const;
    // The sub-pixel from its variant's output o (and its transpose's oT in
    // the first pass), back in the source range and clamped to 0 .. 1.
    double FromPair(double o, double oT) const { return Denormalise(o + oT + centre - 1); }
    double FromSingle(double o) const { return Denormalise(2 * o + centre - 1); }
    // What a trained network should answer for the normalised target t.
    double TargetOutput(double t) const { return (Normalise(t) - centre + 1) / 2; }

private:
    double Denormalise(double v) const;
};
