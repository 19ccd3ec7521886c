// Blobs hold four channels per element as half floats: natively where the
// device stores 16-bit values in buffers, else two halves in each 32-bit word
// (the same bytes). Arithmetic is in 32-bit floats either way.
#if FP16_STORAGE
#extension GL_EXT_shader_16bit_storage : require
#define sfp4 f16vec4
#define load4(v) vec4(v)
#define store4(v) f16vec4(v)
#else
#define sfp4 uvec2
#define load4(v) vec4(unpackHalf2x16((v).x), unpackHalf2x16((v).y))
#define store4(v) uvec2(packHalf2x16((v).xy), packHalf2x16((v).zw))
#endif

// Lanes past the last channel stay zero, so that no later layer meets a NaN
// there (selected, not multiplied).
vec4 keepChannels(vec4 v, int group, int channels)
{
    return mix(vec4(0.0), v, lessThan(ivec4(group * 4) + ivec4(0, 1, 2, 3), ivec4(channels)));
}
