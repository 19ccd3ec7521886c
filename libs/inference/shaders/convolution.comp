#version 450
#extension GL_GOOGLE_include_directive : require
#include "storage.glsl"
#include "activation.glsl"
#include "elementwise.glsl"

// Any kernel, stride, dilation and padding, one output element (four
// channels) per invocation: the networks of this system do not need these
// forms fast.
layout(binding = 0) readonly buffer Src { sfp4 src[]; };
layout(binding = 1) writeonly buffer Dst { sfp4 dst[]; };
// [output group][input group][tap][input lane]: four output lanes each
layout(binding = 2) readonly buffer Weights { sfp4 weights[]; };
layout(binding = 3) readonly buffer Bias { vec4 bias[]; };
layout(push_constant) uniform Params
{
    int inW;
    int inH;
    int inGroups;
    int outW;
    int outH;
    int outGroups;
    int outChannels;
    int kernelW;
    int kernelH;
    int dilationW;
    int dilationH;
    int strideW;
    int strideH;
    int padLeft;
    int padTop;
    int activation;
    float a0;
    float a1;
    float padValue;
} p;

void main()
{
    const int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y), og = int(gl_GlobalInvocationID.z);
    if (x >= p.outW || y >= p.outH || og >= p.outGroups)
        return;
    const int taps = p.kernelW * p.kernelH;
    vec4 sum = bias[og];
    for (int ig = 0; ig < p.inGroups; ++ig)
        for (int ky = 0; ky < p.kernelH; ++ky)
        {
            const int sy = y * p.strideH + ky * p.dilationH - p.padTop;
            for (int kx = 0; kx < p.kernelW; ++kx)
            {
                const int sx = x * p.strideW + kx * p.dilationW - p.padLeft;
                const bool inside = sy >= 0 && sy < p.inH && sx >= 0 && sx < p.inW;
                const vec4 v = inside ? load4(src[(ig * p.inH + sy) * p.inW + sx]) : vec4(p.padValue);
                const int wi = ((og * p.inGroups + ig) * taps + ky * p.kernelW + kx) * 4;
                sum += load4(weights[wi]) * v.x + load4(weights[wi + 1]) * v.y + load4(weights[wi + 2]) * v.z +
                       load4(weights[wi + 3]) * v.w;
            }
        }
    dst[(og * p.outH + y) * p.outW + x] = store4(keepChannels(activate(sum, p.activation, p.a0, p.a1), og, p.outChannels));
}
