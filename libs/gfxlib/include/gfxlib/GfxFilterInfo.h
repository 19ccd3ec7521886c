// The descriptor text that declares a filter kind and its parsed form.
//
// A descriptor is a NUL-terminated byte text of records; each record starts
// with the byte 0x01 and holds a key alone (a flag word) or a key, the byte
// 0x02 and a value. Keys and flag words ignore ASCII case, values keep theirs.
// Unknown keys, flag words and records of three or more parts are skipped:
// the parser reports nothing.
#pragma once

#include "tessary/PixelFormat.h"
#include "tessary/String.h"
#include "tessary/Strings.h"

#include <cstdint>
#include <vector>

// Bits of GfxFilterInfo::flags, one per flag word of the descriptor.
enum GfxFilterFlag : uint8_t
{
    kGfxFlagAnimated = 0x01,           // "animated"
    kGfxFlagMasking = 0x02,            // "masking"
    kGfxFlagColorsOnly = 0x04,         // "colors_only"
    kGfxFlagNoThreading = 0x08,        // "nothreading": always one thread
    kGfxFlagNoBlockPartition = 0x10,   // "noblockpartition"
    kGfxFlagOverPartition = 0x20,      // "overpartition": blocks of lines, not strips
    kGfxFlagCustomPartition = 0x40,    // "custompartition": ask the custom partitioners
    kGfxFlagGuiDependsOnParams = 0x80, // "guidependsonparams"
};

// Most inputs a descriptor may declare; "input_num" beyond it is cut to it.
constexpr int kGfxMaxInputs = 256;

class GfxFilterInfo
{
public:
    // Parses descriptor at once (null parses as the empty descriptor).
    explicit GfxFilterInfo(const char* descriptor);
    GfxFilterInfo(const GfxFilterInfo&) = delete;
    GfxFilterInfo& operator=(const GfxFilterInfo&) = delete;

    // Resets every field to its default, then reads the records of descriptor.
    void Parse(const char* descriptor);

    int GetInputCount() const { return static_cast<int>(inputNames.Count()); }
    bool HasFlag(GfxFilterFlag flag) const { return (flags & flag) != 0; }

    uint32_t id = 0; // 0 when the descriptor has no "id" record
    String name;
    String params; // parameter text, with %TEXTURES and %BLENDMODES expanded
    Strings inputNames;
    Strings outputNames;
    Strings resourceImages;
    Strings bitsPerChannel;
    Strings colorModels;
    int precopyInput = -1;
    uint32_t uniqueInputs = 0;
    uint8_t flags = 0;
    // One entry per colour model and depth, at model * depths + depth; a pair
    // outside the model table holds the invalid format 0. Ends with code 29.
    std::vector<PixelFormat> pixelFormats;
};

// The nine texture resource names joined by "|", each preceded by "textures\"
// when prefixed is set.
String ExpandTextureList(bool prefixed);
