#version 450
#extension GL_GOOGLE_include_directive : require
#include "storage.glsl"
#include "elementwise.glsl"

// A blob into planar 32-bit floats, one invocation per channel value.
layout(binding = 0) readonly buffer Src { sfp4 src[]; };
layout(binding = 1) writeonly buffer Dst { float dst[]; };
layout(push_constant) uniform Params { int w; int h; int c; } p;

void main()
{
    const int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y), c = int(gl_GlobalInvocationID.z);
    if (x >= p.w || y >= p.h || c >= p.c)
        return;
    const int plane = p.w * p.h, at = y * p.w + x;
    dst[c * plane + at] = load4(src[(c / 4) * plane + at])[c % 4];
}
