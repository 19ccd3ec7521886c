// Row chunks of line images: sizes, the last chunk, addresses across chunks.
#include "common/LineImage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(LineImage, ChunksHoldWholeRowsOfAbout256KiB)
{
    // 1000 RGB pixels: rows of 3000 bytes, (3000 + 262144) / 3000 = 88 rows a chunk.
    const struct
    {
        uint32_t height;
        size_t chunks;
        uint64_t lastChunkBytes;
    } cases[] = {{176, 2, 264000}, {177, 3, 3000}, {1, 1, 3000}, {88, 1, 264000}, {89, 2, 3000}};
    for (const auto& c : cases)
    {
        auto image = LineImage::Create(1000, c.height, PixelFormat(PF_BGR24));
        ASSERT_TRUE(image) << c.height;
        EXPECT_EQ(image->GetRowBytes(), 3000u);
        EXPECT_EQ(image->GetRowsPerChunk(), 88u);
        EXPECT_EQ(image->GetChunkBytes(0), std::min<uint64_t>(264000, 3000 * c.height));
        EXPECT_EQ(image->GetChunkCount(), c.chunks) << c.height;
        EXPECT_EQ(image->GetChunkBytes(c.chunks - 1), c.lastChunkBytes) << c.height;
        EXPECT_EQ(image->GetChunkBytes(c.chunks), 0u);
        EXPECT_EQ(image->GetWidth(), 1000u);
        EXPECT_EQ(image->GetHeight(), c.height);
        EXPECT_EQ(image->GetXDpi(), 0);
    }
}

TEST(LineImage, EveryRowAndPixelHasItsOwnPlace)
{
    // Rows of 4 x 70001 bytes: 1 row and a bit per 256 KiB, so chunks hold one row each.
    for (const uint32_t width : {70001u, 5000u})
    {
        const uint32_t height = 97;
        auto image = LineImage::Create(width, height, PixelFormat(PF_ARGB32));
        ASSERT_TRUE(image);
        const uint32_t rowBytes = width * 4;
        for (uint32_t y = 0; y < height; ++y)
            std::memset(image->GetRow(y), int(y), rowBytes);
        for (uint32_t y = 0; y < height; ++y)
        {
            const uint8_t* row = image->GetRow(y);
            ASSERT_EQ(row[0], uint8_t(y));
            ASSERT_EQ(row[rowBytes - 1], uint8_t(y)) << "row " << y << " was overwritten";
            EXPECT_EQ(image->GetPixelAddress(width - 1, y), row + rowBytes - 4);
        }
    }
}

TEST(LineImage, SizesThatCannotBeHeld)
{
    // Rows of more than 4 GiB, and an image beyond the machine's memory, are
    // refused before any chunk is allocated.
    EXPECT_FALSE(LineImage::Create(0x80000000u, 1, PixelFormat(PF_ARGB64)));
    EXPECT_FALSE(LineImage::Create(100000, 4000000, PixelFormat(PF_BGR24)));
    // An empty image has no chunks and divides by nothing.
    for (const auto& size : {std::pair<uint32_t, uint32_t>{0, 10}, {10, 0}})
    {
        auto empty = LineImage::Create(size.first, size.second, PixelFormat(PF_BGR24));
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->GetChunkCount(), 0u);
        EXPECT_EQ(empty->GetChunkBytes(0), 0u);
    }
    // Pixels below a byte are packed in the row.
    auto bits = LineImage::Create(10, 3, PixelFormat(PF_Gray1));
    ASSERT_TRUE(bits);
    EXPECT_EQ(bits->GetRowBytes(), 2u);
}

} // namespace
