// The encoder pixel-format choice over the format lists of the system's encoders.
#include "formats/ChoosePixelFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const PixelFormat kCmyk8 = PixelFormat::FromLcmsType(0x60021);

const std::vector<PixelFormat> kJpeg = {10, 19, kCmyk8, 23};
const std::vector<PixelFormat> kPng = {10, 11, 12, 13, 19, 20, 22, 25, 27};
const std::vector<PixelFormat> kTga = {10, 20, 21, 22};
const std::vector<PixelFormat> kBmp = {10, 20, 21, 22};
const std::vector<PixelFormat> kIxaImage = {19, 20, 21, 22};

struct ChoiceCase
{
    const char* name;
    const std::vector<PixelFormat>* list;
    PixelFormat source;
    PixelFormat expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChoosePixelFormatTest : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P(ChoosePixelFormatTest, PicksTheCheapestEntry)
{
    const ChoiceCase& c = GetParam();
    const PixelFormat chosen = ChoosePixelFormat(c.list->data(), static_cast<int>(c.list->size()), c.source);
    EXPECT_EQ(chosen.GetCode(), c.expected.GetCode()) << c.name;
    EXPECT_TRUE(chosen == c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    EncoderLists, ChoosePixelFormatTest,
    ::testing::Values(
        // Alpha dropped: RGB (family 2) beats CMYK (3) and grey (5).
        ChoiceCase{"argb32 to jpeg", &kJpeg, 22, 19},
        // 16-bit grey to 8-bit grey: bitsCost 248, family 0.
        ChoiceCase{"gray16 to tga", &kTga, 11, 10},
        ChoiceCase{"exact match wins", &kPng, 27, 27},
        ChoiceCase{"48-bit RGB (R,G,B) to bmp", &kBmp, 24, 20},
        ChoiceCase{"cmyk stays cmyk", &kJpeg, 23, 23},
        ChoiceCase{"lcms cmyk exact", &kJpeg, kCmyk8, kCmyk8},
        // Paletted sources go to RGB at family cost 0.
        ChoiceCase{"paletted to bmp", &kBmp, 5, 20},
        ChoiceCase{"grey alpha 8 to png", &kPng, 12, 12},
        // Losing alpha costs more than gaining it: grey+alpha goes to RGB with alpha.
        ChoiceCase{"grey alpha to ixaimage", &kIxaImage, 12, 22},
        ChoiceCase{"64-bit argb to ixaimage", &kIxaImage, 27, 22},
        ChoiceCase{"1-bit grey to png", &kPng, 7, 10},
        ChoiceCase{"16-bit grey alpha to jpeg", &kJpeg, 13, 10}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(ChoosePixelFormat, AnEncoderThatTakesAnythingKeepsTheSource)
{
    const PixelFormat any[] = {PixelFormat()};
    EXPECT_EQ(ChoosePixelFormat(any, 1, 27).GetCode(), 27);
    EXPECT_EQ(ChoosePixelFormat(nullptr, 0, 13).GetCode(), 13);
}

TEST(ChoosePixelFormat, TiesKeepTheEarlierEntry)
{
    // For 16-bit RGB (26), 20 and 21 cost the same (family 0, bitsCost 248).
    const PixelFormat twentyFirst[] = {20, 21};
    const PixelFormat twentyOneFirst[] = {21, 20};
    EXPECT_EQ(ChoosePixelFormat(twentyFirst, 2, 26).GetCode(), 20);
    EXPECT_EQ(ChoosePixelFormat(twentyOneFirst, 2, 26).GetCode(), 21);
    // Gaining alpha costs 256 more: 21 beats an earlier 22 for source 20.
    const PixelFormat alphaFirst[] = {22, 21};
    EXPECT_EQ(ChoosePixelFormat(alphaFirst, 2, 20).GetCode(), 21);
}

} // namespace
