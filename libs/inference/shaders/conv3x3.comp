#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_control_flow_attributes : require
#include "storage.glsl"
#include "activation.glsl"

// 3x3 convolution, stride 1, one pixel of zero padding, with its activation.
// A workgroup computes a tile of TILE_W x TILE_H pixels for OG groups of four
// output channels; each pass stages IG input groups of the tile (with its
// one-pixel frame) and their weights in shared memory, and every invocation
// accumulates PX pixels of one row for OPI output groups in registers, so an
// input value loaded from shared memory serves 3 x OPI x 16 products and a
// weight vector PX of them.
#define PX 8
#define OPI 2
#define LX 4
#define LY 8
#define LZ 2
#define TILE_W (LX * PX)
#define TILE_H LY
#define OG (LZ * OPI)
#define IG 2
#define IN_W (TILE_W + 2)
#define IN_H (TILE_H + 2)
#define INVOCATIONS (LX * LY * LZ)

layout(local_size_x = LX, local_size_y = LY, local_size_z = LZ) in;
layout(binding = 0) readonly buffer Src { sfp4 src[]; };
layout(binding = 1) writeonly buffer Dst { sfp4 dst[]; };
// [output group][input group][tap][input lane]: four output lanes each
layout(binding = 2) readonly buffer Weights { sfp4 weights[]; };
layout(binding = 3) readonly buffer Bias { vec4 bias[]; };
layout(push_constant) uniform Params
{
    int w;
    int h;
    int inGroups;
    int outGroups;
    int outChannels;
    int activation;
    float a0;
    float a1;
} p;

shared vec4 inTile[IG * IN_H * IN_W];
shared vec4 weightTile[OG * IG * 36];

void main()
{
    const int lx = int(gl_LocalInvocationID.x), ly = int(gl_LocalInvocationID.y), lz = int(gl_LocalInvocationID.z);
    const int lid = int(gl_LocalInvocationIndex);
    const int x0 = int(gl_WorkGroupID.x) * TILE_W, y0 = int(gl_WorkGroupID.y) * TILE_H;
    const int og0 = int(gl_WorkGroupID.z) * OG;

    vec4 acc[OPI][PX];
    [[unroll]] for (int o = 0; o < OPI; ++o)
    {
        const int og = og0 + lz * OPI + o;
        const vec4 b = og < p.outGroups ? bias[og] : vec4(0.0);
        [[unroll]] for (int i = 0; i < PX; ++i)
            acc[o][i] = b;
    }

    for (int ig0 = 0; ig0 < p.inGroups; ig0 += IG)
    {
        for (int i = lid; i < IG * IN_H * IN_W; i += INVOCATIONS)
        {
            const int g = i / (IN_H * IN_W), r = i - g * (IN_H * IN_W), ty = r / IN_W, tx = r - ty * IN_W;
            const int gx = x0 + tx - 1, gy = y0 + ty - 1, gg = ig0 + g;
            vec4 v = vec4(0.0);
            if (gg < p.inGroups && gx >= 0 && gx < p.w && gy >= 0 && gy < p.h)
                v = load4(src[(gg * p.h + gy) * p.w + gx]);
            inTile[i] = v;
        }
        for (int i = lid; i < OG * IG * 36; i += INVOCATIONS)
        {
            const int o = i / (IG * 36), r = i - o * (IG * 36), g = r / 36, k = r - g * 36;
            const int og = og0 + o, gg = ig0 + g;
            vec4 v = vec4(0.0);
            if (og < p.outGroups && gg < p.inGroups)
                v = load4(weights[(og * p.inGroups + gg) * 36 + k]);
            weightTile[i] = v;
        }
        barrier();

        [[unroll]] for (int g = 0; g < IG; ++g)
        {
            [[unroll]] for (int ky = 0; ky < 3; ++ky)
            {
                vec4 row[PX + 2];
                [[unroll]] for (int i = 0; i < PX + 2; ++i)
                    row[i] = inTile[(g * IN_H + ly + ky) * IN_W + lx * PX + i];
                [[unroll]] for (int o = 0; o < OPI; ++o)
                {
                    [[unroll]] for (int kx = 0; kx < 3; ++kx)
                    {
                        const int wi = ((lz * OPI + o) * IG + g) * 36 + (ky * 3 + kx) * 4;
                        const vec4 w0 = weightTile[wi], w1 = weightTile[wi + 1];
                        const vec4 w2 = weightTile[wi + 2], w3 = weightTile[wi + 3];
                        [[unroll]] for (int i = 0; i < PX; ++i)
                        {
                            const vec4 v = row[i + kx];
                            acc[o][i] += w0 * v.x + w1 * v.y + w2 * v.z + w3 * v.w;
                        }
                    }
                }
            }
        }
        barrier();
    }

    const int y = y0 + ly;
    if (y >= p.h)
        return;
    [[unroll]] for (int o = 0; o < OPI; ++o)
    {
        const int og = og0 + lz * OPI + o;
        if (og >= p.outGroups)
            continue;
        [[unroll]] for (int i = 0; i < PX; ++i)
        {
            const int x = x0 + lx * PX + i;
            if (x < p.w)
                dst[(og * p.h + y) * p.w + x] =
                    store4(keepChannels(activate(acc[o][i], p.activation, p.a0, p.a1), og, p.outChannels));
        }
    }
}
