#version 450
#extension GL_GOOGLE_include_directive : require
#include "storage.glsl"
#include "elementwise.glsl"

// Bicubic resizing with the layer's rule: positions (d + 0.5) x in/out - 0.5,
// the cubic with A = -0.75, taps beyond the edges folded back onto the edge
// samples in the layer's order of steps, then clamped.
layout(binding = 0) readonly buffer Src { sfp4 src[]; };
layout(binding = 1) writeonly buffer Dst { sfp4 dst[]; };
layout(push_constant) uniform Params { int inW; int inH; int outW; int outH; int groups; float scaleX; float scaleY; } p;

// The first of four source indices (before clamping) and their weights.
int taps(int d, int size, float scale, out vec4 w)
{
    float f = (float(d) + 0.5) * scale - 0.5;
    int s = int(floor(f));
    f -= float(s);
    const float A = -0.75;
    const float f0 = f + 1.0, f1 = f, f2 = 1.0 - f;
    w.x = A * f0 * f0 * f0 - 5.0 * A * f0 * f0 + 8.0 * A * f0 - 4.0 * A;
    w.y = (A + 2.0) * f1 * f1 * f1 - (A + 3.0) * f1 * f1 + 1.0;
    w.z = (A + 2.0) * f2 * f2 * f2 - (A + 3.0) * f2 * f2 + 1.0;
    w.w = 1.0 - w.x - w.y - w.z;
    if (s <= -1)
    {
        s = 1;
        w = vec4(1.0 - w.w, w.w, 0.0, 0.0);
    }
    if (s == 0)
    {
        s = 1;
        w = vec4(w.x + w.y, w.z, w.w, 0.0);
    }
    if (s == size - 2)
    {
        s = size - 3;
        w = vec4(0.0, w.x, w.y, w.z + w.w);
    }
    if (s >= size - 1)
    {
        s = size - 3;
        w = vec4(0.0, 0.0, w.x, 1.0 - w.x);
    }
    return s - 1;
}

void main()
{
    const int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y), g = int(gl_GlobalInvocationID.z);
    if (x >= p.outW || y >= p.outH || g >= p.groups)
        return;
    vec4 wx, wy;
    const int sx = taps(x, p.inW, p.scaleX, wx), sy = taps(y, p.inH, p.scaleY, wy);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; ++j)
    {
        const int row = (g * p.inH + clamp(sy + j, 0, p.inH - 1)) * p.inW;
        vec4 across = vec4(0.0);
        for (int i = 0; i < 4; ++i)
            across += load4(src[row + clamp(sx + i, 0, p.inW - 1)]) * wx[i];
        sum += across * wy[j];
    }
    dst[(g * p.outH + y) * p.outW + x] = store4(sum);
}
