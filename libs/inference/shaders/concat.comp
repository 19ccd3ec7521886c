#version 450
#extension GL_GOOGLE_include_directive : require
#include "storage.glsl"
#include "elementwise.glsl"

// One input of a channel concatenation into its place in the output. Groups
// the input shares with its neighbours keep their other lanes; lanes past the
// output's last channel become zero. Invocation z counts the output groups
// from the one holding the input's first channel.
layout(binding = 0) readonly buffer Src { sfp4 src[]; };
layout(binding = 1) buffer Dst { sfp4 dst[]; };
layout(push_constant) uniform Params { int w; int h; int inChannels; int outChannels; int offset; } p;

void main()
{
    const int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
    const int g = p.offset / 4 + int(gl_GlobalInvocationID.z);
    if (x >= p.w || y >= p.h || g * 4 >= p.offset + p.inChannels)
        return;
    const int plane = p.w * p.h, at = y * p.w + x;
    vec4 v = g * 4 < p.offset || g * 4 + 3 >= p.offset + p.inChannels ? load4(dst[g * plane + at]) : vec4(0.0);
    for (int l = 0; l < 4; ++l)
    {
        const int c = g * 4 + l - p.offset;
        if (c >= 0 && c < p.inChannels)
            v[l] = load4(src[(c / 4) * plane + at])[c % 4];
    }
    dst[g * plane + at] = store4(keepChannels(v, g, p.outChannels));
}
