#version 450
#extension GL_GOOGLE_include_directive : require
#include "storage.glsl"
#include "elementwise.glsl"

// The arithmetic of two same-shaped inputs, or of one input and a scalar,
// with the C library's results where GLSL leaves them open (powers of
// negative bases, atan2 of two zeros).
layout(binding = 0) readonly buffer A { sfp4 a[]; };
layout(binding = 1) readonly buffer B { sfp4 b[]; };
layout(binding = 2) writeonly buffer Dst { sfp4 dst[]; };
layout(push_constant) uniform Params { int w; int h; int channels; int op; int withScalar; float scalar; } p;

float power(float x, float y)
{
    if (y == 0.0)
        return 1.0;
    if (x > 0.0)
        return pow(x, y);
    if (x == 0.0)
        return y > 0.0 ? 0.0 : 1.0 / 0.0;
    if (y != floor(y))
        return 0.0 / 0.0;
    const float r = pow(-x, y);
    return mod(y, 2.0) == 1.0 ? -r : r;
}

float arctan2(float y, float x)
{
    return x == 0.0 && y == 0.0 ? 0.0 : atan(y, x);
}

float apply(int op, float x, float y)
{
    switch (op)
    {
    case 0: return x + y;
    case 1: return x - y;
    case 2: return x * y;
    case 3: return x / y;
    case 4: return max(x, y);
    case 5: return min(x, y);
    case 6: return power(x, y);
    case 7: return y - x;
    case 8: return y / x;
    case 9: return power(y, x);
    case 10: return arctan2(x, y);
    case 11: return arctan2(y, x);
    }
    return x;
}

void main()
{
    const int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y), g = int(gl_GlobalInvocationID.z);
    if (x >= p.w || y >= p.h || g * 4 >= p.channels)
        return;
    const int at = (g * p.h + y) * p.w + x;
    const vec4 u = load4(a[at]);
    const vec4 v = p.withScalar != 0 ? vec4(p.scalar) : load4(b[at]);
    vec4 r;
    for (int l = 0; l < 4; ++l)
        r[l] = apply(p.op, u[l], v[l]);
    dst[at] = store4(keepChannels(r, g, p.channels));
}
