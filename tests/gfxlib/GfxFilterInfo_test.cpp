// Parsing of filter descriptor texts into GfxFilterInfo.
#include "gfxlib/GfxFilterInfo.h"

#include "gfxlib/GfxFilterDescriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Feeds short descriptor texts to GfxFilterInfo and checks the fields that parsing leaves behind.
// Byte 1 starts a record and byte 2 separates its key from its value; a record without a value is
// a flag word. Records take effect in the order of the text, so some results depend on which comes
// first. ToVector and Codes turn the parsed lists into standard vectors that the tables can
// compare and print.
std::vector<std::string> ToVector(const Strings& list)
{
    std::vector<std::string> out;
    for (const String& s : list)
        out.emplace_back(s.c_str());
    return out;
}

// Turns each format into one number, so that the tables can list plain codes. The test for type 0
// singles out the end entry; other such formats keep their full code, as 0xA0019 does.
std::vector<int32_t> Codes(const GfxFilterInfo& info)
{
    std::vector<int32_t> codes;
    // The end entry is made from code 29, which names no layout: shown as 29.
    for (const PixelFormat& f : info.pixelFormats)
        codes.push_back(f.IsLcmsOnly() && f.GetLcmsType() == 0 ? PF_LcmsOnly : f.GetCode());
    return codes;
}

using Names = std::vector<std::string>;

TEST(GfxFilterInfo, SolidColourExample)
{
    // The literal is cut after some separators because a hex escape takes in every hex digit that
    // follows: "\x02" directly before "0" or "color" would be read as a longer escape.
    const GfxFilterInfo info("\x01id\x02"
                             "0xD019\x01input_num\x02"
                             "0\x01name\x02Solid Color\x01params\x02"
                             "color col;def=0;");
    EXPECT_EQ(info.id, 0xD019u);
    EXPECT_EQ(info.GetInputCount(), 0);
    EXPECT_EQ(std::string(info.name.c_str()), "Solid Color");
    EXPECT_EQ(std::string(info.params.c_str()), "color col;def=0;");
    // No record names an output, yet one default name is there.
    EXPECT_EQ(ToVector(info.outputNames), Names{"Output 1"});
    EXPECT_EQ(info.flags, 0);
    EXPECT_EQ(info.precopyInput, -1);
}

struct InputCase
{
    const char* descriptor;
    Names inputs;
};

// Without input records there is one input, "Input 1"; a count of zero or less gives none. Names
// alone take the place of that default, but after a count they are added to the numbered inputs: 1
// and "Mask" give "Input 1", "Mask".
TEST(GfxFilterInfo, InputsTable)
{
    const InputCase cases[] = {
        {GFX_DESC_RECORD("id", "1"), {"Input 1"}},
        {"", {"Input 1"}},
        {GFX_DESC_RECORD("input_num", "0"), {}},
        {GFX_DESC_RECORD("input_num", "-3"), {}},
        {GFX_DESC_RECORD("input_num", "3"), {"Input 1", "Input 2", "Input 3"}},
        {GFX_DESC_RECORD("input_names", "Background|Overlay"), {"Background", "Overlay"}},
        {GFX_DESC_RECORD("input_num", "1") GFX_DESC_RECORD("input_names", "Mask"), {"Input 1", "Mask"}},
    };
    for (const InputCase& c : cases)
        EXPECT_EQ(ToVector(GfxFilterInfo(c.descriptor).inputNames), c.inputs) << c.descriptor;
}

// The count comes from text and sets how many names are made, so it is cut to the limit and not
// refused.
TEST(GfxFilterInfo, InputCountIsBounded)
{
    EXPECT_EQ(GfxFilterInfo(GFX_DESC_RECORD("input_num", "2000000000")).GetInputCount(), kGfxMaxInputs);
}

TEST(GfxFilterInfo, KeysAndFlagWordsIgnoreCaseValuesKeepIt)
{
    const GfxFilterInfo info(GFX_DESC_RECORD("NAME", "MiXed Name") GFX_DESC_FLAG("NoThReAdInG")
                                 GFX_DESC_FLAG("overpartition") GFX_DESC_FLAG("CustomPartition"));
    EXPECT_EQ(std::string(info.name.c_str()), "MiXed Name");
    // Flag words add up, each one adding its bit to those already set.
    EXPECT_EQ(info.flags, kGfxFlagNoThreading | kGfxFlagOverPartition | kGfxFlagCustomPartition);
    EXPECT_TRUE(info.HasFlag(kGfxFlagNoThreading));
    EXPECT_FALSE(info.HasFlag(kGfxFlagAnimated));
}

