// The two doublings of the quality gate and their PSNR.
#include "Doubling.h"

#include "interpolation/NeuralPatch.h"
#include "misc/NeuralBatch.h"

#include <algorithm>
#include <cmath>

// Turns each source pixel into a 2 x 2 block, one source row at a time: read the patches, gather
// the inputs of those that are not flat, evaluate them in one batch, then hand the outputs back to
// their pixels.
LumaPlane DoubleByNetwork(const LumaPlane& plane, const NeuralNetwork& network)
{
    LumaPlane out;
    out.width = plane.width * 2;
    out.height = plane.height * 2;
    out.values.resize(size_t(out.width) * out.height);
    NeuralBatchEvaluator batch(network, true);
    std::vector<double> padded(size_t(plane.width + 6) * 7);
    // Sized for a row without flat patches, eight evaluations per pixel, so the same buffers serve
    // all rows: a width of 100 needs 800 outputs.
    std::vector<double> inputs(size_t(plane.width) * 8 * NeuralPatch::kSize),
        outputs(size_t(plane.width) * 8);
    std::vector<NeuralPatch> patches(plane.width);
    for (int y = 0; y < plane.height; ++y)
    {
        // seven rows around y, three columns of repeated edge either side
        const double* rows[7];
        for (int r = 0; r < 7; ++r)
        {
            // Source column x is stored at x + 3, so the seven values starting at rows[r][x] are
            // centred on column x. For y = 0 the first four rows all repeat source row 0.
            for (int x = -3; x < plane.width + 3; ++x)
                padded[size_t(r) * (plane.width + 6) + x + 3] = plane.Clamped(x, y + r - 3);
            rows[r] = &padded[size_t(r) * (plane.width + 6)];
        }
        int64_t count = 0;
        for (int x = 0; x < plane.width; ++x)
        {
            patches[x].Read(rows, x);
            // Flat patches take no slot, which keeps the inputs packed. If pixel 0 is flat and
            // pixels 1 and 2 are not, count ends at 2 and 16 evaluations run.
            if (!patches[x].flat)
                patches[x].WriteVariants(&inputs[size_t(count++) * 8 * NeuralPatch::kSize], true);
        }
        batch.Evaluate(inputs.data(), count * 8, outputs.data());
        int64_t next = 0;
        for (int x = 0; x < plane.width; ++x)
        {
            const NeuralPatch& p = patches[x];
            double sub[4];
            // A flat patch repeats its middle value in all four places. Otherwise place s is made
            // from outputs 2s and 2s + 1 of the pixel's eight.
            for (int s = 0; s < 4; ++s)
                sub[s] = p.flat ? p.values[NeuralPatch::kSize / 2]
                                : p.FromPair(outputs[next * 8 + 2 * s], outputs[next * 8 + 2 * s + 1]);
            // Must advance for exactly the patches counted above, or later pixels would take their
            // neighbours' outputs.
            next += p.flat ? 0 : 1;
            double* top = &out.values[size_t(2 * y) * out.width + 2 * x];
            double* bottom = top + out.width;
            top[0] = sub[NeuralPatch::kUpperLeft];
            top[1] = sub[NeuralPatch::kUpperRight];
            bottom[1] = sub[NeuralPatch::kLowerRight];
            bottom[0] = sub[NeuralPatch::kLowerLeft];
        }
    }
    return out;
}

namespace
{

// The four Catmull-Rom weights of taps -1 .. 2 at fraction t.
void CatmullRom(double t, double w[4])
{
    // The weights add up to 1, so even areas keep their value. At t = 0.25 they are about -0.070,
    // 0.867, 0.227 and -0.023.
    const double t2 = t * t, t3 = t2 * t;
    w[0] = (-t3 + 2 * t2 - t) / 2;
    w[1] = (3 * t3 - 5 * t2 + 2) / 2;
    w[2] = (-3 * t3 + 4 * t2 + t) / 2;
    w[3] = (t3 - t2) / 2;
}

} // namespace

LumaPlane DoubleByCatmullRom(const LumaPlane& plane)
{
    // across, then down; output pixel o lies at source (o + 0.5) / 2 - 0.5
    LumaPlane wide;
    wide.width = plane.width * 2;
    wide.height = plane.height;
    wide.values.resize(size_t(wide.width) * wide.height);
    for (int x = 0; x < wide.width; ++x)
    {
        // Column 0 lies at -0.25, giving i = -1 and fraction 0.75; column 1 lies at 0.25, giving i
        // = 0 and fraction 0.25. Rounding down with floor matters, since a plain cast would turn
        // -0.25 into 0 and make the fraction negative.
        const double s = (x + 0.5) / 2 - 0.5;
        const int i = int(std::floor(s));
        double w[4];
        CatmullRom(s - i, w);
        for (int y = 0; y < plane.height; ++y)
        {
            double v = 0;
            for (int k = 0; k < 4; ++k)
                v += w[k] * plane.Clamped(i - 1 + k, y);
            wide.values[size_t(y) * wide.width + x] = v;
        }
    }
    LumaPlane out;
    out.width = wide.width;
    out.height = plane.height * 2;
    out.values.resize(size_t(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
    {
        const double s = (y + 0.5) / 2 - 0.5;
        const int i = int(std::floor(s));
        double w[4];
        CatmullRom(s - i, w);
        for (int x = 0; x < out.width; ++x)
        {
            double v = 0;
            for (int k = 0; k < 4; ++k)
                v += w[k] * wide.Clamped(x, i - 1 + k);
            // Negative weights can overshoot the range 0 to 1. Clamping waits until both passes
            // are done, so the second pass works on the unaltered sums of the first.
            out.values[size_t(y) * out.width + x] = std::clamp(v, 0.0, 1.0);
        }
    }
    return out;
}

// Takes the mean squared difference over the area both planes share from the upper left corner,
// with 1 as the peak value. A constant difference of 0.1 gives 0.01, hence 20 dB. Equal planes, or
// a border that leaves no pixels, give 200 instead of a division by zero.
double LumaPsnr(const LumaPlane& a, const LumaPlane& b, int border)
{
    double sum = 0;
    int64_t n = 0;
    for (int y = border; y < std::min(a.height, b.height) - border; ++y)
        for (int x = border; x < std::min(a.width, b.width) - border; ++x)
        {
            const double d = a.At(x, y) - b.At(x, y);
            sum += d * d;
            ++n;
        }
    return n == 0 || sum == 0 ? 200.0 : 10 * std::log10(1.0 / (sum / double(n)));
}
