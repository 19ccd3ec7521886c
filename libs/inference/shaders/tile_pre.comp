#version 450
#extension GL_GOOGLE_include_directive : require
#include "storage.glsl"
#include "elementwise.glsl"

// A tile of 8-bit samples with its context into the network's input: red,
// green and blue scaled by 1/255 into one group, pixels outside the uploaded
// rows mirrored about the edge pixel without repeating it. With four samples
// the alpha of the pixels to enlarge (the tile and its context inside the
// image) goes to a one-channel blob. Uploaded rows are bytes in 32-bit words,
// each row starting on a word.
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
    int originX; // uploaded pixel of the network input's first one
    int originY;
    int samples;
    int alphaX; // the alpha's pixels in the uploaded rows
    int alphaY;
    int alphaW;
    int alphaH;
} p;

int mirror(int i, int n)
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
    const int ux = p.originX + x, uy = p.originY + y;
    const int sx = mirror(ux, p.rowsW), sy = mirror(uy, p.rowsH);
    net[y * p.netW + x] =
        store4(vec4(sampleAt(sx, sy, 0), sampleAt(sx, sy, 1), sampleAt(sx, sy, 2), 0.0) * (1.0 / 255.0));
    const int ax = ux - p.alphaX, ay = uy - p.alphaY;
    if (p.samples == 4 && ax >= 0 && ax < p.alphaW && ay >= 0 && ay < p.alphaH)
        alpha[ay * p.alphaW + ax] = store4(vec4(sampleAt(sx, sy, 3) * (1.0 / 255.0), 0.0, 0.0, 0.0));
}
