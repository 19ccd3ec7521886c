#version 450
#extension GL_GOOGLE_include_directive : require
#include "storage.glsl"
#include "elementwise.glsl"

// Nearest resizing: source min(int(d x step), size - 1), step a float.
layout(binding = 0) readonly buffer Src { sfp4 src[]; };
layout(binding = 1) writeonly buffer Dst { sfp4 dst[]; };
layout(push_constant) uniform Params { int inW; int inH; int outW; int outH; int groups; float stepX; float stepY; } p;

void main()
{
    const int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y), g = int(gl_GlobalInvocationID.z);
    if (x >= p.outW || y >= p.outH || g >= p.groups)
        return;
    const int sx = min(int(float(x) * p.stepX), p.inW - 1), sy = min(int(float(y) * p.stepY), p.inH - 1);
    dst[(g * p.outH + y) * p.outW + x] = src[(g * p.inH + sy) * p.inW + sx];
}
