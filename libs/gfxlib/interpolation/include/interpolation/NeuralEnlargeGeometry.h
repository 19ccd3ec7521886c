// The geometry of the adaptive scaling: how destination pixels map to the
// source and to the grid of the last doubling pass, how many doubling passes
// each axis gets, and the four-point Lagrange weights of the final
// interpolation.
#pragma once

#include <cstdint>

struct ScalerRects;

struct NeuralEnlargeAxis
{
    double scale = 0;      // source pixels per destination pixel
    double offset = 0;     // source coordinate of destination coordinate 0 (pixel centres aligned)
    int code = 0;          // doublings: 0 below a factor of 1.5, 1 up to 3.5, 2 from there
    double gridScale = 0;  // destination step in the last pass's grid (the source doubled code times)
    double gridOffset = 0; // that grid's coordinate of destination coordinate 0

    double Source(double d) const { return d * scale + offset; }
    double Grid(double d) const { return d * gridScale + gridOffset; }
};

struct NeuralEnlargeGeometry
{
    NeuralEnlargeAxis x, y;
    int passCount = 0; // the larger code

    // Geometry of source start and size to destination start and size per
    // axis; false when a size is not above 0.
    bool Set(const ScalerRects& rects);
    // Whether pass 1 or 2 doubles the x or the y axis.
    bool DoublesX(int pass) const { return x.code >= pass; }
    bool DoublesY(int pass) const { return y.code >= pass; }

    // The doublings of one axis for a factor of destSize / sourceSize.
    static int FactorCode(double destSize, double sourceSize);
};

// Weights of the taps at -1, 0, 1 and 2 for t = floor(q) - q of the
// position q: the four-point cubic Lagrange kernel, scaled to 255.999 (the
// last weight takes the rest) or to 16384 (truncated, the last takes the rest).
void LagrangeWeightsFloat(double t, float weights[4]);
void LagrangeWeightsFixed(double t, int32_t weights[4]);
