#version 450
#extension GL_GOOGLE_include_directive : require
#include "storage.glsl"
#include "elementwise.glsl"

// A tile of 8-bit samples (with its context of prepadding pixels) into the
// network's input: red, green and blue scaled by 1/255 into one group, pixels
// outside the uploaded rows reflected about the edge pixel without repeating
// it. With four samples the alpha of the tile itself (no context) goes to a
// one-channel blob. Uploaded rows are bytes in 32-bit words, rows starting on
// a word.
layout(binding = 0) readonly buffer Rows { uint rows[]; };
layout(binding = 1) writeonly buffer Net { sfp4 net[]; };
layout(binding = 2) writeonly buffer Alpha { sfp4 alpha[]; };
layout(push_constant) uniform Params
{
    int rowsW;
    int rowsH;
    int rowsStride; // words
    int netW;
    int netH;
    int padLeft;
    int padTop;
    int tileX; // tile origin in the uploaded rows
    int tileY;
    int samples;
    int alphaW;
    int alphaH;
} p;

int reflect101(int i, int n)
{
    if (n == 1)
        return 0;
    const int period = 2 * (n - 1);
    i = abs(i) % period;
    return i < n ? i : period - i;
}

float sampleAt(int x, int y, int s)
{
    const int k = x * p.samples + s;
    return float((rows[y * p.rowsStride + k / 4] >> (8 * (k % 4))) & 255u);
}

void main()
{
    const int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
    if (x >= p.netW || y >= p.netH)
        return;
    const int sx = reflect101(p.tileX + x - p.padLeft, p.rowsW);
    const int sy = reflect101(p.tileY + y - p.padTop, p.rowsH);
    net[y * p.netW + x] =
        store4(vec4(sampleAt(sx, sy, 0), sampleAt(sx, sy, 1), sampleAt(sx, sy, 2), 0.0) * (1.0 / 255.0));
    const int ax = x - p.padLeft, ay = y - p.padTop;
    if (p.samples == 4 && ax >= 0 && ax < p.alphaW && ay >= 0 && ay < p.alphaH)
        alpha[ay * p.alphaW + ax] = store4(vec4(sampleAt(sx, sy, 3) * (1.0 / 255.0), 0.0, 0.0, 0.0));
}
