#version 450
#extension GL_GOOGLE_include_directive : require
#include "storage.glsl"
#include "elementwise.glsl"

// Planar 32-bit floats (an uploaded tensor) into a blob.
layout(binding = 0) readonly buffer Src { float src[]; };
layout(binding = 1) writeonly buffer Dst { sfp4 dst[]; };
layout(push_constant) uniform Params { int w; int h; int c; } p;

void main()
{
    const int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y), g = int(gl_GlobalInvocationID.z);
    if (x >= p.w || y >= p.h || g * 4 >= p.c)
        return;
    const int plane = p.w * p.h, at = y * p.w + x;
    vec4 v = vec4(0.0);
    for (int l = 0; l < 4; ++l)
        if (g * 4 + l < p.c)
            v[l] = src[(g * 4 + l) * plane + at];
    dst[g * plane + at] = store4(v);
}