// The eight known words fill the eight bits of the flags; an unknown word is ignored and leaves
// them at 0.
TEST(GfxFilterInfo, EveryFlagWordSetsItsBit)
{
    const struct
    {
        const char* word;
        uint8_t bit;
    } words[] = {{"animated", 0x01},         {"masking", 0x02},
                 {"colors_only", 0x04},      {"nothreading", 0x08},
                 {"noblockpartition", 0x10}, {"overpartition", 0x20},
                 {"custompartition", 0x40},  {"guidependsonparams", 0x80},
                 {"unknownword", 0}};
    // The temporary string lives until the end of the whole statement, so the pointer stays valid
    // while the text is parsed and the flags are read.
    for (const auto& w : words)
        EXPECT_EQ(GfxFilterInfo((std::string("\x01") + w.word).c_str()).flags, w.bit) << w.word;
}

// Blanks and tabs around keys and values are dropped, and a record of nothing else has no effect.
// Neither id record has exactly two non-blank parts, so the id keeps its default.
TEST(GfxFilterInfo, RecordsAreTrimmedAndOddRecordsSkipped)
{
    const GfxFilterInfo info(
        "\x01   \t\x01 name \x02  Padded\t\x01id\x02 \x01 id \x02 7 \x02 8\x01 params\x02 int a; ");
    EXPECT_EQ(std::string(info.name.c_str()), "Padded");
    // "id" followed by blanks only is a flag word (ignored); three parts are ignored.
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(std::string(info.params.c_str()), "int a;");
}

// A placeholder in params is replaced where it stands and the text around it stays, such as the
// semicolon. Its case matters, unlike that of keys: %textures; is left as written.
TEST(GfxFilterInfo, ListExpansions)
{
    const GfxFilterInfo blend(GFX_DESC_RECORD("params", "opt Mode; items=%BLENDMODES;"));
    EXPECT_EQ(
        std::string(blend.params.c_str()),
        "opt Mode; items=Normal|Darken|Lighten|Add|Subtract|Multiply|Screen|Exclusion|Difference|Negative|"
        "Color Dodge|Color Burn|Overlay|Soft Light|Medium Light|Hard Light|Gamma;");

    const GfxFilterInfo textures(
        GFX_DESC_RECORD("params", "opt T; items=%TEXTURES; opt U; items=%textures;"));
    EXPECT_EQ(std::string(textures.params.c_str()),
              "opt T; items=Canvas 1|Canvas 2|Canvas 3|Cracks|Crosshatch|Sandstone 1|Sandstone 2|Stitching 1|"
              "Stitching 2; opt U; items=%textures;");

    // The flag adds the nine textures with their folder in front, and the names from useresimg
    // follow in the order given.
    const GfxFilterInfo resources(GFX_DESC_FLAG("useres_textures")
                                      GFX_DESC_RECORD("useresimg", "Paper|Grain"));
    EXPECT_EQ(ToVector(resources.resourceImages),
              (Names{"textures\\Canvas 1", "textures\\Canvas 2", "textures\\Canvas 3", "textures\\Cracks",
                     "textures\\Crosshatch", "textures\\Sandstone 1", "textures\\Sandstone 2",
                     "textures\\Stitching 1", "textures\\Stitching 2", "Paper", "Grain"}));
    // The first 17 characters are one prefixed name; the separator and the next "t" show that the
    // second name has the prefix too.
    EXPECT_EQ(std::string(ExpandTextureList(true).c_str()).substr(0, 19), "textures\\Canvas 1|t");
}

struct FormatCase
{
    const char* descriptor;
    std::vector<int32_t> codes;
};

