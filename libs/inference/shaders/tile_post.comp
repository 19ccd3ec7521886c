#version 450
#extension GL_GOOGLE_include_directive : require
#include "storage.glsl"
#include "elementwise.glsl"

// A tile's network output (three channels) and enlarged alpha into the band
// of 8-bit samples at the tile's column: the prepadding border is dropped,
// values become round(v x 255) saturated to 0..255 (NaN to 0). One
// invocation per 32-bit word of a band row, so tiles whose columns share a
// word never write it at once; bytes of other tiles are kept.
layout(binding = 0) readonly buffer Net { sfp4 net[]; };
layout(binding = 1) readonly buffer Alpha { sfp4 alpha[]; };
layout(binding = 2) buffer Band { uint band[]; };
layout(push_constant) uniform Params
{
    int netW;
    int bandH;
    int bandStride; // words
    int bandX;
    int columns;
    int cropLeft;
    int cropTop;
    int samples;
    int alphaW;
    int alphaH;
} p;

uint toByte(float v)
{
    return isnan(v) ? 0u : uint(clamp(v * 255.0 + 0.5, 0.0, 255.0));
}

void main()
{
    const int firstWord = p.bandX * p.samples / 4;
    const int word = firstWord + int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
    if (word * 4 >= (p.bandX + p.columns) * p.samples || y >= p.bandH)
        return;
    const int at = y * p.bandStride + word;
    uint bits = band[at];
    for (int b = 0; b < 4; ++b)
    {
        const int k = word * 4 + b, px = k / p.samples, s = k % p.samples, x = px - p.bandX;
        if (x < 0 || x >= p.columns)
            continue;
        float v;
        if (s < 3)
            v = load4(net[(y + p.cropTop) * p.netW + x + p.cropLeft])[s];
        else
            v = x < p.alphaW && y < p.alphaH ? load4(alpha[y * p.alphaW + x]).x : 1.0;
        bits = (bits & ~(255u << (8 * b))) | (toByte(v) << (8 * b));
    }
    band[at] = bits;
}
