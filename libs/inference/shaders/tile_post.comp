#version 450
#extension GL_GOOGLE_include_directive : require
#include "storage.glsl"
#include "elementwise.glsl"

// A tile's network output (three channels) and enlarged alpha into the band
// of 8-bit samples at the tile's column: the border of context is dropped,
// values become v x 255 + 0.5 saturated to 0..255 (NaN 0). One invocation
// per 32-bit word of a band row, so tiles whose columns share a word never
// write it at once; bytes of other tiles are kept.
layout(binding = 0) readonly buffer Net { sfp4 net[]; };
layout(binding = 1) readonly buffer Alpha { sfp4 alpha[]; };
layout(binding = 2) buffer Band { uint band[]; };
layout(push_constant) uniform Params
{
    int netW;
    int border;
    int bandH;
    int bandStride; // words
    int bandX;
    int columns;
    int samples;
    int alphaW; // the enlarged alpha, and where the tile starts in it
    int alphaX;
    int alphaY;
} p;

uint toByte(float v)
{
    const float f = v * 255.0 + 0.5;
    return f >= 255.0 ? 255u : f > 0.0 ? uint(f) : 0u;
}

void main()
{
    const int word = p.bandX * p.samples / 4 + int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
    if (word * 4 >= (p.bandX + p.columns) * p.samples || y >= p.bandH)
        return;
    const int at = y * p.bandStride + word;
    uint bits = band[at];
    for (int b = 0; b < 4; ++b)
    {
        const int k = word * 4 + b, x = k / p.samples - p.bandX, s = k % p.samples;
        if (x < 0 || x >= p.columns)
            continue;
        const float v = s < 3 ? load4(net[(y + p.border) * p.netW + x + p.border])[s]
                              : load4(alpha[(y + p.alphaY) * p.alphaW + x + p.alphaX]).x;
        bits = (bits & ~(255u << (8 * b))) | (toByte(v) << (8 * b));
    }
    band[at] = bits;
}
