// The compute shaders built into the library (SPIR-V compiled from
// libs/inference/shaders at build time) and how the back end binds them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inference::vulkan
{

struct Spirv
{
    const uint32_t* words;
    size_t count;
};

struct SpirvEntry
{
    const char* name;  // the shader's file name without ".comp"
    Spirv fp16Storage; // 16-bit values in storage buffers
    Spirv packed;      // two halves per 32-bit word
};

// Generated from the shader folder.
extern const SpirvEntry kSpirvTable[];
extern const size_t kSpirvTableSize;

enum class ShaderId
{
    Pack,
    Unpack,
    Conv3x3,
    Convolution,
    PReLU,
    Eltwise,
    BinaryOp,
    Concat,
    InterpNearest,
    InterpBicubic,
    PixelShuffle,
    TilePre,
    TilePost,
};
constexpr int kShaderCount = int(ShaderId::TilePost) + 1;

struct ShaderInfo
{
    const char* name;
    int bindings; // storage buffers 0 .. bindings - 1
    uint32_t pushBytes;
    // Local size asked for; fixed in the shader where fixedLocal, else set
    // through specialisation constants 0-2 and shrunk to the device's limits.
    uint32_t local[3];
    bool fixedLocal;
};

const ShaderInfo& GetShaderInfo(ShaderId id);

// The blocking of the tiled 3x3 convolution (conv3x3.comp holds the same
// numbers): each invocation computes kConvPixels pixels of a row for
// kConvGroups groups of four output channels; a workgroup of 4 x 8 x 2
// invocations covers 32 x 8 pixels and 16 output channels, staging
// kConvInputGroups groups of four input channels per pass.
constexpr int kConvPixels = 8;
constexpr int kConvGroups = 2;
constexpr int kConvInputGroups = 2;
// The SPIR-V of a shader in one storage form; null count when not built.
Spirv FindSpirv(ShaderId id, bool fp16Storage);

} // namespace inference::vulkan
