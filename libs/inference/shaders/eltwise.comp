#version 450
#extension GL_GOOGLE_include_directive : require
#include "storage.glsl"
#include "elementwise.glsl"

// Two inputs of one shape: product (0), weighted sum (1) or maximum (2). A
// layer of more inputs folds them in one by one.
layout(binding = 0) readonly buffer A { sfp4 a[]; };
layout(binding = 1) readonly buffer B { sfp4 b[]; };
layout(binding = 2) writeonly buffer Dst { sfp4 dst[]; };
layout(push_constant) uniform Params { int w; int h; int channels; int op; float ca; float cb; } p;

void main()
{
    const int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y), g = int(gl_GlobalInvocationID.z);
    if (x >= p.w || y >= p.h || g * 4 >= p.channels)
        return;
    const int at = (g * p.h + y) * p.w + x;
    const vec4 u = load4(a[at]), v = load4(b[at]);
    const vec4 r = p.op == 0 ? u * v : p.op == 1 ? u * p.ca + v * p.cb : max(u, v);
    dst[at] = store4(keepChannels(r, g, p.channels));
}