// Each colour model is combined with each depth, the models in the outer loop: GRAY|ARGB with 8|16
// gives 10, 11, 22, 27, and then the end entry 29. With no records the result is that of ARGB at 8
// bits. A pair without a format keeps its place as 0, so positions still match the lists.
TEST(GfxFilterInfo, PixelFormatTable)
{
    const FormatCase cases[] = {
        {"", {22, 29}},
        {GFX_DESC_RECORD("colormodels", "GRAY|ARGB") GFX_DESC_RECORD("bitsperchannel", "8|16"),
         {10, 11, 22, 27, 29}},
        {GFX_DESC_RECORD("colormodels", "LAB") GFX_DESC_RECORD("bitsperchannel", "8|16"),
         {0xA0019, 0xA001A, 29}},
        {GFX_DESC_RECORD("colormodels", "RGB|BGR|AGRAY|CMYK") GFX_DESC_RECORD("bitsperchannel", "16"),
         {25, 24, 13, 28, 29}},
        // Outside the table (unknown model, lower-case model, unknown depth): the invalid format 0.
        {GFX_DESC_RECORD("colormodels", "XYZ|gray|GRAY") GFX_DESC_RECORD("bitsperchannel", "8|32"),
         {0, 0, 0, 0, 10, 0, 29}},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(Codes(GfxFilterInfo(c.descriptor)), c.codes) << c.descriptor;
}

TEST(GfxFilterInfo, PrecopyAndUniqueInputs)
{
    // The number is checked against the inputs known when its record is read. The names come later
    // here, so 0 is out of range and the field stays -1.
    const GfxFilterInfo before(GFX_DESC_RECORD("precopy_nr", "0") GFX_DESC_RECORD("input_names", "A|B"));
    EXPECT_EQ(before.precopyInput, -1);

    // Bit n of uniqueInputs stands for input n. From 0|1|7 the first two set 0b11, and 7 is
    // dropped because there are just two inputs.
    const GfxFilterInfo nr(GFX_DESC_RECORD("input_num", "2") GFX_DESC_RECORD("precopy_nr", "1")
                               GFX_DESC_RECORD("unique_nrs", "0|1|7"));
    EXPECT_EQ(nr.precopyInput, 1);
    EXPECT_EQ(nr.uniqueInputs, 0b11u);

    // Names are looked up with their case: "Mask" finds input 2, while "mask" finds nothing and
    // leaves only bit 1, for "Blend".
    const GfxFilterInfo names(GFX_DESC_RECORD("input_names", "Base|Blend|Mask") GFX_DESC_RECORD(
        "precopy_name", "Mask") GFX_DESC_RECORD("unique_names", "Blend|mask"));
    EXPECT_EQ(names.precopyInput, 2);
    EXPECT_EQ(names.uniqueInputs, 0b010u);

    // All 32 bits are set, whatever the number of inputs.
    EXPECT_EQ(GfxFilterInfo(GFX_DESC_FLAG("allunique")).uniqueInputs, 0xFFFFFFFFu);
}

// An object can be parsed again without keeping anything from before. The empty text brings back
// the defaults, not empty lists: one input, one output, ARGB and 8 bits.
TEST(GfxFilterInfo, ParseResetsEverything)
{
    GfxFilterInfo info(GFX_DESC_RECORD("id", "0x10") GFX_DESC_RECORD("name", "A") GFX_DESC_FLAG("nothreading")
                           GFX_DESC_RECORD("input_num", "3") GFX_DESC_RECORD("precopy_nr", "0"));
    info.Parse("");
    EXPECT_EQ(info.id, 0u);
    EXPECT_TRUE(info.name.IsEmpty());
    EXPECT_EQ(info.flags, 0);
    EXPECT_EQ(info.precopyInput, -1);
    EXPECT_EQ(ToVector(info.inputNames), Names{"Input 1"});
    EXPECT_EQ(ToVector(info.outputNames), Names{"Output 1"});
    EXPECT_EQ(ToVector(info.colorModels), Names{"ARGB"});
    EXPECT_EQ(ToVector(info.bitsPerChannel), Names{"8"});
}

// Null is treated like an empty text, so the default input is there as well.
TEST(GfxFilterInfo, NullDescriptorIsEmpty)
{
    const GfxFilterInfo info(nullptr);
    EXPECT_EQ(info.GetInputCount(), 1);
    EXPECT_TRUE(info.params.IsEmpty());
}

} // namespace
