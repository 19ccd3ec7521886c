// The activations a convolution may end with, numbered as in the files.
vec4 activate(vec4 v, int type, float a, float b)
{
    if (type == 1)
        return max(v, vec4(0.0));
    if (type == 2)
        return mix(v, v * a, lessThan(v, vec4(0.0)));
    if (type == 3)
        return min(max(v, vec4(a)), vec4(b));
    if (type == 4)
        return 1.0 / (1.0 + exp(-v));
    if (type == 5)
        return v * tanh(log(1.0 + exp(v)));
    if (type == 6)
    {
        const float lower = -b / a, upper = 1.0 / a + lower;
        return mix(mix(v * (v * a + b), v, greaterThan(v, vec4(upper))), vec4(0.0), lessThan(v, vec4(lower)));
    }
    return v;
}
