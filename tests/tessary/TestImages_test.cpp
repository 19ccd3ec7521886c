// The shared image comparison looks at pixel bits only: rows of sub-byte
// layouts end in padding bits that no one writes.
#include "support/TestImages.h"

#include <gtest/gtest.h>

TEST(TestImagesTest, PaddingBitsOfTheLastByteAreIgnored)
{
    for (const PixelFormat format : {PixelFormat(PF_Gray1), PixelFormat(PF_Gray2), PixelFormat(PF_Gray4)})
    {
        const std::string name = format.GetName(true);
        // 5 pixels leave 3, 6 and 4 padding bits in the last byte
        auto a = amtest::MakePatternImage(5, 2, format), b = amtest::MakePatternImage(5, 2, format);
        const int64_t last = IxaImage::RowBytes(5, format) - 1;
        const int usedBits = 5 * format.GetBitsPerPixel() % 8;
        for (int y = 0; y < 2; ++y)
        {
            a->GetRow(y)[last] &= static_cast<uint8_t>((1u << usedBits) - 1);
            b->GetRow(y)[last] |= static_cast<uint8_t>(~((1u << usedBits) - 1));
        }
        EXPECT_TRUE(amtest::ImagesEqual(*a, *b)) << name;
        EXPECT_EQ(amtest::RowBytes(*a, 1), amtest::RowBytes(*b, 1)) << name;

        // the last pixel's top bit is still compared
        b->GetRow(1)[last] ^= static_cast<uint8_t>(1u << (usedBits - 1));
        EXPECT_FALSE(amtest::ImagesEqual(*a, *b)) << name;
        EXPECT_NE(amtest::RowBytes(*a, 1), amtest::RowBytes(*b, 1)) << name;
    }
}
