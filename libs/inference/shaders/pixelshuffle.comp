#version 450
#extension GL_GOOGLE_include_directive : require
#include "storage.glsl"
#include "elementwise.glsl"

// Channels to space by r: output (y r + i, x r + j) of channel c is input
// channel c r r + i r + j (mode 0) or (i r + j) C + c (mode 1) at (y, x).
layout(binding = 0) readonly buffer Src { sfp4 src[]; };
layout(binding = 1) writeonly buffer Dst { sfp4 dst[]; };
layout(push_constant) uniform Params { int inW; int inH; int outChannels; int r; int mode; } p;

void main()
{
    const int outW = p.inW * p.r, outH = p.inH * p.r;
    const int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y), g = int(gl_GlobalInvocationID.z);
    if (x >= outW || y >= outH || g * 4 >= p.outChannels)
        return;
    const int i = y % p.r, j = x % p.r, at = (y / p.r) * p.inW + x / p.r, plane = p.inW * p.inH;
    vec4 v = vec4(0.0);
    for (int l = 0; l < 4; ++l)
    {
        const int c = g * 4 + l;
        if (c < p.outChannels)
        {
            const int ic = p.mode == 0 ? (c * p.r + i) * p.r + j : (i * p.r + j) * p.outChannels + c;
            v[l] = load4(src[(ic / 4) * plane + at])[ic % 4];
        }
    }
    dst[(g * outH + y) * outW + x] = store4(v);
}
