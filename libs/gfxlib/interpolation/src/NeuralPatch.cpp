// Patch normalisation and the variants of the scaling network.
#include "interpolation/NeuralPatch.h"

#include <algorithm>

// Prepares a square patch of samples for the scaling network and maps the network's outputs back
// to sample values. Read must come first: it sets the minimum, range, span and offset that the
// other two methods rely on.
void NeuralPatch::Read(const double* const* rows, int64_t first)
{
    double hi = rows[0][first];
    min = hi;
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c)
        {
            const double v = rows[r][first + c];
            values[r * kSide + c] = v;
            min = std::min(min, v);
            hi = std::max(hi, v);
        }
    range = hi - min;
    flat = range < kFlatRange;
    if (range < kMinSpan)
    {
        // low contrast: stretched to 1 / pi, placed around where it lies
        span = kMinSpan;
        // For min 0.5 and range 0.1 this gives 0.5 - 0.55 * 0.218 = 0.38. A darker patch is
        // stretched more upwards, a brighter one more downwards.
        offset = std::max(0.0, min - (min + range / 2) * (kMinSpan - range));
        if (offset + kMinSpan > 1)
            offset = 1 - kMinSpan;
    }
    else
    {
        span = range;
        offset = min;
    }
    centre = flat ? values[kSize / 2] : Normalise(values[kSize / 2]);
}

// Fills 4 * kSize values, or twice that with transposes, where each transposed copy directly
// follows its mirrored patch.
void NeuralPatch::WriteVariants(double* out, bool transposes) const
{
    // mirror flags (rows, columns) that bring each sub-pixel to the upper left
    static constexpr bool kFlipRows[4] = {false, false, true, true};
    static constexpr bool kFlipColumns[4] = {false, true, true, false};
    double normal[kSize];
    for (int i = 0; i < kSize; ++i)
        normal[i] = Normalise(values[i]);
    for (int s = 0; s < 4; ++s)
    {
        double* v = out;
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                v[r * kSide + c] = normal[(kFlipRows[s] ? kSide - 1 - r : r) * kSide +
                                          (kFlipColumns[s] ? kSide - 1 - c : c)];
        out += kSize;
        if (transposes)
        {
            for (int r = 0; r < kSide; ++r)
                for (int c = 0; c < kSide; ++c)
                    out[r * kSide + c] = v[c * kSide + r];
            out += kSize;
        }
    }
}

// Undoes the stretch: with the offset 0.38 above, 0.539 comes back as about 0.55. A range of 0
// gives min for every v.
double NeuralPatch::Denormalise(double v) const
{
    return std::clamp((v - offset) * range / span + min, 0.0, 1.0);
}
