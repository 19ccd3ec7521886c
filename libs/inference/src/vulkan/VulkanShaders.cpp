#include "VulkanShaders.h"

#include <cstring>

namespace inference::vulkan
{

namespace
{

// Blob shaders run 16 x 16 invocations over a plane; the conversion of whole
// tiles keeps the 32 x 32 of the tile processing (its third dimension, the
// channels, lives in one element here).
constexpr ShaderInfo kShaders[kShaderCount] = {
    {"pack", 2, 12, {16, 16, 1}, false},           {"unpack", 2, 12, {16, 16, 1}, false},
    {"conv3x3", 4, 32, {4, 8, 2}, true},           {"convolution", 4, 76, {16, 16, 1}, false},
    {"prelu", 3, 16, {16, 16, 1}, false},          {"eltwise", 3, 24, {16, 16, 1}, false},
    {"binaryop", 3, 24, {16, 16, 1}, false},       {"concat", 2, 20, {16, 16, 1}, false},
    {"interp_nearest", 2, 28, {16, 16, 1}, false}, {"interp_bicubic", 2, 28, {16, 16, 1}, false},
    {"pixelshuffle", 2, 20, {16, 16, 1}, false},   {"tile_pre", 3, 48, {32, 32, 1}, false},
    {"tile_post", 3, 40, {32, 32, 1}, false},
};

} // namespace

const ShaderInfo& GetShaderInfo(ShaderId id)
{
    return kShaders[int(id)];
}

Spirv FindSpirv(ShaderId id, bool fp16Storage)
{
    for (size_t i = 0; i < kSpirvTableSize; ++i)
        if (std::strcmp(kSpirvTable[i].name, kShaders[int(id)].name) == 0)
            return fp16Storage ? kSpirvTable[i].fp16Storage : kSpirvTable[i].packed;
    return {nullptr, 0};
}

} // namespace inference::vulkan
