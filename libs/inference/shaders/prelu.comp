#version 450
#extension GL_GOOGLE_include_directive : require
#include "storage.glsl"
#include "elementwise.glsl"

// Negative values times the slope of their channel (or the one shared slope).
layout(binding = 0) readonly buffer Src { sfp4 src[]; };
layout(binding = 1) writeonly buffer Dst { sfp4 dst[]; };
layout(binding = 2) readonly buffer Slopes { vec4 slopes[]; };
layout(push_constant) uniform Params { int w; int h; int channels; int shared_; } p;

void main()
{
    const int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y), g = int(gl_GlobalInvocationID.z);
    if (x >= p.w || y >= p.h || g * 4 >= p.channels)
        return;
    const int at = (g * p.h + y) * p.w + x;
    const vec4 v = load4(src[at]);
    const vec4 slope = p.shared_ != 0 ? vec4(slopes[0].x) : slopes[g];
    dst[at] = store4(keepChannels(mix(v, v * slope, lessThan(v, vec4(0.0))), g, p.channels));
}
