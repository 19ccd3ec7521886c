// Parser of filter descriptor texts into GfxFilterInfo.
#include "gfxlib/GfxFilterInfo.h"

#include "gfxlib/ParamNumbers.h"

#include "TextViews.h"

#include <array>
#include <string_view>

namespace
{

constexpr char kRecordStart = '\x01';
constexpr char kValueStart = '\x02';

constexpr std::array<const char*, 9> kTextures = {"Canvas 1",    "Canvas 2",    "Canvas 3",
                                                  "Cracks",      "Crosshatch",  "Sandstone 1",
                                                  "Sandstone 2", "Stitching 1", "Stitching 2"};

// In blend-mode number order.
constexpr std::array<const char*, 17> kBlendModes = {
    "Normal",  "Darken",     "Lighten",      "Add",        "Subtract",    "Multiply",
    "Screen",  "Exclusion",  "Difference",   "Negative",   "Color Dodge", "Color Burn",
    "Overlay", "Soft Light", "Medium Light", "Hard Light", "Gamma"};

struct FlagWord
{
    const char* word;
    uint8_t bit;
};

constexpr std::array<FlagWord, 8> kFlagWords = {{{"animated", kGfxFlagAnimated},
                                                 {"masking", kGfxFlagMasking},
                                                 {"colors_only", kGfxFlagColorsOnly},
                                                 {"nothreading", kGfxFlagNoThreading},
                                                 {"noblockpartition", kGfxFlagNoBlockPartition},
                                                 {"overpartition", kGfxFlagOverPartition},
                                                 {"custompartition", kGfxFlagCustomPartition},
                                                 {"guidependsonparams", kGfxFlagGuiDependsOnParams}}};

struct ModelFormats
{
    const char* model;
    int depth8;
    int depth16;
};

// Pixel format codes by colour model and depth; codes of 30 and above are
// colour-management type words.
constexpr std::array<ModelFormats, 7> kModelFormats = {{{"GRAY", 10, 11},
                                                        {"AGRAY", 12, 13},
                                                        {"RGB", 20, 25},
                                                        {"BGR", 19, 24},
                                                        {"ARGB", 22, 27},
                                                        {"CMYK", 23, 28},
                                                        {"LAB", 0xA0019, 0xA001A}}};

constexpr int kEndFormatCode = 29;

String JoinList(const char* const* items, size_t count, const char* prefix)
{
    String out;
    for (size_t i = 0; i < count; ++i)
    {
        if (i)
            out += '|';
        out += prefix;
        out += items[i];
    }
    return out;
}

int FormatCodeFor(const String& model, const String& depth)
{
    for (const ModelFormats& m : kModelFormats)
    {
        if (model == m.model)
        {
            if (depth == "8")
                return m.depth8;
            if (depth == "16")
                return m.depth16;
        }
    }
    return 0;
}

void SetBitOfName(const Strings& names, const String& name, uint32_t& mask)
{
    const int64_t index = names.Find(name.c_str(), 0, true);
    if (index >= 0 && index < 32)
        mask |= 1u << index;
}

String InputName(int64_t number)
{
    String name("Input ");
    name += static_cast<int>(number);
    return name;
}

} // namespace

GfxFilterInfo::GfxFilterInfo(const char* descriptor)
{
    Parse(descriptor);
}

void GfxFilterInfo::Parse(const char* descriptor)
{
    id = 0;
    name = "";
    params = "";
    precopyInput = -1;
    uniqueInputs = 0;
    flags = 0;
    inputNames.Clear();
    outputNames.Clear();
    resourceImages.Clear();
    bitsPerChannel.Clear();
    colorModels.Clear();
    pixelFormats.clear();

    bool defaultInput = true;
    std::string_view rest(descriptor ? descriptor : "");
    while (!rest.empty())
    {
        const size_t end = rest.find(kRecordStart);
        std::string_view record = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

        // Parts of the record, trimmed, empty parts dropped.
        std::string_view parts[3];
        int partCount = 0;
        while (true)
        {
            const size_t cut = record.find(kValueStart);
            const std::string_view part = TrimBlanks(record.substr(0, cut));
            if (!part.empty())
            {
                if (partCount < 3)
                    parts[partCount] = part;
                ++partCount;
            }
            if (cut == std::string_view::npos)
                break;
            record.remove_prefix(cut + 1);
        }
        if (partCount == 0 || partCount > 2)
            continue;

        const String key = ToString(parts[0]).Lower();
        if (partCount == 1)
        {
            if (key == "allunique")
            {
                uniqueInputs = 0xFFFFFFFFu;
            }
            else if (key == "useres_textures")
            {
                for (const char* texture : kTextures)
                    resourceImages.Add(String("textures\\") + texture);
            }
            else
            {
                for (const FlagWord& f : kFlagWords)
                    if (key == f.word)
                        flags |= f.bit;
            }
            continue;
        }

        const String value = ToString(parts[1]);
        if (key == "id")
        {
            id = static_cast<uint32_t>(ParseParamInt(value.c_str()));
        }
        else if (key == "name")
        {
            name = value;
        }
        else if (key == "params")
        {
            params =
                value.Replace("%TEXTURES", ExpandTextureList(false).c_str())
                    .Replace("%BLENDMODES", JoinList(kBlendModes.data(), kBlendModes.size(), "").c_str());
        }
        else if (key == "input_num")
        {
            int64_t n = ParseParamInt(value.c_str());
            if (n > kGfxMaxInputs)
                n = kGfxMaxInputs;
            for (int64_t i = 1; i <= n; ++i)
                inputNames.Add(InputName(i));
            defaultInput = false;
        }
        else if (key == "input_names")
        {
            inputNames.Split(value.c_str(), "|");
            defaultInput = false;
        }
        else if (key == "precopy_nr")
        {
            precopyInput = static_cast<int>(
                inputNames.Find(InputName(int64_t(ParseParamInt(value.c_str())) + 1).c_str(), 0, true));
        }
        else if (key == "precopy_name")
        {
            precopyInput = static_cast<int>(inputNames.Find(value.c_str(), 0, true));
        }
        else if (key == "unique_nrs" || key == "unique_names")
        {
            Strings items;
            items.Split(value.c_str(), "|");
            for (const String& item : items)
            {
                if (key == "unique_nrs")
                    SetBitOfName(inputNames, InputName(int64_t(ParseParamInt(item.c_str())) + 1),
                                 uniqueInputs);
                else
                    SetBitOfName(inputNames, item, uniqueInputs);
            }
        }
        else if (key == "useresimg")
        {
            resourceImages.Split(value.c_str(), "|");
        }
        else if (key == "colormodels")
        {
            colorModels.Split(value.c_str(), "|");
        }
        else if (key == "bitsperchannel")
        {
            bitsPerChannel.Split(value.c_str(), "|");
        }
    }

    if (defaultInput)
        inputNames.Add("Input 1");
    outputNames.Add("Output 1");
    if (bitsPerChannel.IsEmpty())
        bitsPerChannel.Add("8");
    if (colorModels.IsEmpty())
        colorModels.Add("ARGB");

    pixelFormats.reserve(colorModels.Count() * bitsPerChannel.Count() + 1);
    for (const String& model : colorModels)
        for (const String& depth : bitsPerChannel)
            pixelFormats.push_back(PixelFormat(FormatCodeFor(model, depth)));
    pixelFormats.push_back(PixelFormat(kEndFormatCode));
}

String ExpandTextureList(bool prefixed)
{
    return JoinList(kTextures.data(), kTextures.size(), prefixed ? "textures\\" : "");
}
